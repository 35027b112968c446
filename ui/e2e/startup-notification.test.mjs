// The launcher's start-up sequences under X11, as a launcher hears them on the root window: each start the
// program shows is completed once, with its own id (the first when its window maps, a later one when the
// running window is brought forward for it), and a later start without an id completes none. The X server
// is one of the test's own, with no window manager, so that the root window hears only the program.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { executable, identifier, ownFolders, waitFor } from './harness.mjs';
import { quietEnv } from './pupil-screens.mjs';

const pad4 = (n) => (n + 3) & ~3;

/**
 * An X client of the display `number` (a server without access control) that selects the root window's
 * property changes, as a launcher does: `messages` holds each start-up message sent there (a run of 20-byte
 * client messages, `_NET_STARTUP_INFO_BEGIN` then `_NET_STARTUP_INFO`, ending at a zero byte), whole.
 * @param {string} number
 */
async function startupListener(number) {
  const socket = net.createConnection(`/tmp/.X11-unix/X${number}`);
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  let data = Buffer.alloc(0);
  /** @type {(value?: unknown) => void} */
  let wake = () => {};
  socket.on('data', (d) => {
    data = Buffer.concat([data, d]);
    wake();
  });
  /** @param {number} n */
  const read = async (n) => {
    while (data.length < n) await new Promise((resolve) => (wake = resolve));
    const bytes = data.subarray(0, n);
    data = data.subarray(n);
    return bytes;
  };
  // Little-endian, protocol 11.0, no authorisation.
  socket.write(Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0]));
  const head = await read(8);
  if (head[0] !== 1) throw new Error('the X server refused the connection');
  const setup = await read(head.readUInt16LE(6) * 4);
  // The first screen's root window, after the vendor's name and the pixmap formats.
  const root = setup.readUInt32LE(32 + pad4(setup.readUInt16LE(16)) + setup[21] * 8);
  /** @param {string} name */
  const intern = async (name) => {
    const request = Buffer.alloc(8 + pad4(name.length));
    request.writeUInt8(16, 0); // InternAtom
    request.writeUInt16LE(request.length / 4, 2);
    request.writeUInt16LE(name.length, 4);
    request.write(name, 8, 'latin1');
    socket.write(request);
    const reply = await read(32);
    if (reply[0] !== 1) throw new Error(`the X server did not name ${name}`);
    return reply.readUInt32LE(8);
  };
  const begin = await intern('_NET_STARTUP_INFO_BEGIN');
  const more = await intern('_NET_STARTUP_INFO');
  const select = Buffer.alloc(16);
  select.writeUInt8(2, 0); // ChangeWindowAttributes
  select.writeUInt16LE(4, 2);
  select.writeUInt32LE(root, 4);
  select.writeUInt32LE(0x800, 8); // the event mask
  select.writeUInt32LE(0x400000, 12); // PropertyChangeMask
  // GetInputFocus: its reply says that the selection holds.
  socket.write(Buffer.concat([select, Buffer.from([43, 0, 1, 0])]));

  const listener = { messages: /** @type {string[]} */ ([]), selected: false, closed: false };
  (async () => {
    /** @type {number[] | null} */
    let partial = null;
    while (!listener.closed) {
      const packet = await read(32);
      if (packet[0] === 1) {
        await read(packet.readUInt32LE(4) * 4);
        listener.selected = true;
        continue;
      }
      // A ClientMessage (sent by a client: the top bit set) of bytes.
      if ((packet[0] & 0x7f) !== 33 || packet[1] !== 8) continue;
      const type = packet.readUInt32LE(8);
      if (type === begin) partial = [];
      else if (type !== more || partial === null) continue;
      for (const byte of packet.subarray(12, 32)) {
        if (byte === 0) {
          listener.messages.push(Buffer.from(partial).toString('utf8'));
          partial = null;
          break;
        }
        partial.push(byte);
      }
    }
  })();
  await waitFor(() => listener.selected, { what: 'the root window to be selected' });
  return {
    messages: listener.messages,
    close: () => {
      listener.closed = true;
      socket.destroy();
    },
  };
}

