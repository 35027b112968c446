// Where the classroom chart's time goes, click → drawn, on the two folders of growth-folder.mjs, printed (not
// a test). The program starts on a fresh copy of each folder in turn and opens the classroom page; each round
// presses "Statistiques de la classe", waits until the chart's animation has ended, then closes it again. The
// page's clock, from the press: the chart's canvas in the page (the components mounted, Chart.js built), the
// query sent and answered (the bridge round trip), the data given to the chart, the frame that shows it and
// the start of the next one, once it is painted ("drawn", the figure the goal names), and the last of the
// chart's draws (the animation's end). Beside them: how many times Chart.js drew the canvas and the time
// spent inside those draws, the longest gap between two frames and between two of the page's tasks (work
// that held the page, the engine's painting included), and the canvas's size at its first and last draw.
// References from the same run: the close press to its next frame; the chart's query sent alone from the
// page; a card like the chart's with a blank canvas of its size put in the page → painted, with and without
// the card's shadow (what the engine's painting alone costs).
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/classroom-chart.mjs <folders> [launches] [rounds]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchApp, waitFor } from '../../e2e/harness.mjs';
import { quietEnv } from '../../e2e/pupil-screens.mjs';
import { startupDone } from '../../e2e/screens.mjs';
import { cell as figureCell, ratio, stats } from './figures.mjs';
import { makeGrowthFolders, PUPILS } from './growth-folder.mjs';

const folders = path.resolve(process.argv[2] ?? path.join(os.tmpdir(), 'kerbelle-growth'));
const launches = Number(process.argv[3] ?? 2);
const rounds = Number(process.argv[4] ?? 6);
const GOAL_MS = 200;
if (!fs.existsSync(path.join(folders, 'large'))) await makeGrowthFolders(folders);

async function start(folder) {
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-chart-run-'));
  fs.cpSync(path.join(folders, folder), config, { recursive: true });
  const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: config } });
  await startupDone(app);
  await waitFor(
    () => app.evaluate(async (n) => document.querySelectorAll('.q-drawer .q-item').length >= n, PUPILS),
    { timeout: 60000, interval: 20, what: 'the pupil list' },
  );
  await waitFor(() => app.evaluate(async () => document.querySelector('.classroom-stats .q-btn') !== null), {
    timeout: 60000,
    what: "the classroom page's button",
  });
  return { app, config };
}

