// The page's IPC round trip against the engine's floor, printed (not a test).
//   cd ui && xvfb-run -a node e2e/bench/ipc-roundtrip.mjs [calls]
// The program runs with KERBELLE_BENCH_SCHEME=1, which registers the scheme
// "bench" (for benchmarks only): bench://localhost/floor is answered at once
// with a constant, and bench://localhost/arrivals hands out the host's arrival
// times of the requests. The page's own clock ticks in whole milliseconds, so
// each round trip is taken as the interval between the host's arrivals of two
// back-to-back calls of one page loop (microseconds).
import { launchApp } from '../harness.mjs';

const calls = Number(process.argv[2] ?? 10000);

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
  const runs = await app.evaluate(async (calls) => {
    const post = (url) =>
      fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then((r) =>
        r.text(),
      );
    const series = async (url, key) => {
      for (let i = 0; i < 200; i++) await post(url);
      await post('bench://localhost/arrivals');
      const start = performance.now();
      for (let i = 0; i < calls; i++) await post(url);
      const pageMs = performance.now() - start;
      return { pageMs, arrivals: JSON.parse(await post('bench://localhost/arrivals'))[key] };
    };
    const ipc = await series(`ipc://localhost/${encodeURIComponent('plugin:app|version')}`, 'ipc');
    const floor = await series('bench://localhost/floor', 'floor');
    return { ipc, floor };
  }, calls);
  const ipc = summary(runs.ipc.arrivals);
  const floor = summary(runs.floor.arrivals);
  const line = (name, s, pageMs) =>
    `${name.padEnd(34)} p50 ${s.p50.toFixed(0).padStart(5)} µs   p99 ${s.p99.toFixed(0).padStart(5)} µs   ` +
    `mean ${s.mean.toFixed(0).padStart(5)} µs   (page clock: ${((pageMs * 1000) / calls).toFixed(0)} µs a call)`;
  console.log(`${calls} sequential calls from the page of the real window`);
  console.log(line('IPC plugin:app|version', ipc, runs.ipc.pageMs));
  console.log(line('floor (custom scheme, constant)', floor, runs.floor.pageMs));
  console.log(
    `ratio IPC / floor                  p50 ${(ipc.p50 / floor.p50).toFixed(2)}   p99 ${(ipc.p99 / floor.p99).toFixed(2)}`,
  );
} finally {
  await app.close();
}
