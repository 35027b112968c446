// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import { invoke, toBase64 } from './core';

function stubHost(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  vi.stubGlobal('webkit', { messageHandlers: { kerbelle: { postMessage } } });
  return postMessage;
}

const settled = (ok: boolean, value: unknown) => async () => JSON.stringify({ ok, value });

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke through the page bridge', () => {
  it('posts the command with its JSON arguments and resolves with the value', async () => {
    const post = stubHost(settled(true, { rowsAffected: 1, lastInsertId: 4 }));
    expect(await invoke('plugin:sql|execute', { db: 'sqlite:/a b.sqlite', values: [1] })).toEqual({
      rowsAffected: 1,
      lastInsertId: 4,
    });
    expect(post).toHaveBeenCalledWith('jplugin:sql|execute\0{"db":"sqlite:/a b.sqlite","values":[1]}');
  });

  it('sends raw bytes as base64', async () => {
    const post = stubHost(settled(true, null));
    const bytes = new Uint8Array([0, 1, 2, 253, 254, 255]);
    expect(await invoke('copy_picture', bytes)).toBeNull();
    expect(post.mock.calls[0][0]).toBe('bcopy_picture\0AAEC/f7/');
  });

  it('encodes large payloads whole', () => {
    const bytes = new Uint8Array(200_000).map((_, i) => (i * 7) % 256);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });

  it.each([
    [
      'an error reply',
      settled(false, 'Command plugin:window|set_title not allowed by ACL'),
      'Command plugin:window|set_title not allowed by ACL',
    ],
    ['an error text holding a NUL', settled(false, 'a\u0000b'), 'a\u0000b'],
    [
      'a reply that is not JSON',
      async () => '<html>',
      'Command get_version received a reply that is not JSON',
    ],
    [
      'a failed message',
      async () => Promise.reject(new TypeError('Load failed')),
      'Command get_version could not reach the host: TypeError: Load failed',
    ],
  ])('rejects on %s with a plain string', async (_, answer, text) => {
    stubHost(answer);
    const rejected = await invoke('get_version').then(
      () => undefined,
      (value: unknown) => value,
    );
    expect(rejected).toBe(text);
  });

  it('rejects when the page has no host handler', async () => {
    const rejected = await invoke('get_version').catch((value: unknown) => value);
    expect(rejected).toBe('Command get_version could not reach the host: no host handler on this page');
  });
});
