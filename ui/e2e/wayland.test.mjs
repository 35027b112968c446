// The program on a Wayland desktop (a headless weston of its own, with its own runtime folder and socket),
// as GNOME runs it on Debian 12: the first window comes up and completes the launcher's start, a later
// start from the menu hands its activation token to the running window, a start that fails shows its box
// on the Wayland display, and no start ever connects to an X server, although DISPLAY names one (GNOME's
// Xwayland is started by the first client that connects to it). The X server here is a socket of the
// test's own that counts who connects.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { executable, identifier, ownFolders, programPids, waitFor } from './harness.mjs';
import { quietEnv } from './pupil-screens.mjs';

const hasWeston = spawnSync('weston', ['--version'], { encoding: 'utf8' }).status === 0;
const skip = hasWeston ? false : 'weston is not installed (scripts/install-deps.sh installs it)';

/** A listening X11 socket nobody serves: each client that connects to it is counted and dropped. */
async function fakeXServer() {
  const folder = '/tmp/.X11-unix';
  fs.mkdirSync(folder, { recursive: true, mode: 0o1777 });
  const listen = (address, connections) =>
    new Promise((resolve, reject) => {
      const server = net.createServer((socket) => {
        connections.push(address);
        socket.destroy();
      });
      server.once('error', reject);
      server.listen(address, () => resolve(server));
    });
  for (let number = 400; ; number++) {
    const file = path.join(folder, `X${number}`);
    if (fs.existsSync(file) || fs.existsSync(`/tmp/.X${number}-lock`)) continue;
    const connections = [];
    const servers = [];
    try {
      // libxcb tries the abstract socket first, then the file.
      for (const address of [`\0${file}`, file]) servers.push(await listen(address, connections));
    } catch (e) {
      for (const s of servers) s.close();
      if (/** @type {NodeJS.ErrnoException} */ (e).code === 'EADDRINUSE') continue;
      throw e;
    }
    return {
      display: `:${number}`,
      connections,
      close: () => Promise.all(servers.map((s) => new Promise((r) => s.close(r)))),
    };
  }
}

/** A child that keeps what it says; `ended` holds how it ended once it has. */
function run(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const started = { child, stdout: '', stderr: '', ended: null };
  child.stdout.on('data', (d) => (started.stdout += d));
  child.stderr.on('data', (d) => (started.stderr += d));
  child.on('exit', (code, signal) => (started.ended = { code, signal }));
  return started;
}

async function stop(started, signal = 'SIGTERM') {
  if (started.ended) return;
  started.child.kill(signal);
  await waitFor(() => started.ended, { timeout: 30000, what: `${started.child.spawnfile} to end` });
}

/**
 * A headless weston whose socket is in the runtime folder of `own` (the teacher's folders, so that nothing it
 * starts writes in the runner's home); resolves once clients can connect.
 * @param {NodeJS.ProcessEnv} own
 */
async function startWeston(own) {
  /** @type {NodeJS.ProcessEnv} */
  const env = { ...own };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.WAYLAND_SOCKET;
  const socket = 'wayland-kerbelle';
  const weston = run(
    'weston',
    [
      '--backend=headless-backend.so',
      `--socket=${socket}`,
      '--width=1280',
      '--height=1024',
      '--idle-time=0',
      '--no-config',
    ],
    env,
  );
  await waitFor(
    () => {
      if (weston.ended) throw new Error(`weston ended at its start: ${weston.stderr}`);
      return spawnSync('weston-info', [], { env: { ...env, WAYLAND_DISPLAY: socket } }).status === 0;
    },
    { timeout: 30000, what: 'weston to take clients' },
  );
  return { weston, socket };
}

/**
 * The session's bus, as a desktop session has one: without it GLib would start dbus-launch, which keeps the
 * bus's address on the X server. The services it starts (the accessibility bus, dconf) take its environment:
 * the teacher's folders, not the runner's home.
 * @param {string} runtime
 * @param {NodeJS.ProcessEnv} own
 */
