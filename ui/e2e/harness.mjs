// End-to-end harness: the real executable in a real window, driven through
// WebKitWebDriver. Run the suite from ui/ under a display:
//   xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-concurrency=1 e2e/*.test.mjs
//
// API
//   const app = await launchApp({ env, args })
//       Starts a window manager (openbox, when installed) and waits until it
//       is ready (it owns _NET_SUPPORTING_WM_CHECK), then WebKitWebDriver on
//       a free port, and a session whose browser is the executable
//       ($KERBELLE_EXE, default ../build/native/app/kerbelle from ui/). The
//       program gets a fresh temporary HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
//       XDG_CACHE_HOME, XDG_RUNTIME_DIR (and TMPDIR) plus `env`, and the arguments
//       ["--automation", ...args].
//   const { dirs, env } = ownFolders(root)
//       The folders that launchApp gives the program, made under `root`, and the environment naming them,
//       for a test that starts the executable itself (one that fails before its window).
//   const disk = await smallDisk({ size, folder }), smallDiskSkip()
//       A small file system in a mount namespace of its own, for faults of the disk (./small-disk.mjs says
//       how to use it); test(name, { skip: smallDiskSkip() }, fn) skips with the reason where none can be
//       mounted (printed after "# SKIP").
//   const app = await launchApp({ smallDisk: disk, env, args })
//       The program started inside the disk's namespace (through nsenter, which execs it: app.pid stays
//       the program's); the driver and the window manager stay outside.
//   const app = await launchApp({ exitStatus: true, ... })
//       The program run by a shell that notes its exit status once it has ended (the driver, its
//       parent, would take it otherwise); app.exitStatus() gives it (128 + N after signal N, as the
//       shell says it), null while it runs.
//   app.driver                     the selenium WebDriver of the session
//   app.dirs                       { root, home, config, data, cache, temp, runtime }
//   app.logFile                    $XDG_DATA_HOME/fr.kerbelle-app/logs/Kerbelle.log
//   app.pid                        the program's process id
//   await app.evaluate(fn, ...args)
//       Runs `async fn(...args)` in the page (executeAsyncScript; the source of
//       fn is sent, so it may use only its arguments and the page's globals)
//       and returns its value; a throw in the page rejects with its text.
//   await app.invoke(command, args?, { rawBody })
//       The page's bridge used directly: a script message to the host's
//       handler from the page. Resolves with { ok, value } (ok false: a rejection,
//       value its text). `args` is sent as JSON; `rawBody` is sent instead: a
//       string as the JSON text, an array of byte values as a raw payload.
//   await app.readLog()            the log file's text ("" when missing)
//   await app.screenshot()         the window's PNG (base64); makes the page paint a frame meanwhile,
//                                  which WebDriver's screenshot waits for
//   const other = await app.attach(pid)
//       A session on another process of the program with the same folders (one
//       that a restart started): WebKitWebDriver joins its inspector server.
//       other.close() ends only that session and its driver.
//   const { display, close } = await xServer(screen)
//       An X server of its own (Xvfb) on the first free display; await close() ends it and leaves no
//       socket of it in /tmp/.X11-unix.
//   await waitFor(check, { timeout, interval, what })
//       Polls `await check()` until it is truthy and returns it.
//   writePng(file, width, height, [rgb])  writes a small opaque PNG picture (white, or of the colour
//                                  [r, g, b])
//   await app.close()              ends the session, the program, the driver,
//                                  the window manager, and removes the folders
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';
import { encodePng } from './png.mjs';
import { smallDisk, smallDiskSkip } from './small-disk.mjs';

export { smallDisk, smallDiskSkip };

const here = path.dirname(fileURLToPath(import.meta.url));
export const executable = process.env.KERBELLE_EXE ?? path.resolve(here, '../../build/native/app/kerbelle');
export const identifier = 'fr.kerbelle-app';

