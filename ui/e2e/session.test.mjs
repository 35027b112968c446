// The program among the desktop's other starts and ends: a second start for the
// same folders shows the running window and ends, whatever another account
// made first, never waits without a limit, and from another session of the
// account is told so in its own session; the window manager's close of the
// main window, the session's end (a signal) and a restart close the database
// whole, round after round, so that data.sqlite alone holds the teacher's work.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import {
  executable,
  identifier,
  launchApp,
  processGone,
  processStopped,
  waitFor,
  xServer,
} from './harness.mjs';
import { quietEnv, startupDone } from './pupil-screens.mjs';
import { makeFirstClassroom } from './screens.mjs';

const xprop = (env, args) => spawnSync('xprop', args, { env, encoding: 'utf8' }).stdout ?? '';
const xwininfo = (env, args) => spawnSync('xwininfo', args, { env, encoding: 'utf8' }).stdout ?? '';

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

/** Waits for the message box of `run` (a start that failed) on `env`'s display, then closes it as the end of
 * the session would: the start ends with 101 once it is closed. */
async function closeBox(env, run) {
  await waitFor(
    () => {
      if (run.ended) throw new Error(`ended without a box: ${JSON.stringify(run.ended)} ${run.said}`);
      const top = xwininfo(env, ['-root', '-tree']);
      return [...top.matchAll(/^\s+(0x[0-9a-f]+) "Kerbelle"/gim)].some(
        ([, id]) =>
          xprop(env, ['-id', id, '_NET_WM_PID']).trim().endsWith(`= ${run.child.pid}`) &&
          /Map State: IsViewable/.test(xwininfo(env, ['-id', id])),
      );
    },
    { timeout: 60000, what: 'the message box of a later start' },
  );
  run.child.kill('SIGTERM');
  await waitFor(() => run.ended, { what: 'the later start to end once its box is closed' });
}

/**
 * Runs the program once more with `env` (by default `app`'s environment) while another program's window is
 * the active one: it must end with status 0 and make `app`'s main window the active one again. Returns that
 * window.
 */
async function secondStartRaises(app, env = app.env) {
  const [main] = await waitFor(() => windowsOf(app.env, app.pid).length && windowsOf(app.env, app.pid), {
    what: 'the main window to be managed',
  });
  const other = spawn('xmessage', ['-geometry', '300x100+0+0', 'une autre fenêtre'], {
    env: app.env,
    stdio: 'ignore',
  });
  const second = { run: null };
  try {
    await waitFor(() => activeWindow(app.env) && !sameWindow(activeWindow(app.env), main), {
      what: 'the other window to be active',
    });
    second.run = secondStart(env);
    // A second window instead would keep it running.
    await waitFor(() => second.run.ended, { timeout: 30000, what: 'the second start to end' });
    assert.deepEqual(second.run.ended, { code: 0, signal: null }, second.run.said);
    await waitFor(() => sameWindow(activeWindow(app.env), main), {
      what: 'the main window to be active again',
    });
    return main;
  } finally {
    other.kill('SIGKILL');
    second.run?.child.kill('SIGKILL');
  }
}

describe('a second start for the same folders', () => {
  let app;
  after(async () => {
    await app?.close();
  });

  test('shows the running window, makes it the active one, and ends with status 0', async () => {
    app = await launchApp({ env: quietEnv });
    await startupDone(app);
    const main = await secondStartRaises(app);
    assert.equal(processGone(app.pid), false);
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    assert.deepEqual(windowsOf(app.env, app.pid), [main]);
  });
});

describe('later starts while the running program does not answer', () => {
  let app;
  const later = [];
  after(async () => {
    for (const run of later) run.child.kill('SIGKILL');
    if (app) process.kill(app.pid, 'SIGCONT');
    await app?.close();
  });

  test('each ends with status 101 and a French message; the running one is raised once it runs again', async () => {
    app = await launchApp({ env: quietEnv });
    await startupDone(app);
    process.kill(app.pid, 'SIGSTOP');
    // All at once, as a teacher clicking again and again: more attempts than a stopped program's queue holds.
    for (let i = 0; i < 3; i++) later.push(secondStart(app.env));
    for (const run of later) await closeBox(app.env, run);
    for (const run of later) {
      assert.deepEqual(run.ended, { code: 101, signal: null }, run.said);
      assert.match(run.said, /^Kerbelle est déjà ouvert, mais ne répond pas : /);
    }
    process.kill(app.pid, 'SIGCONT');
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    await secondStartRaises(app);
  });
});

// What another account of the computer could make first of what a start could rely on: the runtime folder
// that the teacher's environment names (after `su`), with the program's folder open to all in it; the
// program's cache folder in an XDG_CACHE_HOME that is a shared 1777 folder.
const squatterScript = `
const fs = require('node:fs');
const [run, cache] = process.argv.slice(1);
fs.mkdirSync(run, { mode: 0o700 });
for (const folder of [run + '/fr.kerbelle-app', cache + '/fr.kerbelle-app', cache + '/fr.kerbelle-app/instance']) {
  fs.mkdirSync(folder);
  fs.chmodSync(folder, 0o777);
}
console.log('ready');
setInterval(() => {}, 1000);
`;

