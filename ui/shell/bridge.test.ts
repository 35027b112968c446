// @vitest-environment node
// The page's shell API against the real kerbelle-bridge: real plugins, real files, real events.
import { readFile } from 'node:fs/promises';
import { join as joinPath } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { getVersion } from './app';
import { convertFileSrc, invoke } from './core';
import { emit, emitTo, listen, type ShellEvent } from './event';
import {
  copyFile,
  exists,
  mkdir,
  readDir,
  readFile as readBytes,
  readTextFile,
  readTextFileLines,
} from './fs';
import { remove, rename, writeTextFile } from './fs';
import { error } from './log';
import { platform } from './os';
import { appConfigDir, extname, join, sep } from './path';
import { open as openUrl } from './shell';
import Database from './sql';
import { startBridge, type Bridge } from './testing/bridge';

let bridge: Bridge;

beforeAll(async () => {
  bridge = await startBridge();
});

afterAll(async () => {
  expect(await bridge.stop()).toBe(0);
});

// Resolves with the rejection value itself, so tests can see that it is a plain string.
async function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    (value) => {
      throw new Error(`resolved with ${JSON.stringify(value)}`);
    },
    (value: unknown) => value,
  );
}

describe('invoke', () => {
  it('answers with the host values', async () => {
    expect(await getVersion()).toBe('1.2.5');
    expect(platform()).toBe('linux');
    expect(sep()).toBe('/');
  });

  it.each([
    ['plugin:window|set_title', { title: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
    ['plugin:fs|write_file', { path: '/tmp/x' }, 'Command plugin:fs|write_file not allowed by ACL'],
    ['frobnicate', {}, 'Command frobnicate not found'],
    [
      'plugin:fs|exists',
      {},
      'invalid args `path` for command `exists`: command exists missing required key path',
    ],
    ['plugin:menu|append', {}, 'Command plugin:menu|append is not available in this shell'],
  ])('rejects %s with the host text as a plain string', async (cmd, args, text) => {
    expect(await rejection(invoke(cmd, args))).toBe(text);
  });

  it('grants nothing to another window or a remote page', async () => {
    expect(await rejection(bridge.call('plugin:app|version', {}, { page: 'remote' }))).toBe(
      'Command plugin:app|version not allowed by ACL',
    );
    expect(await rejection(bridge.call('plugin:app|version', {}, { window: 'other' }))).toBe(
      'unknown window `other`',
    );
  });

  it('turns a local path into an asset address', () => {
    expect(convertFileSrc('/home/u/données/pictures/a b.png')).toBe(
      'asset://localhost/%2Fhome%2Fu%2Fdonn%C3%A9es%2Fpictures%2Fa%20b.png',
    );
  });
});

describe('path and fs', () => {
  it('resolves the application-configuration folder from XDG_CONFIG_HOME', async () => {
    expect(await appConfigDir()).toBe(joinPath(bridge.dirs.config, 'fr.kerbelle-app'));
    expect(await join(bridge.dirs.appConfig, 'pictures', 'a.png')).toBe(
      `${bridge.dirs.appConfig}/pictures/a.png`,
    );
    expect(await extname('/x/photo.JPG')).toBe('JPG');
    expect(await rejection(extname('/x/README'))).toBe('the file name of /x/README has no extension');
  });

  it('writes, reads, lists, renames and removes real files', async () => {
    const folder = await join(bridge.dirs.appConfig, 'pictures', 'deep');
    expect(await exists(folder)).toBe(false);
    await mkdir(folder, { recursive: true });
    await mkdir(folder, { recursive: true });
    expect(await exists(folder)).toBe(true);

    const settings = await join(bridge.dirs.appConfig, 'settings.json');
    const text = '{\n  "schoolName": "École Maternelle"\n}';
    await writeTextFile(settings, text);
    expect(await readFile(settings, 'utf8')).toBe(text);
    expect(await readTextFile(settings)).toBe(text);
    expect(Array.from(await readBytes(settings)).slice(0, 2)).toEqual([123, 10]);

    const lines: string[] = [];
    for await (const line of await readTextFileLines(settings)) lines.push(line);
    expect(lines).toEqual(text.split('\n'));

    const copy = await join(bridge.dirs.appConfig, 'copy.json');
    await copyFile(settings, copy);
    await rename(copy, `${copy}.old`);
    expect((await readDir(bridge.dirs.appConfig)).map((e) => [e.name, e.isDirectory])).toEqual([
      ['copy.json.old', false],
      ['pictures', true],
      ['settings.json', false],
    ]);
    await remove(await join(bridge.dirs.appConfig, 'pictures'), { recursive: true });
    expect(await exists(folder)).toBe(false);
  });

  it('rejects with a text naming the path', async () => {
    const missing = await join(bridge.dirs.appConfig, 'absent', 'config.json');
    expect(await rejection(readTextFile(missing))).toBe(
      `failed to open ${missing}: No such file or directory`,
    );
    expect(await rejection(writeTextFile(missing, '{}'))).toBe(
      `failed to open ${missing}: No such file or directory`,
    );
  });
});

describe('events', () => {
  // Events reach the page in the order they were emitted, so once the fence's own event is in, every event
  // emitted before it has been delivered (or never will be).
  async function fence(): Promise<void> {
    let arrived!: () => void;
    const done = new Promise<void>((resolve) => (arrived = resolve));
    const unlisten = await listen('fence', () => arrived());
    await emit('fence');
    await done;
    unlisten();
  }

  it('delivers emits to a listener of this page', async () => {
    const received: ShellEvent[] = [];
    const unlisten = await listen<{ id: string }>('print-data', (e) => received.push(e));
    await emit('print-data', { id: 'abc' });
    await emitTo('main', 'print-data', { id: 'def' });
    await emit('get-print-data');
    await fence();
    unlisten();
    expect(received.map((e) => [e.event, e.payload])).toEqual([
      ['print-data', { id: 'abc' }],
      ['print-data', { id: 'def' }],
    ]);
  });

  it('stops delivery once un-listened', async () => {
    const received: unknown[] = [];
    const unlisten = await listen('save-settings', (e) => received.push(e.payload));
    await emit('save-settings', 1);
    await fence();
    unlisten();
    unlisten();
    await emit('save-settings', 2);
    await fence();
    expect(received).toEqual([1]);
  });
});

describe('log', () => {
  it('writes an error record located at the caller into the log file', async () => {
    function reportFailure() {
      return error('Impossible de lire la configuration');
    }
    await reportFailure();
    const log = await readFile(joinPath(bridge.dirs.appLog, 'Kerbelle.log'), 'utf8');
    expect(log).toMatch(
      /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[webview:reportFailure@.*bridge\.test\.ts:\d+:\d+\]\[ERROR\] Impossible de lire la configuration$/m,
    );
  });
});

describe('sql', () => {
  it('loads, executes, selects and closes a real database', async () => {
    const db = await Database.load(`sqlite:${await join(bridge.dirs.appConfig, 'data.sqlite')}`);
    await db.execute('CREATE TABLE classroom (id TEXT PRIMARY KEY, name TEXT NOT NULL)');
    expect(await db.execute('INSERT INTO classroom VALUES ($1, $2)', ['c1', 'Petite Section'])).toEqual({
      rowsAffected: 1,
      lastInsertId: 1,
    });
    expect(await db.select('SELECT * FROM classroom WHERE id = $1', ['c1'])).toEqual([
      { id: 'c1', name: 'Petite Section' },
    ]);
    expect(typeof (await rejection(db.execute('INSERT INTO nowhere VALUES (1)')))).toBe('string');
    expect(await db.close()).toBe(true);
  });
});

describe('shell open', () => {
  it('refuses anything but http, https and mailto', async () => {
    await openUrl('https://kerbelle.fr/telechargement');
    expect(await rejection(openUrl('file:///etc/passwd'))).toBe(
      'only http, https and mailto URLs may be opened, not "file:///etc/passwd"',
    );
  });
});