/**
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {{ timeout?: number, interval?: number, what?: string }} [options]
 * @returns {Promise<NonNullable<T>>}
 */
export async function waitFor(check, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return /** @type {NonNullable<T>} */ (value);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** @returns {Promise<number>} */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

// A window manager is ready once it owns _NET_SUPPORTING_WM_CHECK on the
// root window; a window mapped before then stays unframed at its first size.
/**
 * @param {NodeJS.ProcessEnv} env
 * @param {WindowManager} wm
 */
async function waitForWindowManager(env, wm) {
  if (!hasProgram('xprop')) throw new Error('xprop (x11-utils) is needed to wait for the window manager');
  await waitFor(
    () => {
      const ready = /window id # 0x[0-9a-f]+/i.test(
        spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' }).stdout ?? '',
      );
      // One that gave up (no display, say) is not waited for.
      if (!ready && (wm.exitCode !== null || wm.signalCode !== null))
        throw new Error(
          `the window manager ended at its start (${wm.exitCode ?? wm.signalCode}): ${wm.said().trim()}`,
        );
      return ready;
    },
    // A first start under load can take long (the window manager's fonts and theme).
    { what: 'the window manager to be ready', timeout: 60000 },
  );
}

// Openbox has ended at once, silently, with status 1 on the first start of some runs under CI (cause not
// found; the later starts of the same runs came up): one that ends at its start is started again.
/** @param {NodeJS.ProcessEnv} env */
async function readyWindowManager(env) {
  for (let attempt = 1; ; attempt++) {
    const wm = startWindowManager(env);
    try {
      await waitForWindowManager(env, wm);
      return wm;
    } catch (e) {
      const ended = wm.exitCode !== null || wm.signalCode !== null;
      await stop(wm);
      if (!ended || attempt === 3) throw e;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

/** @typedef {import('node:child_process').ChildProcess & { said: () => string }} WindowManager */

// What it last wrote to its error stream is kept, so that a start that fails says why.
/**
 * @param {NodeJS.ProcessEnv} env
 * @returns {WindowManager}
 */
function startWindowManager(env) {
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  wm.stderr.setEncoding('utf8').on('data', (text) => (said = (said + text).slice(-2000)));
  return Object.assign(wm, { said: () => said });
}

/** @param {string} name */
function hasProgram(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
}

// Children of a process, from every one of its threads.
/** @param {number} pid */
export function childPids(pid) {
  /** @type {number[]} */
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tasks) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    } catch {
      // the thread ended meanwhile
    }
  }
  return out;
}

// Running (not zombie) processes whose HOME is `home`, of `exe` when given.
/**
 * @param {string | null} exe
 * @param {string} home
 */
