// @vitest-environment node
// The log record's location as WebKit's own engine reads it, from the minified application code: that
// engine drops the frames of tail calls in strict code, which Node's engine never does.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const uiDir = fileURLToPath(new URL('..', import.meta.url));

// Both helpers create the error from a place of their own; only the constructor's place may show.
const probe = `
import { setTransport } from '${uiDir}shell/core';
import { AppError } from '${uiDir}app/app-error';
const sent = [];
setTransport((cmd, args) => {
  if (cmd === 'plugin:log|log') sent.push(args);
  return new Promise(() => {});
});
globalThis.first = function first() { new AppError('Impossible de lire'); };
globalThis.second = function second() { new AppError('Impossible d\\'écrire'); };
globalThis.sent = sent;
`;

function webkitEngineAvailable(): boolean {
  return spawnSync('pkg-config', ['--exists', 'javascriptcoregtk-4.1']).status === 0;
}

let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), 'kerbelle-jsc-'));
});

afterAll(async () => {
  await rm(folder, { recursive: true, force: true });
});

describe.skipIf(!webkitEngineAvailable())('log location in the web view engine', () => {
  it('is the place of the AppError constructor, whoever creates the error', async () => {
    const runner = join(folder, 'jsc-runner');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'javascriptcoregtk-4.1'], {
      encoding: 'utf8',
    });
    execFileSync('cc', [
      join(uiDir, 'shell/testing/jsc-runner.c'),
      '-o',
      runner,
      ...flags.trim().split(/\s+/),
    ]);

    const entry = join(folder, 'probe.ts');
    await writeFile(entry, probe);
    const output = (await build({
      configFile: false,
      logLevel: 'silent',
      build: { write: false, minify: true, lib: { entry, formats: ['iife'], name: 'probe' } },
    })) as Rolldown.RolldownOutput[];
    // The page's script is a module, so strict code.
    const script = `"use strict";\n${output[0].output[0].code}\nfirst(); second(); JSON.stringify(sent);`;
    await writeFile(join(folder, 'probe.js'), script);

    const sent = JSON.parse(execFileSync(runner, [join(folder, 'probe.js')], { encoding: 'utf8' }));
    expect(sent.map((record: { level: number; message: string }) => [record.level, record.message])).toEqual([
      [5, 'Impossible de lire'],
      [5, "Impossible d'écrire"],
    ]);
    const [one, two] = sent.map((record: { location?: string }) => record.location);
    expect(two).toBe(one);
    // The place named lies inside the body of the error class.
    const [, lineNo, column] =
      /^[^@]+@kerbelle:\/\/localhost\/assets\/index\.js:(\d+):(\d+)$/.exec(one) ?? [];
    const line = script.split('\n')[Number(lineNo) - 1] ?? '';
    const classAt = line.indexOf('class extends Error{');
    expect(classAt).toBeGreaterThanOrEqual(0);
    expect(Number(column) - 1).toBeGreaterThan(classAt);
    expect(line.slice(classAt, Number(column) - 1)).not.toContain('}}');
  });
});
