// Time of a data-folder move through kerbelle-bridge, next to the IPC floor (printed, not a test).
//   cd ui && node bench/window/move-data.mjs [pictures] [bytes per picture]
// The pictures are sparse files of the given size (2000 × 1 MiB by default: 2 GiB as the folder counts
// them), on the same file system as the target, so the move is renames only.
import { mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { identifier } from '../../e2e/harness.mjs';
import { startBridge } from './bridge.mjs';

const count = Number(process.argv[2] ?? 2000);
const size = Number(process.argv[3] ?? 1024 * 1024);
const home = mkdtempSync(path.join(tmpdir(), 'kerbelle-move-bench-'));
const source = path.join(home, 'source');
const target = path.join(home, 'target');
mkdirSync(path.join(source, 'pictures'), { recursive: true });
mkdirSync(target);
writeFileSync(path.join(source, 'data.sqlite'), '');
writeFileSync(path.join(source, 'settings.json'), '{}');
for (let i = 0; i < count; i++) {
  const file = path.join(source, 'pictures', `${String(i).padStart(6, '0')}.jpg`);
  writeFileSync(file, '');
  truncateSync(file, size);
}

const bridge = startBridge({ HOME: home, XDG_CONFIG_HOME: path.join(home, 'config') });
const timed = async (cmd, args) => {
  const t = process.hrtime.bigint();
  const reply = await bridge.call(cmd, args);
  return { reply, ms: Number(process.hrtime.bigint() - t) / 1e6 };
};

// As the page does once a move has answered: config.json names the new folder. Otherwise the next move
// first settles the one before by bringing its data back.
const configFile = path.join(home, 'config', identifier, 'config.json');
const named = (folder) => {
  mkdirSync(path.dirname(configFile), { recursive: true });
  writeFileSync(configFile, JSON.stringify({ dataPath: folder }));
};

try {
  named(source);
  const floors = [];
  for (let i = 0; i < 200; i++) floors.push((await timed('no_such_command')).ms);
  floors.sort((a, b) => a - b);
  const floor = floors[100];
  const there = await timed('move_data', { srcFolder: source, targetFolder: target });
  if (there.reply.ok) named(target);
  const back = await timed('move_data', { srcFolder: target, targetFolder: source });
  if (!there.reply.ok || !back.reply.ok) throw new Error(JSON.stringify([there.reply, back.reply]));
  const gib = (count * size) / 2 ** 30;
  console.log(`${count} pictures, ${gib.toFixed(2)} GiB, same file system`);
  console.log(`IPC floor (unknown command, median of 200): ${floor.toFixed(3)} ms`);
  for (const [name, r] of /** @type {[string, typeof there][]} */ ([
    ['move there', there],
    ['move back', back],
  ]))
    console.log(`${name.padEnd(11)} ${r.ms.toFixed(3)} ms  (${(r.ms / floor).toFixed(1)}× floor)`);
} finally {
  await bridge.end();
  rmSync(home, { recursive: true, force: true });
}
