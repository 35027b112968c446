// Database round trips while the update server stalls, next to the IPC
// floor, through the display-less bridge (printed, not a test).
//   cd ui && node bench/window/update-stall.mjs [calls]
// A local HTTPS server (certificate made here with openssl, trusted through
// the test build's KERBELLE_TEST_UPDATE_CA_FILE) holds every answer for 20 s.
// Three series of sequential calls: an unknown command (the floor: parse,
// dispatch, reject, reply), "SELECT 1" on a real SQLite file with the server
// idle, and the same while get_version and get_changelog wait on it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startUpdateServer } from '../../e2e/https-server.mjs';
import { startBridge } from './bridge.mjs';

const calls = Number(process.argv[2] ?? 3000);
const stallMs = 20000;
const home = mkdtempSync(path.join(tmpdir(), 'kerbelle-stall-'));

let held = 0;
const server = await startUpdateServer(home, (req, res) => {
  held++;
  setTimeout(() => res.end(req.url === '/version' ? '9.9.9' : '## 9.9.9\n* rien'), stallMs);
});

const bridge = startBridge({
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, 'config'),
  XDG_DATA_HOME: path.join(home, 'data'),
  ...server.env,
});
const call = bridge.call;

async function series(cmd, args) {
  for (let i = 0; i < 200; i++) await call(cmd, args);
  const gaps = [];
  for (let i = 0; i < calls; i++) {
    const t = process.hrtime.bigint();
    await call(cmd, args);
    gaps.push(Number(process.hrtime.bigint() - t) / 1000);
  }
  gaps.sort((a, b) => a - b);
  const at = (p) => gaps[Math.min(gaps.length - 1, Math.floor((gaps.length * p) / 100))];
  return { p50: at(50), p99: at(99), mean: gaps.reduce((a, b) => a + b, 0) / gaps.length };
}

try {
  const db = `sqlite:${path.join(home, 'data.sqlite')}`;
  const loaded = await call('plugin:sql|load', { db });
  if (!loaded.ok) throw new Error(`load: ${JSON.stringify(loaded.value)}`);
  const select = { db: loaded.value, query: 'SELECT 1', values: [] };

  const floor = await series('no_such_command', {});
  const idle = await series('plugin:sql|select', select);
  const started = Date.now();
  const checks = [call('get_version'), call('get_changelog')];
  while (held < 2) await new Promise((r) => setTimeout(r, 10));
  const stalled = await series('plugin:sql|select', select);
  const duringMs = Date.now() - started;
  const replies = await Promise.all(checks);

  const row = (name, s) =>
    `${name.padEnd(38)} p50 ${s.p50.toFixed(1).padStart(7)} µs  p99 ${s.p99.toFixed(1).padStart(7)} µs  ` +
    `mean ${s.mean.toFixed(1).padStart(7)} µs  (${(s.p50 / floor.p50).toFixed(2)}× floor p50)`;
  console.log(`${calls} sequential calls per series through kerbelle-bridge`);
  console.log(row('floor: unknown command', floor));
  console.log(row('SELECT 1, update server idle', idle));
  console.log(row('SELECT 1, both checks stalled', stalled));
  console.log(
    `stalled/idle p50 ${(stalled.p50 / idle.p50).toFixed(2)}×; the stalled series ran within ${duringMs} ms ` +
      `of the ${stallMs} ms stall; the checks then answered ${replies.map((r) => JSON.stringify(r.value)).join(', ')}`,
  );
} finally {
  await bridge.end();
  server.close();
  rmSync(home, { recursive: true, force: true });
}
