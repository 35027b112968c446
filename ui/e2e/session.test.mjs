// The program among the desktop's other starts and ends: a second start for the
// same folders shows the running window and ends; the session's end (a signal)
// closes the database as a window close does, so that data.sqlite alone holds
// every acknowledged row.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { executable, identifier, launchApp, processGone, waitFor } from './harness.mjs';
import { quietEnv, startupDone } from './pupil-screens.mjs';

const xprop = (env, args) => spawnSync('xprop', args, { env, encoding: 'utf8' }).stdout ?? '';

/** The X window of the display that the window manager says is active. */
const activeWindow = (env) =>
  /window id # (0x[0-9a-f]+)/i.exec(xprop(env, ['-root', '_NET_ACTIVE_WINDOW']))?.[1];

/** The managed windows of process `pid`. */
function windowsOf(env, pid) {
  const list = /window id # (.*)$/im.exec(xprop(env, ['-root', '_NET_CLIENT_LIST']))?.[1] ?? '';
  return list
    .split(',')
    .map((id) => id.trim())
    .filter((id) => id && xprop(env, ['-id', id, '_NET_WM_PID']).trim().endsWith(`= ${pid}`));
}

const sameWindow = (a, b) =>
  a !== undefined && b !== undefined && Number.parseInt(a, 16) === Number.parseInt(b, 16);

/** Runs the program once more with `env`; `ended` holds how it ended once it has. */
function secondStart(env) {
  const child = spawn(executable, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, said: '', ended: null };
  child.stdout.on('data', (d) => (run.said += d));
  child.stderr.on('data', (d) => (run.said += d));
  child.on('exit', (code, signal) => (run.ended = { code, signal }));
  return run;
}

describe('a second start for the same folders', () => {
  let app;
  let other;
  let second;
  after(async () => {
    other?.kill('SIGKILL');
    second?.child.kill('SIGKILL');
    await app?.close();
  });

  test('shows the running window, makes it the active one, and ends with status 0', async () => {
    app = await launchApp({ env: quietEnv });
    await startupDone(app);
    const [main] = await waitFor(() => windowsOf(app.env, app.pid).length && windowsOf(app.env, app.pid), {
      what: 'the main window to be managed',
    });
    // Another program's window takes the focus first.
    other = spawn('xmessage', ['-geometry', '300x100+0+0', 'une autre fenêtre'], {
      env: app.env,
      stdio: 'ignore',
    });
    await waitFor(() => activeWindow(app.env) && !sameWindow(activeWindow(app.env), main), {
      what: 'the other window to be active',
    });

    second = secondStart(app.env);
    // A second window instead would keep it running.
    await waitFor(() => second.ended, { timeout: 30000, what: 'the second start to end' });
    assert.deepEqual(second.ended, { code: 0, signal: null }, second.said);
    await waitFor(() => sameWindow(activeWindow(app.env), main), {
      what: 'the main window to be active again',
    });
    assert.equal(processGone(app.pid), false);
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    assert.deepEqual(windowsOf(app.env, app.pid), [main]);
  });
});

describe('a second start while the running program does not answer', () => {
  let app;
  let second;
  after(async () => {
    second?.child.kill('SIGKILL');
    if (app) process.kill(app.pid, 'SIGCONT');
    await app?.close();
  });

  test('ends with status 101 and a French message; the running one answers once it runs again', async () => {
    app = await launchApp({ env: quietEnv });
    await startupDone(app);
    process.kill(app.pid, 'SIGSTOP');
    // Without a display the message goes to standard error alone (no message box to close).
    second = secondStart({ ...app.env, DISPLAY: '' });
    await waitFor(() => second.ended, { timeout: 60000, what: 'the second start to give up' });
    assert.deepEqual(second.ended, { code: 101, signal: null }, second.said);
    assert.match(second.said, /^Kerbelle est déjà ouvert, mais ne répond pas : /);
    process.kill(app.pid, 'SIGCONT');
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
  });
});

describe('the session ends the program with a signal', () => {
  for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
    test(`${signal}: the database is closed and data.sqlite alone holds every acknowledged row`, async (t) => {
      const app = await launchApp({ env: quietEnv });
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-session-'));
      try {
        await startupDone(app);
        const file = path.join(app.dirs.config, identifier, 'data.sqlite');
        const db = `sqlite:${file}`;
        const acknowledged = [];
        for (let i = 0; i < 40; i++) {
          const row = [`c${String(i).padStart(2, '0')}`, `Classe ${i}`];
          const r = await app.invoke('plugin:sql|execute', {
            db,
            query: 'INSERT INTO classroom VALUES ($1, $2, 2026, 0)',
            values: row,
          });
          assert.equal(r.ok, true, JSON.stringify(r));
          acknowledged.push(row.join('|'));
        }
        // The write-ahead log holds them until the pool closes.
        assert.equal(fs.existsSync(`${file}-wal`), true);

        const sent = Date.now();
        process.kill(app.pid, signal);
        await waitFor(() => processGone(app.pid), { what: `the program to end on ${signal}`, interval: 20 });
        // A figure for the log, not a bound: the machine's load sets it.
        t.diagnostic(`ended ${Date.now() - sent} ms after ${signal}`);
        assert.equal(fs.existsSync(`${file}-wal`), false, 'the write-ahead log was folded into data.sqlite');
        // What a teacher copies to a key: the one file.
        fs.copyFileSync(file, path.join(copy, 'data.sqlite'));
        const read = spawnSync(
          'sqlite3',
          [path.join(copy, 'data.sqlite'), 'SELECT id, name FROM classroom ORDER BY id'],
          { encoding: 'utf8' },
        );
        assert.equal(read.status, 0, read.stderr);
        assert.deepEqual(read.stdout.trim().split('\n'), acknowledged);
      } finally {
        fs.rmSync(copy, { recursive: true, force: true });
        await app.close();
      }
    });
  }
});
