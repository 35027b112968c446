import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { setTransport } from '../shell/core';
import { startBridge } from '../shell/testing/bridge';
import { PICTURES_CATALOGUE } from './catalogue';
import { useMediaStore } from './media-store';

const KEYS = [
  '352a3133-629c-4c0b-bb63-9d6d5a536612',
  '42f5b702-3ebb-40fc-a51a-78618fca0b6a',
  '5ea56462-7063-4bed-9808-4f0d36453550',
  '380dea0b-9fbf-4d8d-bfe8-3f6eb384f794',
  '596d7313-b071-4d92-86e9-f6c66617ca84',
  'a41cd310-7cd9-4f59-ad5f-a0d62bc9cd20',
  'b06ed750-60dd-479e-8045-994b5b889b04',
  '24ca7abf-341b-4651-8e55-3d965821917e',
  '0440c084-8521-4dfe-b05b-3aa2e26d48f4',
];

const settles = (promise: Promise<unknown>, ms: number) =>
  Promise.race([
    promise.then(
      () => 'resolved',
      () => 'rejected',
    ),
    new Promise((resolve) => setTimeout(() => resolve('pending'), ms)),
  ]);

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('built-in catalogue', () => {
  it('holds the nine pictures in display order, with precomposed accents and ASCII apostrophes', () => {
    expect(Object.keys(PICTURES_CATALOGUE)).toEqual(KEYS);
    for (const picture of Object.values(PICTURES_CATALOGUE)) {
      for (const text of [picture.title, ...picture.tags]) {
        expect(text).toBe(text.normalize('NFC'));
        expect(text).not.toMatch(/[\u2018\u2019]/);
      }
      expect(picture.url).toMatch(/^[a-z0-9_]+\.jpg$/);
    }
  });
});

describe('media store', () => {
  let home: string;
  beforeEach(() => {
    home = mkdtempSync(join(tmpdir(), 'kerbelle-media-'));
  });
  afterEach(() => rmSync(home, { recursive: true, force: true }));

  it('resolves every picture in the resource folder, then holds the nine in catalogue order', async () => {
    const bridge = await startBridge({ home });
    try {
      const media = useMediaStore();
      expect(media.picturesList).toEqual({});
      expect(media.loaded).toBe(false);
      const done = media.updatePicturesPath();
      // Nothing shows until every answer is in.
      expect(media.picturesList).toEqual({});
      await done;
      expect(media.loaded).toBe(true);
      expect(Object.keys(media.picturesList)).toEqual(KEYS);
      const resources = (await bridge.call('plugin:path|resolve_directory', { directory: 6 })) as string;
      const parent = resources.slice(0, resources.lastIndexOf('/'));
      for (const key of KEYS) {
        const { path, ...row } = media.picturesList[key];
        expect(row).toEqual(PICTURES_CATALOGUE[key]);
        expect(path).toBe(`${parent}/public/skills/${row.url}`);
      }
      expect(media.picturesList[KEYS[6]].path).toMatch(/\/public\/skills\/cubes\.jpg$/);
      // The store's rows are copies: the catalogue stays as it is.
      media.picturesList[KEYS[0]].tags.push('modifié');
      expect(PICTURES_CATALOGUE[KEYS[0]].tags).toEqual(['compter', 'mathématiques']);
    } finally {
      await bridge.stop();
    }
  });

  it('keeps catalogue order and pairs each answer with its row when the answers come back in any order', async () => {
    const asked: string[] = [];
    const answers: (() => void)[] = [];
    setTransport((cmd, args) => {
      const { path } = args as { path: string };
      asked.push(path);
      return new Promise((resolve) => answers.push(() => resolve(`/res/${path}`)));
    });
    const media = useMediaStore();
    const done = media.updatePicturesPath();
    // All nine are asked for before any is answered.
    expect(asked).toHaveLength(9);
    for (const answer of [...answers].reverse()) answer();
    await done;
    expect(Object.keys(media.picturesList)).toEqual(KEYS);
    for (const [key, entry] of Object.entries(media.picturesList)) {
      expect(entry.path).toBe(`/res/../public/skills/${PICTURES_CATALOGUE[key].url}`);
    }
  });

  it('on a failed resolution writes the console line, keeps the state and never completes', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let calls = 0;
    setTransport(async (_cmd, args) => {
      calls += 1;
      if ((args as { path: string }).path.endsWith('cubes.jpg')) throw 'unknown base directory';
      return '/res/x.jpg';
    });
    const media = useMediaStore();
    expect(await settles(media.updatePicturesPath(), 200)).toBe('pending');
    expect(calls).toBe(9);
    expect(logged).toHaveBeenCalledWith('Error updating pictures path:', 'unknown base directory');
    expect(media.picturesList).toEqual({});
    expect(media.loaded).toBe(false);
  });
});
