// A small file system that the program sees, for tests of a full disk and of a read-only folder.
//
// API
//   const disk = await smallDisk({ size })
//       Mounts a tmpfs of `size` bytes (default 4 MiB) in a mount namespace of its own (inside a user
//       namespace of its own too when not root), which a sleeping process holds. Rejects with the reason
//       when mounting is not permitted here.
//   disk.path                  the mount point, as the program sees it (on the machine it is an empty folder)
//   disk.env                   for launchApp({ env }): WebKitWebDriver, hence the program, runs in the
//                              namespace; merge the test's own variables into it
//   disk.file(...parts)        the path under which the test reads and writes `disk.path`/parts
//   disk.fill()                fills the file system up (a file "filler" at its root); no page is left
//   disk.readOnly(sub = '')    makes `disk.path`/sub read-only for every new file operation (a read-only
//                              bind mount over it; files already open stay writable, as SQLite's are)
//   disk.writable(sub = '')    undoes readOnly
//   await disk.close()         ends the namespace's holder and removes the folders (after app.close())
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function driverPath() {
  for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(folder, 'WebKitWebDriver');
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('WebKitWebDriver is not on PATH');
}

export async function smallDisk({ size = 4 * 1024 * 1024 } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-disk-'));
  const mountPoint = path.join(root, 'disk');
  const bin = path.join(root, 'bin');
  fs.mkdirSync(mountPoint);
  fs.mkdirSync(bin);
  // As an ordinary user, mounting needs a user namespace in which the user is root.
  const asRoot = process.getuid() === 0;
  const namespaces = asRoot ? ['--mount'] : ['--user', '--map-root-user', '--mount'];
  const holder = spawn(
    'unshare',
    [
      ...namespaces,
      '--propagation',
      'private',
      'sh',
      '-c',
      'mount -t tmpfs -o "size=$1" kerbelle-small-disk "$2" && echo mounted && exec sleep infinity',
      'sh',
      String(size),
      mountPoint,
    ],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let said = '';
  holder.stderr.setEncoding('utf8').on('data', (text) => (said += text));
  const mounted = await new Promise((resolve) => {
    holder.stdout.setEncoding('utf8').on('data', (text) => text.includes('mounted') && resolve(true));
    holder.once('exit', () => resolve(false));
  });
  if (!mounted) {
    fs.rmSync(root, { recursive: true, force: true });
    throw new Error(`cannot mount a small file system here: ${said.trim()}`);
  }
  const enter = [
    '--target',
    String(holder.pid),
    ...(asRoot ? ['--mount'] : ['--user', '--mount', '--preserve-credentials']),
  ];
  const wrapper = path.join(bin, 'WebKitWebDriver');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec nsenter ${enter.join(' ')} -- ${driverPath()} "$@"\n`, {
    mode: 0o755,
  });
  const inside = (...command) => {
    const run = spawnSync('nsenter', [...enter, '--', ...command], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`${command.join(' ')}: ${run.stderr.trim()}`);
  };
  const file = (...parts) => path.join(`/proc/${holder.pid}/root`, mountPoint, ...parts);

  return {
    path: mountPoint,
    env: { PATH: `${bin}${path.delimiter}${process.env.PATH ?? ''}` },
    file,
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
      inside('mount', '--bind', '-o', 'ro', folder, folder);
    },
    writable(sub = '') {
      inside('umount', path.join(mountPoint, sub));
    },
    async close() {
      if (holder.exitCode === null && holder.signalCode === null) {
        const gone = new Promise((resolve) => holder.once('exit', resolve));
        holder.kill('SIGKILL');
        await gone;
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