export function programPids(exe, home) {
  const real = exe ? fs.realpathSync(exe) : null;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (real && fs.readlinkSync(`/proc/${entry}/exe`) !== real) continue;
      if (processGone(Number(entry))) continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home}`)) found.push(Number(entry));
    } catch {
      // not ours to read, or gone
    }
  }
  return found;
}

/**
 * The state letter of process `pid` in /proc (R, S, T, Z…), or null once it is gone.
 * @param {number} pid
 */
function processState(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2];
  } catch {
    return null;
  }
}

/** @param {number} pid */
export const processGone = (pid) => [null, 'Z'].includes(processState(pid));

/** Whether process `pid` is stopped (SIGSTOP). @param {number} pid */
export const processStopped = (pid) => processState(pid) === 'T';

// Ends a child process of ours and waits for it to be gone.
/**
 * @param {import('node:child_process').ChildProcess | null} child
 * @returns {Promise<void>}
 */
function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  /** @type {Promise<void>} */
  const gone = new Promise((resolve) => child.once('exit', () => resolve()));
  child.kill('SIGTERM');
  return gone;
}

/**
 * An X server of its own on the first free display (Xvfb): a second seat, a benchmark's screen. `close()`
 * ends it with SIGTERM and waits, so that it removes its socket in /tmp/.X11-unix itself; one still there
 * after 10 s is killed, and what it leaves (its socket, a lock file naming it) removed where still its own.
 * @param {string} [screen] width x height x depth
 * @returns {Promise<{ display: string, close: () => Promise<void> }>}
 */
export async function xServer(screen = '1024x768x24') {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  /** @type {Promise<void>} */
  const ended = new Promise((resolve) => server.once('exit', () => resolve()));
  let said = '';
  server.stdout.on('data', (d) => (said += d));
  await waitFor(
    () => {
      if (server.exitCode !== null || server.signalCode !== null) throw new Error('Xvfb ended at its start');
      return /^\d+\n/.test(said);
    },
    { what: 'the X server' },
  );
  const number = said.trim();
  const socket = `/tmp/.X11-unix/X${number}`;
  const lock = `/tmp/.X${number}-lock`;
  const own = fs.statSync(socket, { throwIfNoEntry: false });
  return {
    display: `:${number}`,
    close: async () => {
      if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
      const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 10000).unref());
      if ((await Promise.race([ended, timeout])) !== 'timeout') return;
      server.kill('SIGKILL');
      await ended;
      const left = fs.statSync(socket, { throwIfNoEntry: false });
      if (own && left && left.ino === own.ino && left.dev === own.dev) fs.rmSync(socket);
      const holder = fs.existsSync(lock) ? fs.readFileSync(lock, 'utf8').trim() : '';
      if (holder === String(server.pid)) fs.rmSync(lock);
    },
  };
}

/** @param {number} pid */
async function endProcess(pid, timeout = 5000) {
  try {
    await waitFor(() => processGone(pid), { timeout, what: `process ${pid} to end` });
  } catch {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

/**
 * @param {NodeJS.ProcessEnv} env
 * @param {string[]} [extraArgs]
 */
async function startDriver(env, extraArgs = []) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, ...extraArgs], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  driverProcess.stderr.on('data', (d) => (stderr += d));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(
    async () => {
      if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
      try {
        return (await fetch(`${url}/status`)).ok;
      } catch {
        return false;
      }
    },
    { what: 'WebKitWebDriver to listen' },
  );
  return { driverProcess, url };
}

/** @typedef {import('./small-disk.mjs').SmallDisk} SmallDisk */

/**
 * The folders of a program of its own under `root` (made here), and the environment that names them.
 * @param {string} root
 */
export function ownFolders(root) {
  const dirs = {
    root,
    home: path.join(root, 'home'),
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    cache: path.join(root, 'cache'),
    temp: path.join(root, 'tmp'),
    runtime: path.join(root, 'run'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
  // A session's runtime folder is its user's alone; the program keeps its single-instance socket there.
  fs.chmodSync(dirs.runtime, 0o700);
  /** @type {NodeJS.ProcessEnv} */
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    TMPDIR: dirs.temp,
    // Its own, so that a program the test kills leaves its lock and socket in no folder of the runner's.
    XDG_RUNTIME_DIR: dirs.runtime,
    // The update checks go to a closed port of this machine unless a test serves them: a test run never
    // reaches out to the update server.
    KERBELLE_TEST_UPDATE_SERVER_URL: 'https://127.0.0.1:9',
  };
  return { dirs, env };
}

/**
 * @param {{ env?: NodeJS.ProcessEnv, args?: string[], smallDisk?: SmallDisk | null, exitStatus?: boolean }} [options]
 * @returns {Promise<App>}
 */
export async function launchApp({ env = {}, args = [], smallDisk: disk = null, exitStatus = false } = {}) {
  if (!fs.existsSync(executable))
    throw new Error(`no executable at ${executable}: build it or set KERBELLE_EXE`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-e2e-'));
  const own = ownFolders(root);
  const { dirs } = own;
  const childEnv = { ...own.env, ...env };

  // Without a window manager nothing carries out a maximize request.
  /** @type {WindowManager | null} */
  let wm = null;
  /** @type {import('node:child_process').ChildProcess | null} */
  let driverProcess = null;
  /** @type {WebDriver | null} */
  let driver = null;
  try {
    if (hasProgram('openbox')) wm = await readyWindowManager(childEnv);
    const started = await startDriver(childEnv);
    driverProcess = started.driverProcess;
    const executor = new http.Executor(new http.HttpClient(started.url));
    let binary = disk ? disk.launcher(path.join(root, 'small-disk-launcher.sh'), executable) : executable;
    const statusFile = exitStatus ? path.join(root, 'exit-status') : null;
    if (statusFile) binary = statusLauncher(path.join(root, 'status-launcher.sh'), binary, statusFile);
    driver = await WebDriver.createSession(executor, {
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    });
    await driver.manage().setTimeouts({ script: 120000 });
    const driverPid = /** @type {number} */ (driverProcess.pid);
    const pid = await waitFor(
      () => (statusFile ? programPids(executable, dirs.home) : childPids(driverPid))[0],
      { what: 'the program to start' },
    );
    return new App({ driver, driverProcess, wm, dirs, pid, env: childEnv, owner: true, statusFile });
  } catch (e) {
    await stop(driverProcess);
    await stop(wm);
    for (const pid of programPids(executable, dirs.home)) process.kill(pid, 'SIGKILL');
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
}

/**
 * Writes the shell script `launcher` that runs `program` with its arguments, then writes its exit status to
 * `file`.
 * @param {string} launcher
 * @param {string} program
 * @param {string} file
 */
function statusLauncher(launcher, program, file) {
  const quoted = (/** @type {string} */ text) => `'${text.replaceAll("'", "'\\''")}'`;
  fs.writeFileSync(launcher, `#!/bin/sh\n${quoted(program)} "$@"\necho $? > ${quoted(file)}\n`, {
    mode: 0o755,
  });
  return launcher;
}

