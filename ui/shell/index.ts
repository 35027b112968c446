// The page's shell API, one module per facility.
export { invoke, convertFileSrc } from './core';
export * as app from './app';
export * as dialog from './dialog';
export * as event from './event';
export * as fs from './fs';
export * as log from './log';
export * as os from './os';
export * as path from './path';
export * as process from './process';
export * as shell from './shell';
export { default as Database } from './sql';
