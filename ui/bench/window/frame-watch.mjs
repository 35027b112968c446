// The frame watcher of the start-up benchmarks: a display of its own with a window manager, and one start of a
// program timed to the first moment a point inside the header bar shows the header's colour on the screen
// (with the CPU time its processes had used by then and their memory a moment later). Needs a build
// configured with -DKERBELLE_BUILD_BENCH=ON.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor, xServer } from '../../e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const build = path.resolve(here, '../../../build');
export const watcher = path.join(build, 'native/bench/startup/kerbelle_frame_watch');
const HEADER = '1976d2';
/** The header under a dialog's backdrop: the classroom-creation dialog of a first start is up. */
export const HEADER_UNDER_DIALOG = '0f477e';
const POINT = '400,60';

/** A 1600×1200 Xvfb with openbox running on it: { display, close() }, close() to be awaited. */
export async function frameDisplay() {
  if (!fs.existsSync(watcher)) throw new Error(`missing ${watcher}: build with -DKERBELLE_BUILD_BENCH=ON`);
  const x = await xServer('1600x1200x24');
  const { display } = x;
  const wm = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  const close = async () => {
    wm.kill();
    await x.close();
  };
  try {
    await waitFor(
      () =>
        /window id/.test(
          spawnSync('xprop', ['-display', display, '-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' })
            .stdout,
        ),
      { what: 'the window manager' },
    );
  } catch (e) {
    await close();
    throw e;
  }
  return { display, close };
}

/**
 * One start of `command` on `display` with `env`: { firstFrameMs, cpuMs, pssKiB }, to the header's colour
 * or to `color`.
 */
export function watchFirstFrame(display, env, command, settleMs = 1000, color = HEADER) {
  const r = spawnSync(
    watcher,
    ['--point', POINT, '--color', color, '--settle-ms', String(settleMs), '--', ...command],
    {
      env: {
        ...process.env,
        KERBELLE_TEST_UPDATE_SERVER_URL: 'https://127.0.0.1:9',
        ...env,
        DISPLAY: display,
      },
      encoding: 'utf8',
      timeout: 60000,
    },
  );
  const line = r.stdout.trim().split('\n').pop();
  const result = JSON.parse(line || '{"firstFrameMs": -1, "pssKiB": 0}');
  if (result.firstFrameMs < 0) throw new Error(`no first frame for ${command[0]}: ${r.stderr}`);
  return result;
}

/** A fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR under one temporary root. */
export function freshFolders(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = {};
  for (const [key, name] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
    ['TMPDIR', 'tmp'],
  ]) {
    env[key] = path.join(root, name);
    fs.mkdirSync(env[key], { recursive: true });
  }
  return { root, env };
}
