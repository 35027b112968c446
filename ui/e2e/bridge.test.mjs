// The page's bridge to the host in the real window: logging, the access
// check, program commands, local pictures, events, and what a broken or
// hostile request gets.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchApp, waitFor, writePng } from './harness.mjs';

describe('bridge', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(() => app?.close());

  // Whether an <img> of the page shows `src`, and at which size.
  const showPicture = (src) =>
    app.evaluate(async (src) => {
      const img = document.createElement('img');
      const done = new Promise((resolve) => {
        img.onload = () => resolve({ loaded: true, width: img.naturalWidth, height: img.naturalHeight });
        img.onerror = () => resolve({ loaded: false });
      });
      img.src = src;
      document.body.appendChild(img);
      const result = await done;
      img.remove();
      return result;
    }, src);

  test('a log call of the page makes one line in the log file', async () => {
    const message = `Impossible d'initialiser la configuration ${Date.now()}`;
    const location = 'AppError@kerbelle://localhost/assets/index.js:12:34';
    assert.deepEqual(await app.invoke('plugin:log|log', { level: 5, message, location }), {
      ok: true,
      value: null,
    });
    const lines = await waitFor(
      async () => {
        const found = (await app.readLog()).split('\n').filter((l) => l.endsWith(message));
        return found.length ? found : null;
      },
      { what: 'the log line' },
    );
    assert.equal(lines.length, 1);
    const [, date, time, target] = lines[0].match(/^\[([^\]]*)\]\[([^\]]*)\]\[(.*)\]\[ERROR\] /);
    assert.match(date, /^\d{4}-\d{2}-\d{2}$/);
    assert.match(time, /^\d{2}:\d{2}:\d{2}$/);
    assert.equal(target, `webview:${location}`);
    assert.ok((await app.readLog()).endsWith(`${message}\n`));
  });

  test('the access check and the program router reject with their texts', async () => {
    assert.deepEqual(await app.invoke('plugin:window|set_title', { title: 'autre' }), {
      ok: false,
      value: 'Command plugin:window|set_title not allowed by ACL',
    });
    assert.deepEqual(await app.invoke('no_such_command', {}), {
      ok: false,
      value: 'Command no_such_command not found',
    });
    // A granted command that this shell does not offer says so, naming it.
    const tray = await app.invoke('plugin:tray|new', {});
    assert.equal(tray.ok, false);
    assert.match(tray.value, /plugin:tray\|new/);
  });

  test('a local picture shows through the asset protocol', async () => {
    const file = path.join(app.dirs.temp, 'photo de classe é.png');
    writePng(file, 5, 3);
    // The page's convertFileSrc form: the whole path percent-encoded.
    assert.deepEqual(await showPicture(`asset://localhost/${encodeURIComponent(file)}`), {
      loaded: true,
      width: 5,
      height: 3,
    });
    assert.deepEqual(await showPicture(`asset://localhost/${encodeURIComponent(file + '.missing')}`), {
      loaded: false,
    });
  });

  test('an event emitted by the page reaches its listener, and not after unlisten', async () => {
    const events = await app.evaluate(async () => {
      const call = async (cmd, args) =>
        JSON.parse(
          await window.webkit.messageHandlers.kerbelle.postMessage('j' + cmd + '\0' + JSON.stringify(args)),
        );
      const internals = window.__KERBELLE_INTERNALS__;
      const pageDeliver = internals.deliver;
      const seen = [];
      internals.deliver = (e) => (e.event.startsWith('e2e-') ? seen.push(e) : pageDeliver(e));
      const arrived = (n) =>
        new Promise((resolve) => {
          const check = () => (seen.length >= n ? resolve() : setTimeout(check, 10));
          check();
        });
      await call('plugin:event|listen', { event: 'e2e-ping', target: { kind: 'Any' }, handler: 41 });
      await call('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1, text: 'école' } });
      await call('plugin:event|emit_to', {
        target: { kind: 'Window', label: 'main' },
        event: 'e2e-ping',
        payload: 2,
      });
      await arrived(2);
      await call('plugin:event|unlisten', { event: 'e2e-ping', eventId: 41 });
      await call('plugin:event|emit', { event: 'e2e-ping', payload: 3 });
      // A listener registered after the unlisten gets the next emit; the old one must not.
      await call('plugin:event|listen', { event: 'e2e-pong', target: { kind: 'Any' }, handler: 42 });
      await call('plugin:event|emit', { event: 'e2e-pong', payload: 4 });
      await arrived(3);
      internals.deliver = pageDeliver;
      return seen;
    });
    assert.deepEqual(events, [
      { event: 'e2e-ping', id: 41, payload: { n: 1, text: 'école' } },
      { event: 'e2e-ping', id: 41, payload: 2 },
      { event: 'e2e-pong', id: 42, payload: 4 },
    ]);
  });

  test('an event payload arrives as data: a "__proto__" key stays a key', async () => {
    const arrived = await app.evaluate(async () => {
      const internals = window.__KERBELLE_INTERNALS__;
      const pageDeliver = internals.deliver;
      const got = new Promise((resolve) => {
        internals.deliver = (e) => (e.event === 'e2e-proto' ? resolve(e.payload) : pageDeliver(e));
      });
      const call = (cmd, body) => window.webkit.messageHandlers.kerbelle.postMessage('j' + cmd + '\0' + body);
      await call('plugin:event|listen', JSON.stringify({ event: 'e2e-proto', handler: 43 }));
      await call('plugin:event|emit', '{"event":"e2e-proto","payload":{"__proto__":{"polluted":true}}}');
      const payload = await got;
      internals.deliver = pageDeliver;
      return { own: Object.keys(payload), polluted: payload.polluted === true };
    });
    assert.deepEqual(arrived, { own: ['__proto__'], polluted: false });
  });

  test('broken requests get a clear rejection, and the host goes on answering', async () => {
    const cases = [
      {
        name: 'malformed JSON',
        cmd: 'plugin:app|version',
        rawBody: '{"a":',
        expect: /^IPC body is not valid JSON/,
      },
      // The JSON reader stops at a NUL: the text after it would go unread.
      {
        name: 'text after a NUL in the body',
        cmd: 'get_sha256_hash',
        rawBody: '{"strToHash":"a"}\0{"strToHash":"b"}',
        expect: /^IPC body is not valid JSON: it holds a NUL character at byte 17$/,
      },
      {
        name: 'nesting too deep',
        cmd: 'plugin:app|version',
        rawBody: '['.repeat(300) + ']'.repeat(300),
        expect: /deeper than 128 levels/,
      },
      // Named arguments sent as a raw byte payload are no arguments.
      {
        name: 'bytes where arguments are wanted',
        cmd: 'plugin:fs|exists',
        rawBody: [...Buffer.from('{"path":"/tmp/'), 0xff, ...Buffer.from('"}')],
        expect: /^invalid args `path` for command `exists`/,
      },
      { name: 'missing body', cmd: 'plugin:fs|exists', expect: /^invalid args `path` for command `exists`/ },
      {
        name: 'unknown window label',
        cmd: 'plugin:window|title',
        args: { label: 'nope' },
        expect: /^Window `nope` not found$/,
      },
      {
        name: 'unknown web-view label',
        cmd: 'plugin:webview|webview_size',
        args: { label: 'nope' },
        expect: /^Window `nope` not found$/,
      },
    ];
    for (const c of cases) {
      const r = await app.invoke(c.cmd, c.args, { rawBody: c.rawBody });
      assert.equal(r.ok, false, `${c.name}: ${JSON.stringify(r)}`);
      assert.match(r.value, c.expect, c.name);
    }
    // A body without arguments is no arguments.
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });

    const raw = await app.evaluate(async () => {
      const post = async (message) =>
        JSON.parse(await window.webkit.messageHandlers.kerbelle.postMessage(message));
      return {
        oversized: await post('jplugin:fs|write_text_file\0' + 'x'.repeat(64 * 1024 * 1024 + 1)),
        noCommand: await post('j\0'),
        unended: await post('jplugin:app|version'),
        notAString: await post({ cmd: 'plugin:app|version', body: '{}' }),
      };
    });
    assert.deepEqual(raw.oversized, {
      ok: false,
      value: 'IPC body of command plugin:fs|write_text_file is larger than the 67108864-byte limit',
    });
    assert.deepEqual(raw.noCommand, { ok: false, value: 'IPC request names no command' });
    assert.deepEqual(raw.unended, { ok: false, value: 'IPC message names no command' });
    assert.deepEqual(raw.notAString, { ok: false, value: 'IPC message is not a string' });
    // The page cannot read the asset protocol's answers (the policy admits it for pictures only).
    assert.deepEqual(await showPicture('asset://localhost/%2Ftmp%2F%FF.png'), { loaded: false });
    assert.deepEqual(await showPicture('asset://localhost/relative%2Fpicture.png'), { loaded: false });
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
  });

  test('the window stays on the application: a foreign page is refused and opens no window', async () => {
    await app.evaluate(async () => {
      window.open('http://example.invalid/popup', '_blank');
      location.href = 'http://example.invalid/';
      await new Promise((r) => setTimeout(r, 500));
    });
    assert.equal(await app.evaluate(async () => location.origin), 'kerbelle://localhost');
    assert.deepEqual(await app.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
    const refused = await waitFor(
      async () => (await app.readLog()).split('\n').filter((l) => l.includes('refused')),
      { what: 'the refusals in the log' },
    );
    assert.ok(refused.some((l) => l.includes('navigation to http://example.invalid/ refused')));
  });
});