// One press, timed in the page. Chart.js clears the whole canvas at the start of each draw and restores the
// context last, so wrapped clearRect and restore on that canvas mark each draw's start and end.
const press = (app) =>
  app.evaluate(async () => {
    const t = {};
    const frames = [];
    const draws = [];
    const sizes = [];
    const requests = [];
    const handler = window.webkit.messageHandlers.kerbelle;
    const post = handler.postMessage;
    handler.postMessage = function (...args) {
      // The bridge's message: a kind character, the command, a NUL, the body.
      const cmd = args[0].slice(1, args[0].indexOf('\0'));
      const r = { sent: performance.now() - t.start, cmd, message: args[0] };
      requests.push(r);
      const reply = post.apply(this, args);
      reply.then(
        () => (r.answered = performance.now() - t.start),
        () => (r.answered = performance.now() - t.start),
      );
      return reply;
    };
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    const save = CanvasRenderingContext2D.prototype.restore;
    /** @type {number | null} */
    let open = null;
    // A draw ends with the last restore before the next draw's clearRect.
    let lastRestore = 0;
    CanvasRenderingContext2D.prototype.clearRect = function (x, y, w, h) {
      if (this.canvas.closest?.('.classroom-stats')) {
        if (open !== null) draws.push({ at: open, ms: lastRestore - open });
        open = performance.now() - t.start;
        sizes.push(`${this.canvas.width}×${this.canvas.height}`);
      }
      return clear.call(this, x, y, w, h);
    };
    CanvasRenderingContext2D.prototype.restore = function () {
      if (this.canvas.closest?.('.classroom-stats')) lastRestore = performance.now() - t.start;
      return save.call(this);
    };
    const charts = (window.__kerbelleCharts ??= {});
    delete charts.progressByDomainByMonthData;
    const watched = new Proxy(charts, {
      set(target, key, value) {
        if (key === 'progressByDomainByMonthData') t.data ??= performance.now() - t.start;
        return Reflect.set(target, key, value);
      },
    });
    window.__kerbelleCharts = watched;
    const mounted = new MutationObserver(() => {
      if (document.querySelector('.classroom-stats canvas')) t.mounted ??= performance.now() - t.start;
    });
    mounted.observe(document.querySelector('.classroom-stats'), { childList: true, subtree: true });
    // A task every millisecond or so: its longest gap is the longest the page's own thread was held.
    let ticking = true;
    let lastTick = performance.now();
    let taskGap = 0;
    let taskGapAt = 0;
    const tick = () => {
      const now = performance.now();
      if (now - lastTick > taskGap) [taskGap, taskGapAt] = [now - lastTick, lastTick - t.start];
      lastTick = now;
      if (ticking) setTimeout(tick, 0);
    };
    try {
      t.start = performance.now();
      lastTick = t.start;
      tick();
      document.querySelector('.classroom-stats .q-btn').click();
      t.clickReturned = performance.now() - t.start;
      // Frames until the data's first frame, then until Chart.js has not drawn for 30 frames (animation over).
      let quiet = 0;
      let drawsSeen = 0;
      while (quiet < 30 && performance.now() - t.start < 20000) {
        const at = await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
        frames.push(at - t.start);
        // The frame after the data's first frame begins once that one is painted.
        if (t.dataFrame !== undefined && t.drawn === undefined) t.drawn = at - t.start;
        if (t.data !== undefined && t.dataFrame === undefined) t.dataFrame = at - t.start;
        if (t.drawn !== undefined) quiet = drawsSeen === sizes.length ? quiet + 1 : 0;
        drawsSeen = sizes.length;
      }
      ticking = false;
      if (open !== null) draws.push({ at: open, ms: lastRestore - open });
      let gap = 0;
      for (let i = 1; i < frames.length; ++i) gap = Math.max(gap, frames[i] - frames[i - 1]);
      const query = requests.find((r) => r.cmd === 'plugin:sql|select');
      return {
        mounted: t.mounted,
        querySent: query?.sent,
        queryAnswered: query?.answered,
        data: t.data,
        dataFrame: t.dataFrame,
        drawn: t.drawn,
        lastDraw: draws.length ? draws[draws.length - 1].at + draws[draws.length - 1].ms : null,
        draws: draws.length,
        drawMs: draws.reduce((s, d) => s + d.ms, 0),
        firstDrawMs: draws[0]?.ms ?? null,
        firstDrawAt: draws[0]?.at ?? null,
        gap,
        taskGap,
        taskGapAt,
        drawsBeforeData: draws.filter((d) => d.at < t.data).length,
        sizes: [sizes[0], sizes[sizes.length - 1]],
        requests: requests.map((r) => r.cmd),
        query: query?.message,
      };
    } finally {
      mounted.disconnect();
      window.__kerbelleCharts = charts;
      handler.postMessage = post;
      CanvasRenderingContext2D.prototype.clearRect = clear;
      CanvasRenderingContext2D.prototype.restore = save;
    }
  });

// The engine's floor: a card like the chart's (its classes, so its shadow) holding a blank canvas of the
// chart's size, put in the page and timed to the frame after the one that shows it; and the same card
// without its shadow.
const floor = (app, size, shadow) =>
  app.evaluate(
    async (size, shadow) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      await frame();
      const card = document.createElement('div');
      card.className = 'q-card section-card';
      if (!shadow) card.style.boxShadow = 'none';
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = size.split('×').map(Number);
      canvas.style.cssText = `display: block; width: ${canvas.width}px; height: ${canvas.height}px`;
      card.appendChild(canvas);
      const start = performance.now();
      document.querySelector('.classroom-stats > div').appendChild(card);
      await frame();
      await frame();
      const ms = performance.now() - start;
      card.remove();
      await frame();
      return ms;
    },
    size,
    shadow,
  );

