import { invoke } from './core';
import { internals } from './internals';

/** The host's base folders, by the numbers its path and fs commands take. */
export enum BaseDirectory {
  AppConfig = 1,
  AppData = 2,
  AppLocalData = 3,
  AppCache = 4,
  AppLog = 5,
  Resource = 6,
  Temp = 7,
  Home = 8,
  Config = 9,
  Data = 10,
  Cache = 11,
  Executable = 12,
}

/** The platform's path separator, known to the page without a call. */
export function sep(): string {
  return internals().separator ?? '/';
}

function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invoke('plugin:path|resolve_directory', { directory, path });
}

export const appConfigDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppConfig);
export const appDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppData);
export const appLocalDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLocalData);
export const appCacheDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppCache);
export const appLogDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLog);
export const resourceDir = (): Promise<string> => resolveDirectory(BaseDirectory.Resource);
export const tempDir = (): Promise<string> => resolveDirectory(BaseDirectory.Temp);
export const homeDir = (): Promise<string> => resolveDirectory(BaseDirectory.Home);
export const configDir = (): Promise<string> => resolveDirectory(BaseDirectory.Config);
export const dataDir = (): Promise<string> => resolveDirectory(BaseDirectory.Data);
export const cacheDir = (): Promise<string> => resolveDirectory(BaseDirectory.Cache);
export const executableDir = (): Promise<string> => resolveDirectory(BaseDirectory.Executable);

/** A path inside the folder of resources shipped beside the program. */
export function resolveResource(path: string): Promise<string> {
  return resolveDirectory(BaseDirectory.Resource, path);
}

/** The parts with one separator between each, "." and ".." folded; an absolute part starts afresh. */
export function join(...paths: string[]): Promise<string> {
  return invoke('plugin:path|join', { paths });
}

/** Like join, made absolute against the program's working folder. */
export function resolve(...paths: string[]): Promise<string> {
  return invoke('plugin:path|resolve', { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke('plugin:path|normalize', { path });
}

/** The extension without its dot; rejects when the file name has none. */
export function extname(path: string): Promise<string> {
  return invoke('plugin:path|extname', { path });
}

/** The last component, without `ext` when it ends with it. */
export function basename(path: string, ext?: string): Promise<string> {
  return invoke('plugin:path|basename', { path, ext });
}

export function dirname(path: string): Promise<string> {
  return invoke('plugin:path|dirname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke('plugin:path|is_absolute', { path });
}