/**
 * @typedef {object} AppParts
 * @property {WebDriver} driver
 * @property {import('node:child_process').ChildProcess} driverProcess
 * @property {WindowManager | null} wm
 * @property {{ root: string, home: string, config: string, data: string, cache: string, temp: string }} dirs
 * @property {number} pid
 * @property {NodeJS.ProcessEnv} env
 * @property {boolean} owner
 * @property {string | null} [statusFile]
 */

export class App {
  /** @param {AppParts} parts */
  constructor({ driver, driverProcess, wm, dirs, pid, env, owner, statusFile = null }) {
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.wm = wm;
    this.dirs = dirs;
    this.pid = pid;
    this.env = env;
    this.owner = owner;
    this.statusFile = statusFile;
    /** @type {string | undefined} the main window's handle, kept by a test that switches to another window */
    this.mainHandle = undefined;
    this.logFile = path.join(dirs.data, identifier, 'logs', 'Kerbelle.log');
  }

  /**
   * @template {unknown[]} A
   * @template R
   * @param {(...args: A) => R} fn
   * @param {A} args
   * @returns {Promise<Awaited<R>>}
   */
  async evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve()
        .then(() => (${fn.toString()})(...Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.stack ? e.message : e) }));`;
    const result = await this.driver.executeAsyncScript(script, ...args);
    if (!result.ok) throw new Error(`in the page: ${result.error}`);
    return result.value;
  }

  /**
   * @param {string} command
   * @param {unknown} [args]
   * @param {{ rawBody?: string | number[] }} [options]
   * @returns {Promise<{ ok: boolean, value: any }>} the value: the command's own JSON, or the rejection's text
   */
  invoke(command, args, { rawBody } = {}) {
    return this.evaluate(
      async (command, args, rawBody) => {
        // The bridge's own message: a kind, the command, a NUL, then JSON text or bytes in base64.
        let message = 'j' + command + '\0';
        if (rawBody !== null && typeof rawBody !== 'string') {
          message = 'b' + command + '\0' + new Uint8Array(rawBody).toBase64();
        } else if (rawBody !== null) {
          message += rawBody;
        } else if (args !== null) {
          message += JSON.stringify(args);
        }
        const reply = await window.webkit.messageHandlers.kerbelle.postMessage(message);
        return JSON.parse(reply);
      },
      command,
      args ?? null,
      rawBody ?? null,
    );
  }

  /**
   * The window's picture (PNG, base64). Painted on the CPU, WebDriver's screenshot waits for the page's next
   * painted frame, which a page at rest never paints: an empty element moves by a pixel at every frame
   * until the picture is taken.
   */
  async screenshot() {
    await this.driver.executeScript(() => {
      const mark = document.createElement('div');
      mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none';
      document.documentElement.appendChild(mark);
      let on = true;
      const move = () => {
        if (!mark.isConnected) return;
        mark.style.transform = (on = !on) ? 'translateX(1px)' : '';
        requestAnimationFrame(move);
      };
      requestAnimationFrame(move);
      window.__screenshotMark = mark;
    });
    try {
      return await this.driver.takeScreenshot();
    } finally {
      await this.driver.executeScript(() => window.__screenshotMark?.remove());
    }
  }

  /** The program's exit status once it has ended (launched with `exitStatus`), else null. */
  exitStatus() {
    if (!this.statusFile) throw new Error('the program was not launched with exitStatus');
    const text = fs.existsSync(this.statusFile) ? fs.readFileSync(this.statusFile, 'utf8').trim() : '';
    return text === '' ? null : Number(text);
  }

  async readLog() {
    try {
      return await fs.promises.readFile(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  /** @param {number} pid */
  async attach(pid) {
    const variable = fs
      .readFileSync(`/proc/${pid}/environ`, 'utf8')
      .split('\0')
      .find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='));
    if (!variable) throw new Error(`process ${pid} has no inspector server`);
    const started = await startDriver(this.env, [`--target=${variable.split('=')[1]}`]);
    try {
      const executor = new http.Executor(new http.HttpClient(started.url));
      const driver = await WebDriver.createSession(executor, {});
      await driver.manage().setTimeouts({ script: 120000 });
      return new App({
        ...this,
        driver,
        driverProcess: started.driverProcess,
        wm: null,
        pid,
        owner: false,
        statusFile: null,
      });
    } catch (e) {
      await stop(started.driverProcess);
      throw e;
    }
  }

  async close() {
    if (!this.owner) {
      // The session's end closes the window, and so ends that program.
      await this.driver.quit().catch(() => {});
      await stop(this.driverProcess);
      return;
    }
    try {
      if (this.driver) await this.driver.quit();
    } catch {
      // the program may already be gone (restart, exit)
    }
    await endProcess(this.pid);
    // A restart leaves a program that no session drives.
    const others = programPids(executable, this.dirs.home);
    for (const pid of others) process.kill(pid, 'SIGTERM');
    await Promise.all(others.map((pid) => endProcess(pid)));
    await stop(this.driverProcess);
    await stop(this.wm);
    // The engine's helper processes end shortly after the program.
    await waitFor(() => programPids(null, this.dirs.home).length === 0, {
      timeout: 5000,
      what: 'helpers to end',
    }).catch(() => {});
    fs.rmSync(this.dirs.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// A PNG picture of `width` by `height` opaque pixels, written to `file`.
/**
 * @param {string} file
 * @param {number} width
 * @param {number} height
 * @param {[number, number, number]} [rgb]
 */
export function writePng(file, width, height, [r, g, b] = [255, 255, 255]) {
  fs.writeFileSync(
    file,
    encodePng(width, height, Buffer.alloc(width * height * 4, Buffer.from([r, g, b, 0xff]))),
  );
}