describe('another account on the same computer', () => {
  const skip =
    process.getuid?.() === 0 ? false : 'running a second account (nobody) beside this one needs root';
  let app;
  let squatter;
  let shared;
  let said = '';
  after(async () => {
    if (squatter?.pid) process.kill(-squatter.pid, 'SIGKILL');
    await app?.close();
    if (shared) fs.rmSync(shared, { recursive: true, force: true });
  });

  test('cannot silence the teacher: the first start runs, a second raises its window', { skip }, async () => {
    shared = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-shared-'));
    fs.chmodSync(shared, 0o1777);
    const config = path.join(shared, 'config');
    fs.mkdirSync(config, { mode: 0o755 });
    const run = path.join(shared, 'run-of-nobody');
    squatter = spawn(
      'setpriv',
      [
        '--reuid=65534',
        '--regid=65534',
        '--clear-groups',
        process.execPath,
        '-e',
        squatterScript,
        run,
        shared,
      ],
      { stdio: ['ignore', 'pipe', 'pipe'], detached: true },
    );
    squatter.stdout.on('data', (d) => (said += d));
    squatter.stderr.on('data', (d) => (said += d));
    await waitFor(() => said.includes('ready') || squatter.exitCode !== null, {
      what: 'the squatter to make its folders',
    });
    assert.match(said, /ready/);

    app = await launchApp({
      env: { ...quietEnv, XDG_CONFIG_HOME: config, XDG_RUNTIME_DIR: run, XDG_CACHE_HOME: shared },
    });
    await startupDone(app);
    await secondStartRaises(app);
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    for (const made of [path.join(run, identifier), path.join(shared, identifier)]) {
      const put = fs.readdirSync(made, { recursive: true }).filter((f) => f !== 'instance');
      assert.deepEqual(put, [], `put in the other account's ${made}`);
    }
  });
});

describe('one account in two sessions', () => {
  let app;
  let other;
  let second;
  after(async () => {
    second?.child.kill('SIGKILL');
    await other?.close();
    await app?.close();
  });

  test('a start in the other session is told so there with 101; the first window is not raised', async () => {
    app = await launchApp({ env: { ...quietEnv, XDG_SESSION_ID: '2' } });
    await startupDone(app);
    const [main] = await waitFor(() => windowsOf(app.env, app.pid).length && windowsOf(app.env, app.pid), {
      what: 'the main window to be managed',
    });
    // A second seat's display: its own X server.
    other = await xServer();
    const seat = { ...app.env, DISPLAY: other.display, XDG_SESSION_ID: '5' };
    const message = spawn('xmessage', ['-geometry', '300x100+0+0', 'une autre fenêtre'], {
      env: app.env,
      stdio: 'ignore',
    });
    try {
      await waitFor(() => activeWindow(app.env) && !sameWindow(activeWindow(app.env), main), {
        what: 'the other window to be active',
      });
      const active = activeWindow(app.env);
      second = secondStart(seat);
      await closeBox(seat, second);
      assert.deepEqual(second.ended, { code: 101, signal: null }, second.said);
      // Told before the box waits for the teacher.
      assert.equal(
        second.said.split('\n')[0],
        'Kerbelle est déjà ouvert dans une autre session de ce compte (sur un autre écran ou à distance) : ' +
          'fermez-le dans cette session-là, puis ouvrez Kerbelle de nouveau ici.',
      );
      assert.equal(
        sameWindow(activeWindow(app.env), active),
        true,
        'a window was raised in the first session',
      );
    } finally {
      message.kill('SIGKILL');
    }
    assert.equal(processGone(app.pid), false);
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    // From its own session, the same start still raises the window.
    await secondStartRaises(app);
  });
});

describe('one desktop whose starts are given its displays in part', () => {
  // A Wayland display named but not there: the program opens the X one, and records both.
  const both = { WAYLAND_DISPLAY: path.join(os.tmpdir(), 'kerbelle-no-such-wayland-0') };
  const xOnly = { WAYLAND_DISPLAY: '' };
  for (const { first, later, name } of [
    { first: both, later: xOnly, name: 'the X display and a Wayland one, then the X display alone' },
    { first: xOnly, later: both, name: 'the X display alone, then with a Wayland one' },
  ]) {
    test(`${name}: the later start shows the window and ends with status 0`, async () => {
      const app = await launchApp({ env: { ...quietEnv, ...first } });
      try {
        await startupDone(app);
        await secondStartRaises(app, { ...app.env, ...later });
        assert.equal(processGone(app.pid), false);
      } finally {
        await app.close();
      }
    });
  }
});