async function startSessionBus(runtime, own) {
  const address = `unix:path=${path.join(runtime, 'bus')}`;
  const daemon = run('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`], own);
  await waitFor(
    () => {
      if (daemon.ended) throw new Error(`dbus-daemon ended at its start: ${daemon.stderr}`);
      return fs.existsSync(path.join(runtime, 'bus'));
    },
    { what: 'the session bus' },
  );
  return { daemon, address };
}

describe('under Wayland (weston)', { skip }, () => {
  let root;
  let x;
  let compositor;
  let bus;
  /** @type {ReturnType<typeof ownFolders>['dirs']} */
  let dirs;
  /** @type {NodeJS.ProcessEnv} */
  let env;
  const started = [];
  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-wayland-'));
    ({ dirs, env } = ownFolders(path.join(root, 'teacher')));
    x = await fakeXServer();
    compositor = await startWeston(env);
    bus = await startSessionBus(dirs.runtime, env);
    env = {
      ...env,
      ...quietEnv,
      WAYLAND_DISPLAY: compositor.socket,
      DISPLAY: x.display,
      XDG_SESSION_TYPE: 'wayland',
      DBUS_SESSION_BUS_ADDRESS: bus.address,
    };
    delete env.DESKTOP_STARTUP_ID;
    delete env.XDG_ACTIVATION_TOKEN;
  });
  after(async () => {
    for (const s of started) await stop(s, 'SIGKILL');
    if (compositor) await stop(compositor.weston);
    if (bus) await stop(bus.daemon);
    await x?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  const logFile = () => path.join(dirs.data, identifier, 'logs', 'Kerbelle.log');
  const log = () => (fs.existsSync(logFile()) ? fs.readFileSync(logFile(), 'utf8') : '');

  test('the first window, a later start with a token, and never an X connection', async () => {
    const connected = x.connections.length;
    const first = run(executable, [], { ...env, XDG_ACTIVATION_TOKEN: 'menu-click-1' });
    started.push(first);
    await waitFor(
      () => {
        if (first.ended) throw new Error(`the program ended: ${JSON.stringify(first.ended)} ${first.stderr}`);
        return log().includes('start-up sequence menu-click-1 completed');
      },
      { timeout: 60000, what: 'the first window to complete its start' },
    );
    // The page in it has started: it reads the classes through the bridge.
    await waitFor(() => /\[sql\]\[DEBUG\] SELECT \* FROM classroom /.test(log()), {
      timeout: 30000,
      what: 'the page to read the classes',
    });
    // The GPU check asks the Wayland display: a renderer is named, and a software one paints on the CPU.
    const renderer = /OpenGL renderer: (.*)/.exec(log())?.[1];
    assert.ok(renderer && !renderer.startsWith('none'), `renderer found on the Wayland display: ${renderer}`);
    assert.equal(
      /llvmpipe|softpipe/.test(renderer),
      renderer.endsWith('; pages are painted without GPU compositing'),
    );

    const later = run(executable, [], { ...env, XDG_ACTIVATION_TOKEN: 'menu-click-2' });
    started.push(later);
    await waitFor(() => later.ended, { timeout: 30000, what: 'the later start to end' });
    assert.deepEqual(later.ended, { code: 0, signal: null }, later.stderr);
    await waitFor(() => log().includes('window `main` brought forward for start-up id menu-click-2'), {
      what: 'the running window to be brought forward with the token',
    });
    assert.equal(first.ended, null, 'the first start still runs');
    // The token is spent: the processes the program starts (its web processes) are not handed it.
    const children = programPids(null, dirs.home).filter((pid) => pid !== first.child.pid);
    assert.ok(children.length > 0, 'the web processes');
    for (const pid of children) {
      const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      assert.ok(
        !environ.some((v) => v.startsWith('XDG_ACTIVATION_TOKEN=')),
        `process ${pid} keeps the token`,
      );
    }

    await stop(first);
    assert.deepEqual(first.ended, { code: 0, signal: null });
    assert.deepEqual(x.connections.slice(connected), [], 'connections to the X server');
  });

  test('a start that fails shows its box on the Wayland display', async () => {
    const connected = x.connections.length;
    const own = ownFolders(path.join(root, 'failing'));
    fs.mkdirSync(path.join(own.dirs.data, identifier));
    fs.writeFileSync(path.join(own.dirs.data, identifier, 'logs'), 'x');
    const failing = run(executable, [], {
      ...own.env,
      ...quietEnv,
      XDG_RUNTIME_DIR: dirs.runtime,
      WAYLAND_DISPLAY: compositor.socket,
      DISPLAY: x.display,
      WAYLAND_DEBUG: 'client',
      DBUS_SESSION_BUS_ADDRESS: bus.address,
    });
    started.push(failing);
    // The protocol's own trace: a top-level surface titled "Kerbelle", given a picture.
    await waitFor(
      () => {
        if (failing.ended)
          throw new Error(`the program ended without a box: ${JSON.stringify(failing.ended)}`);
        const titled = /-> xdg_toplevel@(\d+)\.set_title\("Kerbelle"\)/.exec(failing.stderr);
        return titled && /-> wl_surface@\d+\.attach\(wl_buffer@\d+/.test(failing.stderr.slice(titled.index));
      },
      { timeout: 30000, what: 'the message box' },
    );
    // The display is opened before the set-ups, so the protocol's trace comes first.
    assert.match(failing.stderr, /^Kerbelle n'a pas pu démarrer : le dossier du journal /m);
    await stop(failing);
    assert.deepEqual(failing.ended, { code: 101, signal: null });
    assert.deepEqual(x.connections.slice(connected), [], 'connections to the X server');
  });
});