// The reference: the close press, timed to its next frame.
const close = (app) =>
  app.evaluate(async () => {
    const start = performance.now();
    document.querySelector('.classroom-stats .q-btn').click();
    while (document.querySelector('.classroom-stats canvas') !== null)
      await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  });

// The chart's own query sent again from the page, alone: the bridge round trip with nothing else going on.
const replay = (app, message) =>
  app.evaluate(async (message) => {
    const start = performance.now();
    await window.webkit.messageHandlers.kerbelle.postMessage(message);
    return performance.now() - start;
  }, message);

const runs = { small: [], large: [] };
const alone = { small: [], large: [] };
const cards = { small: [], large: [] };
const bareCards = { small: [], large: [] };
const closes = { small: [], large: [] };
const firsts = { small: [], large: [] };
for (let launch = 0; launch < launches; ++launch) {
  for (const folder of ['small', 'large']) {
    const { app, config } = await start(folder);
    try {
      for (let r = 0; r < rounds; ++r) {
        const one = await press(app);
        (r === 0 ? firsts : runs)[folder].push(one);
        closes[folder].push(await close(app));
      }
      const { query } = runs[folder][runs[folder].length - 1];
      for (let r = 0; r < rounds; ++r) alone[folder].push(await replay(app, query));
      const size = runs[folder][runs[folder].length - 1].sizes[1];
      for (let r = 0; r < rounds; ++r) {
        cards[folder].push(await floor(app, size, true));
        bareCards[folder].push(await floor(app, size, false));
      }
    } finally {
      await app.close();
      fs.rmSync(config, { recursive: true, force: true });
    }
  }
}

const cell = (values) => figureCell(values, { digits: 1, width: 26 });
const rows = [
  ['canvas in the page (mounted)', 'mounted'],
  ['query sent', 'querySent'],
  ['query answered', 'queryAnswered'],
  ['data given to the chart', 'data'],
  ['first frame after the data begins', 'dataFrame'],
  ['that frame painted (drawn)', 'drawn'],
  ['last draw (animation over)', 'lastDraw'],
  ['Chart.js draws', 'draws'],
  ['time inside the draws', 'drawMs'],
  ['first draw at', 'firstDrawAt'],
  ['first draw took', 'firstDrawMs'],
  ['longest gap between frames', 'gap'],
  ["longest gap between the page's tasks", 'taskGap'],
  ['  which began at', 'taskGapAt'],
  ['Chart.js draws before the data', 'drawsBeforeData'],
];
const table = (title, data) => {
  console.log(`\n${title}: median (min–max) ms from the press`);
  console.log(`${''.padEnd(38)}${'one classroom'.padEnd(26)}${'six years'.padEnd(26)}ratio`);
  for (const [label, key] of rows) {
    const [a, b] = [data.small.map((r) => r[key]), data.large.map((r) => r[key])];
    console.log(`${label.padEnd(38)}${cell(a)}${cell(b)}${ratio(a, b)}`);
  }
  const sizes = (f) => [...new Set(data[f].map((r) => r.sizes.join(' → ')))].join(', ');
  console.log(`canvas size, first → last draw: small ${sizes('small')}; large ${sizes('large')}`);
  for (const f of ['small', 'large']) {
    const drawn = stats(data[f].map((r) => r.drawn));
    if (drawn) console.log(`${f}: drawn / goal ${GOAL_MS} ms = ${(drawn.median / GOAL_MS).toFixed(2)}`);
  }
};
console.log(
  `Classroom chart, ${launches} starts per folder, ${rounds} presses each (the first of each start apart)`,
);
table('First press after the start', firsts);
table('Later presses', runs);
console.log(
  `\nreference, the close press → next frame: small ${cell(closes.small)} large ${cell(closes.large)}`,
);
console.log(
  `the chart's query alone from the page, sent → answered: small ${cell(alone.small)} large ${cell(alone.large)}`,
);
console.log(
  `a card of the chart's size, blank canvas, → painted: small ${cell(cards.small)} large ${cell(cards.large)}`,
);
console.log(
  `the same card without its shadow:               small ${cell(bareCards.small)} large ${cell(bareCards.large)}`,
);
console.log(`requests of a press: ${runs.small[0]?.requests.join(', ')}`);
