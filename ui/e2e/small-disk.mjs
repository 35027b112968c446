// A small file system for the tests of a full or read-only disk, in a mount namespace of its own, for the
// end-to-end tests (through the harness) and the tests on the display-less bridge alike.
//   const disk = await smallDisk({ size, folder })
//       A tmpfs of `size` (a mount option, '512k', '8m', or bytes; default '4m') mounted on `folder` (made
//       when missing; default a folder of its own) in a mount namespace that a waiting process holds (a
//       private one when the test runs as root, as in CI; else a user and mount namespace too, the user
//       mapped to root in it). Nothing of it shows in the test's own namespace, where `folder` stays an
//       empty folder. It lasts until disk.close() (and ends with the test's process). Rejects with the
//       reason when mounting is not permitted here. Needs unshare and nsenter (util-linux).
//   smallDiskSkip()               false where a small disk can be mounted, else the reason (for a test's
//                                 `skip` option, or printed after SKIPPED)
//   disk.path                     the mount point, as a program in the namespace sees it
//   disk.file(...names)           the path under which the test reads and writes disk.path/names
//                                 (/proc/<holder>/root)
//   disk.enter                    the command that runs the program after it in the namespace (nsenter …)
//   disk.launcher(file, program)  writes the script `file` that runs `program` in the namespace
//   disk.fill()                   fills the file system up (a file "filler" at its root)
//   disk.readOnly(sub = '')       a read-only bind mount over disk.path/sub: every file opened there from
//                                 then on is opened read-only, and a file to create is refused (a mount with
//                                 files open for writing, as SQLite's are, cannot itself be made read-only:
//                                 EBUSY); what a program already holds open keeps being written
//   disk.writable(sub = '')       removes that mount: write access back
//   await disk.close()            ends the holder and removes the folders it made (after the programs in it)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** @typedef {Awaited<ReturnType<typeof smallDisk>>} SmallDisk */

const quote = (/** @type {string} */ text) => `'${text.replaceAll("'", "'\\''")}'`;

// As an ordinary user, mounting needs a user namespace in which the user is root.
const asRoot = process.getuid?.() === 0;
const namespaces = asRoot ? ['--mount'] : ['--user', '--map-root-user', '--mount'];

/** @type {string | false | undefined} */
let smallDiskRefusal;
/**
 * Why no small disk can be mounted here (a machine that allows no user namespace, a chroot for one), as the
 * native mount tests skip; false where one can.
 */
export function smallDiskSkip() {
  if (smallDiskRefusal === undefined) {
    const probe = spawnSync('unshare', [...namespaces, 'true'], { encoding: 'utf8' });
    smallDiskRefusal =
      probe.status === 0
        ? false
        : `this test needs to mount a file system: ${(probe.stderr || String(probe.error)).trim()}`;
  }
  return smallDiskRefusal;
}

// The holder waits on its standard input, so that it ends with the test's process whatever happens to it.
/** @param {{ size?: string | number, folder?: string }} [options] */
export async function smallDisk({ size = '4m', folder } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-disk-'));
  const mountPoint = folder ?? path.join(root, 'disk');
  fs.mkdirSync(mountPoint, { recursive: true });
  const holder = spawn(
    'unshare',
    [
      ...namespaces,
      '--propagation',
      'private',
      'sh',
      '-c',
      'mount -t tmpfs -o "size=$1,mode=0755" kerbelle-small-disk "$2" && echo mounted && read -r _',
      'sh',
      String(size),
      mountPoint,
    ],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let said = '';
  holder.stderr.setEncoding('utf8').on('data', (text) => (said += text));
  /** @type {Promise<void>} */
  const ended = new Promise((resolve) => holder.once('close', () => resolve()));
  const mounted = await new Promise((resolve) => {
    holder.stdout.setEncoding('utf8').on('data', (text) => text.includes('mounted') && resolve(true));
    holder.once('error', (e) => ((said += String(e)), resolve(false)));
    holder.once('exit', () => resolve(false));
  });
  if (!mounted) {
    fs.rmSync(root, { recursive: true, force: true });
    throw new Error(`cannot mount a small file system here: ${said.trim()}`);
  }
  // In the user namespace, only as the user it maps to root: it allows no change of groups.
  const enter = [
    'nsenter',
    '--target',
    String(holder.pid),
    ...(asRoot ? ['--mount'] : ['--user', '--mount', '--preserve-credentials']),
    '--',
  ];
  /** @param {string[]} command */
  const inside = (...command) => {
    const run = spawnSync(enter[0], [...enter.slice(1), ...command], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`cannot change the small disk: ${run.stderr.trim()}`);
  };
  /** @param {string[]} names */
  const file = (...names) => path.join(`/proc/${holder.pid}/root`, mountPoint, ...names);
  return {
    path: mountPoint,
    file,
    enter,
    /**
     * @param {string} launcher the script to write, which runs `program` in the namespace
     * @param {string} program
     */
    launcher(launcher, program) {
      const command = [...enter, program].map(quote).join(' ');
      fs.writeFileSync(launcher, `#!/bin/sh\nexec ${command} "$@"\n`, { mode: 0o755 });
      return launcher;
    },
    fill() {
      const fd = fs.openSync(file('filler'), 'a');
      const block = Buffer.alloc(64 * 1024);
      try {
        for (;;) fs.writeSync(fd, block);
      } catch (e) {
        if (/** @type {NodeJS.ErrnoException} */ (e).code !== 'ENOSPC') throw e;
      } finally {
        fs.closeSync(fd);
      }
    },
    readOnly(sub = '') {
      const folder = path.join(mountPoint, sub);
      inside('sh', '-c', 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"', 'sh', folder);
    },
    writable(sub = '') {
      inside('umount', path.join(mountPoint, sub));
    },
    async close() {
      holder.stdin.end();
      await ended;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
