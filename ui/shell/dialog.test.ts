// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { open } from './dialog';
import { startBridge, type Bridge } from './testing/bridge';

let bridge: Bridge;

beforeAll(async () => {
  bridge = await startBridge({
    env: { KERBELLE_TEST_DIALOG_OPEN: JSON.stringify(['/home/u/photo.png', null, '/home/u/Documents']) },
  });
});

afterAll(async () => {
  await bridge.stop();
});

describe('dialog open with prepared answers', () => {
  it('takes the next answer at each call, then rejects', async () => {
    expect(await open({ filters: [{ name: 'Image', extensions: ['png', 'jpg'] }] })).toBe(
      '/home/u/photo.png',
    );
    expect(await open()).toBeNull();
    expect(await open({ directory: true })).toBe('/home/u/Documents');
    await expect(open()).rejects.toBe('KERBELLE_TEST_DIALOG_OPEN has no answer left for dialog open');
  });
});