/** A child that keeps what it says; `ended` holds how it ended once it has. */
function run(env) {
  const child = spawn(executable, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const started = {
    child,
    said: '',
    ended: /** @type {{ code: number | null, signal: string | null } | null} */ (null),
  };
  child.stdout.on('data', (d) => (started.said += d));
  child.stderr.on('data', (d) => (started.said += d));
  child.on('exit', (code, signal) => (started.ended = { code, signal }));
  return started;
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-startup-'));
/** @type {import('node:child_process').ChildProcess | null} */
let display = null;
/** @type {Awaited<ReturnType<typeof startupListener>> | null} */
let listener = null;
/** @type {ReturnType<typeof run>[]} */
const started = [];
after(async () => {
  for (const s of started) if (!s.ended) s.child.kill('SIGKILL');
  listener?.close();
  // Ended as it would end, so that it removes its socket.
  if (display && display.exitCode === null) {
    const gone = new Promise((resolve) => display?.once('exit', resolve));
    display.kill('SIGTERM');
    await gone;
  }
  fs.rmSync(root, { recursive: true, force: true });
});

test('each start shown is completed once, with its own id; one without an id completes none', async () => {
  display = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let number = '';
  display.stdout?.on('data', (d) => (number += d));
  await waitFor(() => /\d+\n/.test(number), { what: 'the X server' });
  number = number.trim();
  listener = await startupListener(number);
  /** The environment of `own` on this display. */
  const onDisplay = (/** @type {NodeJS.ProcessEnv} */ own) => {
    /** @type {NodeJS.ProcessEnv} */
    const env = { ...own, ...quietEnv, DISPLAY: `:${number}` };
    for (const name of ['WAYLAND_DISPLAY', 'DESKTOP_STARTUP_ID', 'XDG_ACTIVATION_TOKEN']) delete env[name];
    return env;
  };
  const env = onDisplay(ownFolders(path.join(root, 'teacher')).env);
  const removed = (id) => `remove: ID="${id}"`;
  const heard = (id) => listener?.messages.includes(removed(id));

  const first = run({ ...env, DESKTOP_STARTUP_ID: 'menu-click-1_TIME0' });
  started.push(first);
  await waitFor(
    () => {
      if (first.ended) throw new Error(`the program ended: ${JSON.stringify(first.ended)} ${first.said}`);
      return heard('menu-click-1_TIME0');
    },
    { timeout: 60000, what: 'the first window to complete its start' },
  );
  // The last start is there to be heard: the display handles the program's requests in order, so anything
  // sent for the one before it has been heard by then.
  for (const id of ['menu-click-2_TIME0', null, 'menu-click-4_TIME0']) {
    const later = run(id ? { ...env, DESKTOP_STARTUP_ID: id } : env);
    started.push(later);
    await waitFor(() => later.ended, { timeout: 30000, what: `the start ${id ?? 'without an id'} to end` });
    assert.deepEqual(later.ended, { code: 0, signal: null }, later.said);
  }
  await waitFor(() => heard('menu-click-4_TIME0'), { what: 'the last start to be completed' });
  assert.deepEqual(
    listener.messages,
    ['menu-click-1_TIME0', 'menu-click-2_TIME0', 'menu-click-4_TIME0'].map(removed),
  );

  // A start that fails (its log folder is a file) is shown too: its box completes it once.
  const { dirs, env: other } = ownFolders(path.join(root, 'failing'));
  fs.mkdirSync(path.join(dirs.data, identifier));
  fs.writeFileSync(path.join(dirs.data, identifier, 'logs'), 'x');
  const failing = run({ ...onDisplay(other), DESKTOP_STARTUP_ID: 'menu-click-5_TIME0' });
  started.push(failing);
  await waitFor(
    () => {
      if (failing.ended)
        throw new Error(`ended without a box: ${JSON.stringify(failing.ended)} ${failing.said}`);
      return heard('menu-click-5_TIME0');
    },
    { timeout: 30000, what: 'the box to complete its start' },
  );
  failing.child.kill('SIGTERM');
  await waitFor(() => failing.ended, { what: 'the failed start to end once its box is closed' });
  assert.deepEqual(failing.ended, { code: 101, signal: null }, failing.said);
  // Its connection was closed before this start began: all it sent has been heard.
  const last = run({ ...env, DESKTOP_STARTUP_ID: 'menu-click-6_TIME0' });
  started.push(last);
  await waitFor(() => heard('menu-click-6_TIME0'), {
    what: 'the start after the failed one to be completed',
  });
  assert.deepEqual(listener.messages.slice(3), ['menu-click-5_TIME0', 'menu-click-6_TIME0'].map(removed));
  assert.equal(first.ended, null, 'the first start still runs');
  first.child.kill('SIGTERM');
  await waitFor(() => first.ended, { timeout: 30000, what: 'the program to end' });
  assert.deepEqual(first.ended, { code: 0, signal: null }, first.said);
});
