// The page's IPC round trip against the engine's floor, printed (not a test).
//   cd ui && xvfb-run -a node e2e/bench/ipc-roundtrip.mjs [calls] [--fetch]
// --fetch: the calls go as POSTs to ipc://localhost/ (the transport of builds before the script-message
// bridge: run it with KERBELLE_EXE naming such a build, next to a run of the current one).
// The program runs with KERBELLE_BENCH_SCHEME=1, which registers the scheme
// "bench" (for benchmarks only): bench://localhost/floor is answered at once
// with a constant, and bench://localhost/arrivals hands out the host's arrival
// times of the requests. The page's own clock ticks in whole milliseconds, so
// each round trip is taken as the interval between the host's arrivals of two
// back-to-back calls of one page loop (microseconds).
import { launchApp } from '../harness.mjs';

const calls = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 10000);
const viaFetch = process.argv.includes('--fetch');

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

function summary(arrivals) {
  const gaps = arrivals.slice(1).map((t, i) => t - arrivals[i]);
  gaps.sort((a, b) => a - b);
  return {
    p50: percentile(gaps, 50),
    p99: percentile(gaps, 99),
    mean: gaps.reduce((a, b) => a + b, 0) / gaps.length,
  };
}

const app = await launchApp({ env: { KERBELLE_BENCH_SCHEME: '1' } });
try {
  const runs = await app.evaluate(
    async (calls, viaFetch) => {
      const post = (url) =>
        fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then(
          (r) => r.text(),
        );
      const series = async (once, key) => {
        for (let i = 0; i < 200; i++) await once();
        await post('bench://localhost/arrivals');
        const start = performance.now();
        for (let i = 0; i < calls; i++) await once();
        const pageMs = performance.now() - start;
        return { pageMs, arrivals: JSON.parse(await post('bench://localhost/arrivals'))[key] };
      };
      const handlers = window.webkit?.messageHandlers ?? {};
      const version = { cmd: 'plugin:app|version', body: '{}' };
      const ipc = await series(
        viaFetch
          ? () => post(`ipc://localhost/${encodeURIComponent('plugin:app|version')}`)
          : () => handlers.kerbelle.postMessage(version),
        'ipc',
      );
      const floor = await series(() => post('bench://localhost/floor'), 'floor');
      const messageFloor = handlers.benchFloor
        ? await series(() => handlers.benchFloor.postMessage('{}'), 'messageFloor')
        : null;
      return { ipc, floor, messageFloor };
    },
    calls,
    viaFetch,
  );
  const ipc = summary(runs.ipc.arrivals);
  const floor = summary(runs.floor.arrivals);
  const messageFloor = runs.messageFloor && summary(runs.messageFloor.arrivals);
  const line = (name, s, pageMs) =>
    `${name.padEnd(34)} p50 ${s.p50.toFixed(0).padStart(5)} µs   p99 ${s.p99.toFixed(0).padStart(5)} µs   ` +
    `mean ${s.mean.toFixed(0).padStart(5)} µs   (page clock: ${((pageMs * 1000) / calls).toFixed(0)} µs a call)`;
  console.log(`${calls} sequential calls from the page of the real window`);
  const transport = viaFetch ? 'custom-scheme POST' : 'script message';
  console.log(line(`IPC plugin:app|version (${transport})`, ipc, runs.ipc.pageMs));
  console.log(line('floor (custom scheme, constant)', floor, runs.floor.pageMs));
  if (messageFloor)
    console.log(line('floor (script message, null reply)', messageFloor, runs.messageFloor.pageMs));
  const fastest = messageFloor && messageFloor.p50 < floor.p50 ? messageFloor : floor;
  console.log(
    `ratio IPC / fastest floor          p50 ${(ipc.p50 / fastest.p50).toFixed(2)}   p99 ${(ipc.p99 / fastest.p99).toFixed(2)}`,
  );
} finally {
  await app.close();
}
