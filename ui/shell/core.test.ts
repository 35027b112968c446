// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import { invoke } from './core';

function reply(status: 'ok' | 'error', body: string): Response {
  return new Response(body, { status: 200, headers: { 'Kerbelle-Ipc-Status': status } });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke through the page bridge', () => {
  it('posts the JSON arguments to the encoded command and resolves with the value', async () => {
    const fetch = vi.fn(async () => reply('ok', '{"rowsAffected":1,"lastInsertId":4}'));
    vi.stubGlobal('fetch', fetch);
    expect(await invoke('plugin:sql|execute', { db: 'sqlite:/a b.sqlite', values: [1] })).toEqual({
      rowsAffected: 1,
      lastInsertId: 4,
    });
    expect(fetch).toHaveBeenCalledWith('ipc://localhost/plugin%3Asql%7Cexecute', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"db":"sqlite:/a b.sqlite","values":[1]}',
    });
  });

  it('sends raw bytes as such', async () => {
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => reply('ok', 'null'));
    vi.stubGlobal('fetch', fetch);
    const bytes = new Uint8Array([1, 2, 3]);
    expect(await invoke('copy_picture', bytes)).toBeNull();
    expect(fetch.mock.calls[0][1]).toMatchObject({
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes,
    });
  });

  it.each([
    [
      'an error reply',
      async () => reply('error', '"Command plugin:window|set_title not allowed by ACL"'),
      'Command plugin:window|set_title not allowed by ACL',
    ],
    ['a reply without a status', async () => new Response('"boom"'), 'boom'],
    [
      'a reply that is not JSON',
      async () => reply('ok', '<html>'),
      'Command get_version received a reply that is not JSON',
    ],
    [
      'a failed request',
      async () => Promise.reject(new TypeError('Load failed')),
      'Command get_version could not reach the host: TypeError: Load failed',
    ],
  ])('rejects on %s with a plain string', async (_, fetch, text) => {
    vi.stubGlobal('fetch', vi.fn(fetch));
    const rejected = await invoke('get_version').then(
      () => undefined,
      (value: unknown) => value,
    );
    expect(rejected).toBe(text);
  });
});
