// The page's IPC round trip against the engine's floor, printed (not a test).
//   cd ui && xvfb-run -a node bench/window/ipc-roundtrip.mjs [calls a block] [--blocks=N] [--fetch]
// --fetch: the calls go as POSTs to ipc://localhost/ (the transport of builds before the script-message
// bridge: run it with KERBELLE_EXE naming such a build, next to a run of the current one).
// The program runs with KERBELLE_BENCH_SCHEME=1, which registers the scheme
// "bench" (for benchmarks only): bench://localhost/floor is answered at once
// with a constant; the script message handlers benchFloor (answered with null)
// and benchTextFloor (the call read as the bridge reads it, answered with a
// constant reply text) are the floors; bench://localhost/arrivals hands out the host's arrival
// times of the requests. The page's own clock ticks in whole milliseconds, so
// each round trip is taken as the interval between the host's arrivals of two
// back-to-back calls of one page loop (microseconds).
import { launchApp } from '../../e2e/harness.mjs';

const calls = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 1000);
const blocks = Number(process.argv.find((a) => /^--blocks=\d+$/.test(a))?.slice(9) ?? 10);
const viaFetch = process.argv.includes('--fetch');

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

function summary(arrivals) {
  const gaps = arrivals.slice(1).map((t, i) => t - arrivals[i]);
  gaps.sort((a, b) => a - b);
  return { p50: percentile(gaps, 50), p99: percentile(gaps, 99) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}`;

const app = await launchApp({ env: { KERBELLE_BENCH_SCHEME: '1' } });
try {
  // Blocks of `calls` calls of each kind, the kinds taking turns (their order rotating from block to block),
  // so that a slow spell of the machine falls on all of them alike.
  const runs = await app.evaluate(
    async (calls, blocks, viaFetch) => {
      const post = (url) =>
        fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then(
          (r) => r.text(),
        );
      const handlers = window.webkit?.messageHandlers ?? {};
      const version = 'jplugin:app|version\0{}';
      const kinds = {
        ipc: viaFetch
          ? () => post(`ipc://localhost/${encodeURIComponent('plugin:app|version')}`)
          : () => handlers.kerbelle.postMessage(version),
        floor: () => post('bench://localhost/floor'),
      };
      if (handlers.benchFloor) kinds.messageFloor = () => handlers.benchFloor.postMessage('{}');
      if (handlers.benchTextFloor && !viaFetch)
        kinds.textFloor = () => handlers.benchTextFloor.postMessage(version);
      const names = Object.keys(kinds);
      for (const name of names) for (let i = 0; i < 200; i++) await kinds[name]();
      const out = Object.fromEntries(names.map((n) => [n, []]));
      for (let b = 0; b < blocks; b++) {
        for (let k = 0; k < names.length; k++) {
          const name = names[(b + k) % names.length];
          await post('bench://localhost/arrivals');
          for (let i = 0; i < calls; i++) await kinds[name]();
          out[name].push(JSON.parse(await post('bench://localhost/arrivals'))[name]);
        }
      }
      return out;
    },
    calls,
    blocks,
    viaFetch,
  );
  const per = Object.fromEntries(Object.entries(runs).map(([name, list]) => [name, list.map(summary)]));
  const floorName = per.messageFloor ? 'messageFloor' : 'floor';
  const line = (label, list) => {
    const p50 = list.map((s) => s.p50);
    const p99 = list.map((s) => s.p99);
    return (
      `${label.padEnd(34)} p50 median ${String(median(p50)).padStart(5)} µs (${Math.min(...p50)}–${Math.max(...p50)})` +
      `   p99 median ${String(median(p99)).padStart(5)} µs (${Math.min(...p99)}–${Math.max(...p99)})`
    );
  };
  const transport = viaFetch ? 'custom-scheme POST' : 'script message';
  console.log(
    `${blocks} alternating blocks of ${calls} sequential calls each, from the page of the real window`,
  );
  console.log(line(`IPC plugin:app|version (${transport})`, per.ipc));
  console.log(line('floor (custom scheme, constant)', per.floor));
  if (per.messageFloor) console.log(line('floor (script message, null reply)', per.messageFloor));
  if (per.textFloor) console.log(line("the bridge's read and reply, no shell", per.textFloor));
  // Each block's ratio to the floor's block of the same round.
  const ratioLine = (label, series) => {
    const ratios = (key) => series.map((s, b) => s[key] / per[floorName][b][key]);
    console.log(
      `ratio ${label.padEnd(28)} p50 ${median(ratios('p50')).toFixed(2)} (${spread(ratios('p50'))})` +
        `   p99 ${median(ratios('p99')).toFixed(2)} (${spread(ratios('p99'))})`,
    );
  };
  ratioLine(`IPC / ${floorName}`, per.ipc);
  // Where the difference goes: the message's reading and the reply text, or the shell.
  if (per.textFloor) ratioLine(`read and reply / ${floorName}`, per.textFloor);
} finally {
  await app.close();
}
