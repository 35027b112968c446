// The page's IPC round trip against the engine's floor, printed (not a test).
//   cd ui && xvfb-run -a node bench/window/ipc-roundtrip.mjs [calls a block] [--blocks=N] [--steps] [--launches=N]
// --steps: also the text floor's halves (the call read, answered with null; not read, answered with text)
// and the bridge's handler rebuilt one step at a time (benchStep1…5, ipc_messages.cpp).
// With KERBELLE_REFERENCE_EXE naming another build's executable, this build (KERBELLE_EXE, or the harness's
// default) and that one on alternate launches (--launches=N pairs, default 4), each launch's interleaved
// figures taken against its own messageFloor, then the two builds' ratios side by side.
// The program runs with KERBELLE_BENCH_SCHEME=1, which registers the scheme
// "bench" (for benchmarks only): bench://localhost/floor is answered at once
// with a constant; the script message handlers benchFloor (answered with null)
// and benchTextFloor (the call read as the bridge reads it, answered with a
// constant reply text) are the floors; bench://localhost/arrivals hands out the host's arrival
// times of the requests. The page's own clock ticks in whole milliseconds, so
// each round trip is taken as the interval between the host's arrivals of two
// back-to-back calls of one page loop (microseconds).
// Two layouts, both printed: blocks of `calls` calls of one kind, and the kinds interleaved in runs of
// RUN calls (their order shuffled each cycle, so that each kind follows every other as often: a kind
// that always came after the same one, in a rotation, carried that one's after-effects), so that a slow spell of a loaded machine falls on every kind alike
// within a few milliseconds; there each round trip counted is between two calls of the same run, and the
// percentiles are taken over every such round trip of the run (pooled), the spread over ten stretches.
import { execSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { launchApp } from '../../e2e/harness.mjs';

// --json (one launch's interleaved figures as JSON) is how the reference comparison runs each launch.
const usage =
  'usage: xvfb-run -a node bench/window/ipc-roundtrip.mjs [calls a block] [--blocks=N] [--steps] [--launches=N]';
const unknown = process.argv
  .slice(2)
  .filter((a) => !/^(\d+|--blocks=\d+|--launches=\d+|--steps|--json)$/.test(a));
if (unknown.length) {
  const help = unknown.every((a) => a === '--help' || a === '-h');
  (help ? console.log : console.error)(help ? usage : `unknown argument ${unknown.join(' ')}\n${usage}`);
  process.exit(help ? 0 : 2);
}
const calls = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 1000);
const blocks = Number(process.argv.find((a) => /^--blocks=\d+$/.test(a))?.slice(9) ?? 10);
const steps = process.argv.includes('--steps');
const launches = Number(process.argv.find((a) => /^--launches=\d+$/.test(a))?.slice(11) ?? 4);
const asJson = process.argv.includes('--json');
const reference = process.env.KERBELLE_REFERENCE_EXE;
const RUN = 4;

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

// The interleaved calls' round trips by kind, in the order made: the host's arrivals of every kind merged by
// time; a round trip is counted only when the next arrival is of the same kind (inside one run of calls).
function interleavedGaps(takes) {
  const gaps = {};
  for (const take of takes) {
    const sequence = Object.entries(take)
      .flatMap(([name, times]) => times.map((t) => [t, name]))
      .sort((a, b) => a[0] - b[0]);
    for (let i = 0; i + 1 < sequence.length; i++) {
      const [t, name] = sequence[i];
      if (sequence[i + 1][1] === name) (gaps[name] ??= []).push(sequence[i + 1][0] - t);
    }
  }
  return gaps;
}

function pooled(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p99: percentile(sorted, 99) };
}

function printInterleaved(takes, floorName) {
  const gaps = interleavedGaps(takes);
  // Ten stretches in the order made, each kind's stretch against the floor's same stretch.
  const stretches = (list) =>
    Array.from({ length: 10 }, (_, i) =>
      pooled(list.slice((i * list.length) / 10, ((i + 1) * list.length) / 10)),
    );
  const floor = gaps[floorName];
  console.log(
    `interleaved: runs of ${RUN} calls of each kind in turn, ${floor.length} round trips of each kind counted`,
  );
  for (const [name, list] of Object.entries(gaps)) {
    const all = pooled(list);
    const base = pooled(floor);
    const parts = stretches(list);
    const baseParts = stretches(floor);
    const r = (key) => parts.map((s, i) => s[key] / baseParts[i][key]);
    console.log(
      `${name.padEnd(14)} p50 ${String(all.p50).padStart(5)} µs  p99 ${String(all.p99).padStart(6)} µs` +
        `   / ${floorName}: p50 ${(all.p50 / base.p50).toFixed(2)} (${spread(r('p50'))})` +
        `  p99 ${(all.p99 / base.p99).toFixed(2)} (${spread(r('p99'))})`,
    );
  }
}