/** The main window closed by the window manager, as its title bar's button or Alt+F4 asks it to. */
async function closeByWindowManager(app) {
  const [main] = await waitFor(() => windowsOf(app.env, app.pid).length && windowsOf(app.env, app.pid), {
    what: 'the main window to be managed',
  });
  const xdotool = (...args) => spawnSync('xdotool', args, { env: app.env, encoding: 'utf8', timeout: 15000 });
  xdotool('windowactivate', '--sync', main);
  // Openbox's own binding: it sends the window WM_DELETE_WINDOW.
  xdotool('key', '--clearmodifiers', 'alt+F4');
}

const PUPILS = ['Anna', 'Bastien', 'Chloé'];
const WRITES = 40;

/** Rows of a copy of `file` alone, as a teacher's copy on a key holds them; null when unreadable. */
function readAlone(file, folder, query) {
  const copy = path.join(folder, 'data.sqlite');
  fs.copyFileSync(file, copy);
  const read = spawnSync('sqlite3', [copy, query], { encoding: 'utf8' });
  fs.rmSync(copy);
  return read.status === 0 ? read.stdout.trim() : null;
}

describe('the window manager, the session or a restart ends the program after the teacher has worked', () => {
  // Each round a start of its own: the work of a first start, a burst of writes, then the end, looked at once
  // the process is gone. A restart's old process is looked at once its loop has ended, stopped there before it
  // starts the new one (which would open the data again).
  /** @typedef {import('./harness.mjs').App} App */
  /** @param {App} app */
  const gone = (app) => processGone(app.pid);
  /** @type {{ way: string, rounds: number, env?: Record<string, string>, end: (app: App) => unknown,
   *   over: (app: App) => boolean }[]} */
  const ways = [
    { way: 'the window manager closes the main window', rounds: 4, end: closeByWindowManager, over: gone },
    ...['SIGTERM', 'SIGHUP', 'SIGINT'].map((signal) => ({
      way: signal,
      rounds: signal === 'SIGTERM' ? 4 : 1,
      end: (app) => process.kill(app.pid, signal),
      over: gone,
    })),
    {
      way: 'plugin:process|restart',
      rounds: 2,
      env: { KERBELLE_TEST_SLOW_END: 'stop' },
      end: (app) => void app.invoke('plugin:process|restart', {}).catch(() => {}),
      over: (app) => processStopped(app.pid),
    },
  ];
  for (const { way, rounds, env = {}, end, over } of ways) {
    test(`${way} (${rounds} round${rounds > 1 ? 's' : ''}): no -wal or -shm is left, and data.sqlite alone holds the work`, async (t) => {
      const copies = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-session-'));
      const leftLog = [];
      const lost = [];
      try {
        for (let round = 0; round < rounds; round++) {
          const app = await launchApp({ env: { ...quietEnv, ...env } });
          try {
            await startupDone(app);
            const file = path.join(app.dirs.config, identifier, 'data.sqlite');
            await makeFirstClassroom(app, 'Les Lilas', PUPILS);
            // Rows written at once from the page, each on a connection of its own as far as the pool allows,
            // all acknowledged before the end.
            const acknowledged = await app.evaluate(
              async (db, writes) => {
                const send = (n) =>
                  window.webkit.messageHandlers.kerbelle.postMessage(
                    'jplugin:sql|execute\0' +
                      JSON.stringify({
                        db,
                        query: 'INSERT INTO classroom VALUES ($1, $2, 2026, 1)',
                        values: [`archive-${String(n).padStart(2, '0')}`, `Archive ${n}`],
                      }),
                  );
                const replies = await Promise.all(Array.from({ length: writes }, (_, n) => send(n)));
                return replies.filter((reply) => JSON.parse(reply).ok).length;
              },
              `sqlite:${file}`,
              WRITES,
            );
            assert.equal(acknowledged, WRITES);
            const sent = Date.now();
            await end(app);
            await waitFor(() => over(app), { what: `the program to end (${way})`, interval: 20 });
            // A figure for the log, not a bound: the machine's load sets it.
            t.diagnostic(`round ${round}: ended ${Date.now() - sent} ms after it was asked to`);
            if (fs.existsSync(`${file}-wal`) || fs.existsSync(`${file}-shm`)) leftLog.push(round);
            const held = readAlone(
              file,
              copies,
              "SELECT (SELECT group_concat(name, '|') FROM (SELECT name FROM student ORDER BY name)), " +
                '(SELECT count(*) FROM student_skill), (SELECT count(*) FROM classroom WHERE archived = 1), ' +
                '(SELECT name FROM classroom WHERE archived = 0)',
            );
            if (held !== `${PUPILS.join('|')}|${PUPILS.length * 112}|${WRITES}|Les Lilas`)
              lost.push({ round, held });
            if (processStopped(app.pid)) process.kill(app.pid, 'SIGCONT');
          } finally {
            await app.close();
          }
        }
        assert.deepEqual(leftLog, [], `rounds (of ${rounds}) that left data.sqlite-wal or -shm`);
        assert.deepEqual(lost, [], `rounds (of ${rounds}) whose data.sqlite alone lacked the work`);
      } finally {
        fs.rmSync(copies, { recursive: true, force: true });
      }
    });
  }
});
