// @vitest-environment node
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { invoke } from '../shell/core';
import { startBridge, type Bridge } from '../shell/testing/bridge';
import { DataFolder, PICTURES_DIR } from './data-folder';

describe('DataFolder paths', () => {
  it.each([
    ['/home/anne/Kerbelle', '/home/anne/Kerbelle/'],
    ['/home/anne/Kerbelle/', '/home/anne/Kerbelle/'],
  ])('setDataPath(%s) keeps one trailing separator', (dir, dataPath) => {
    DataFolder.setDataPath(dir);
    expect(DataFolder.dataPath).toBe(dataPath);
  });

  it.each([
    ['pictures/4f1c.png', undefined, '/data/pictures/4f1c.png'],
    ['4f1c.png', PICTURES_DIR, '/data/pictures/4f1c.png'],
    ['data.sqlite', undefined, '/data/data.sqlite'],
  ])('getFilePath(%s, %s)', (name, sub, path) => {
    DataFolder.setDataPath('/data');
    expect(DataFolder.getFilePath(name, sub)).toBe(path);
  });
});

describe('DataFolder on disk', () => {
  let bridge: Bridge;
  let root: string;
  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'kerbelle-folder-'));
    bridge = await startBridge();
  });
  afterAll(async () => {
    await bridge.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('creates the data folder itself, and pictures with its missing parents', async () => {
    DataFolder.setDataPath(join(root, 'a'));
    await DataFolder.createDirectory();
    expect(statSync(join(root, 'a')).isDirectory()).toBe(true);
    await DataFolder.createDirectory();
    DataFolder.setDataPath(join(root, 'b', 'c'));
    await DataFolder.createDirectory(PICTURES_DIR);
    expect(statSync(join(root, 'b', 'c', 'pictures')).isDirectory()).toBe(true);
  });

  it('rejects with the shell text when the folder cannot be made', async () => {
    DataFolder.setDataPath('/proc/kerbelle');
    await expect(DataFolder.createDirectory()).rejects.toBeTypeOf('string');
  });

  it('writes config.json for a chosen folder, or fails with a console line while its folder is missing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(DataFolder.initConfigFile()).rejects.toBeDefined();
    expect(errors).toHaveBeenCalledWith('Error initializing config file:', expect.anything());
    errors.mockRestore();
    expect(existsSync(bridge.dirs.appConfig)).toBe(false);

    DataFolder.setDataPath(bridge.dirs.appConfig);
    await DataFolder.createDirectory();
    expect(await DataFolder.initConfigFile()).toBe(bridge.dirs.appConfig);
    const chosen = join(root, 'Dossier choisi');
    expect(await DataFolder.initConfigFile(chosen)).toBe(chosen);
    expect(readFileSync(join(bridge.dirs.appConfig, 'config.json'), 'utf8')).toBe(
      `{\n  "dataPath": "${chosen}"\n}`,
    );
  });

  it('moves the data through the program command, and refuses one folder under two texts', async () => {
    const src = join(root, 'source');
    const target = join(root, 'cible');
    mkdirSync(join(src, 'pictures'), { recursive: true });
    mkdirSync(target);
    writeFileSync(join(src, 'data.sqlite'), 'db');
    writeFileSync(join(src, 'settings.json'), '{}');
    await expect(invoke('move_data', { srcFolder: src, targetFolder: `${src}/` })).rejects.toBe(
      "Le dossier choisi est déjà le dossier des données : rien n'a été déplacé.",
    );
    expect(readdirSync(src).sort()).toEqual(['data.sqlite', 'pictures', 'settings.json']);
    await expect(invoke('move_data', { srcFolder: src, targetFolder: target })).resolves.toBe(true);
    expect(readdirSync(target).sort()).toEqual(['data.sqlite', 'pictures', 'settings.json']);
    expect(readdirSync(src)).toEqual([]);
  });
});