async function measure() {
  const app = await launchApp({ env: { KERBELLE_BENCH_SCHEME: '1' } });
  try {
    // Blocks of `calls` calls of each kind, the kinds taking turns (their order rotating from block to block),
    // so that a slow spell of the machine falls on all of them alike.
    const {
      out: runs,
      interleaved,
      stays,
    } = await app.evaluate(
      async (calls, blocks, run, steps) => {
        const post = (url) =>
          fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then(
            (r) => r.text(),
          );
        const handlers = window.webkit.messageHandlers;
        const version = 'jplugin:app|version\0{}';
        const kinds = {
          ipc: () => handlers.kerbelle.postMessage(version),
          floor: () => post('bench://localhost/floor'),
        };
        if (handlers.benchFloor) kinds.messageFloor = () => handlers.benchFloor.postMessage('{}');
        if (handlers.benchTextFloor) kinds.textFloor = () => handlers.benchTextFloor.postMessage(version);
        if (steps && handlers.benchReadNull) {
          kinds.readNull = () => handlers.benchReadNull.postMessage(version);
          kinds.textOnly = () => handlers.benchTextOnly.postMessage(version);
        }
        for (let level = 1; steps && handlers[`benchStep${level}`]; level++) {
          const handler = handlers[`benchStep${level}`];
          kinds[`step${level}`] = () => handler.postMessage(version);
        }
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
        // Interleaved: as many calls of each kind as the blocks made, in runs of `run`.
        const cycles = Math.floor((calls * blocks) / run);
        await post('bench://localhost/arrivals');
        const interleaved = [];
        // A fixed seed, so that runs are alike.
        let seed = 0x2545f491;
        const random = () => {
          seed ^= seed << 13;
          seed ^= seed >>> 17;
          seed ^= seed << 5;
          return (seed >>> 0) / 2 ** 32;
        };
        const order = [...names];
        for (let c = 0; c < cycles; c++) {
          for (let i = order.length - 1; i > 0; i--) {
            const j = Math.floor(random() * (i + 1));
            [order[i], order[j]] = [order[j], order[i]];
          }
          for (let k = 0; k < names.length; k++) {
            const name = order[k];
            for (let i = 0; i < run; i++) await kinds[name]();
          }
          // Taken every so often, so that the host's list stays short.
          if (c % 500 === 499 || c === cycles - 1) {
            interleaved.push(JSON.parse(await post('bench://localhost/arrivals')));
          }
        }
        // Builds before the handlers' times answer null here.
        const stays = JSON.parse(await post('bench://localhost/stays')) ?? {};
        return { out, interleaved, stays };
      },
      calls,
      blocks,
      RUN,
      steps,
    );
    return { runs, interleaved, stays };
  } finally {
    await app.close();
  }
}

function print({ runs, interleaved, stays }) {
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
  console.log(
    `${blocks} alternating blocks of ${calls} sequential calls each, from the page of the real window`,
  );
  console.log(line('IPC plugin:app|version (script message)', per.ipc));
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
  for (const name of Object.keys(per).filter((n) => /^(step|readNull|textOnly)/.test(n)))
    ratioLine(`${name} / ${floorName}`, per[name]);
  printInterleaved(interleaved, floorName);
  // The host's own share: each handler's time from arrival to return (the floor scheme's is not taken).
  const inHost = Object.entries(stays)
    .filter(([, list]) => list.length)
    .map(([name, list]) => `${name} ${(median(list) / 1000).toFixed(1)}`);
  if (inHost.length) console.log(`in the host's handler, arrival to return, median µs: ${inHost.join(', ')}`);
}

// One launch's interleaved figures, each kind against messageFloor.
function launchFigures({ interleaved }) {
  const gaps = interleavedGaps(interleaved);
  const base = pooled(gaps.messageFloor);
  return Object.fromEntries(
    Object.entries(gaps).map(([name, list]) => {
      const all = pooled(list);
      return [name, { ...all, p50Ratio: all.p50 / base.p50, p99Ratio: all.p99 / base.p99 }];
    }),
  );
}

const load = () => execSync('uptime').toString().trim();
if (asJson) {
  console.log(JSON.stringify(launchFigures(await measure())));
} else if (reference) {
  const self = fileURLToPath(import.meta.url);
  const builds = { 'this build': process.env.KERBELLE_EXE, reference };
  const results = { 'this build': [], reference: [] };
  const args = [String(calls), `--blocks=${blocks}`, '--json'];
  console.log(`load before: ${load()}`);
  for (let l = 0; l < launches; l++)
    for (const [label, exe] of Object.entries(builds)) {
      const child = spawnSync(process.execPath, [self, ...args], {
        env: { ...process.env, KERBELLE_REFERENCE_EXE: '', ...(exe ? { KERBELLE_EXE: exe } : {}) },
        encoding: 'utf8',
        maxBuffer: 1 << 26,
      });
      if (child.status !== 0) throw new Error(`the ${label} run failed: ${child.stderr}`);
      results[label].push(JSON.parse(child.stdout.trim().split('\n').at(-1)));
    }
  console.log(`load after: ${load()}`);
  console.log(
    `${launches} launches of each build in turn, interleaved figures, each against its launch's messageFloor`,
  );
  const figure = (list, name, key) => list.map((r) => r[name][key]);
  const show = (values, digits) =>
    `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
  for (const [label, list] of Object.entries(results))
    for (const name of ['ipc', 'messageFloor', 'textFloor'])
      console.log(
        `${label.padEnd(11)} ${name.padEnd(13)} p50 ${show(figure(list, name, 'p50'), 0)} µs` +
          `  p99 ${show(figure(list, name, 'p99'), 0)} µs` +
          (name === 'messageFloor'
            ? ''
            : `  / messageFloor p50 ${show(figure(list, name, 'p50Ratio'), 2)}` +
              `  p99 ${show(figure(list, name, 'p99Ratio'), 2)}`),
      );
  const over = (key) => results['this build'].map((r, l) => r.ipc[key] / results.reference[l].ipc[key]);
  console.log(
    `ipc, this build over the reference launched next to it: p50 ${show(over('p50Ratio'), 2)}` +
      `  p99 ${show(over('p99Ratio'), 2)} (each against its own floor)`,
  );
} else {
  console.log(`load: ${load()}`);
  print(await measure());
  console.log(`load: ${load()}`);
}
