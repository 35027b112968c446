// The pupil page in the real window on a classroom of 150 skills with 40 validated, printed (not a test):
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/pupil-page.mjs [rounds]
// Figures from the page's clock: a click on a pupil in the side menu until the frame showing the tree is
// painted, a click on a skill until the frame showing its filled card is painted, and 30 characters typed
// into the comment at 50 ms intervals; each with the number of bridge round trips it made, next to the round trip of the bridge itself (SELECT 1) and of
// the engine's floor (a script message answered with null), measured in the same run.
// Then the first skill click of freshly opened pupil pages, apart from the later ones: after a reload (the
// card's code has never run in the page) and after coming back from the classroom page (it has), each
// broken down by the page's own time stamps, next to the same query sent alone over the bridge:
//   ... node bench/window/pupil-page.mjs [rounds] [--pages=N] [--launches=N] [--glance=ms] [--fresh-only]
// (--glance: the pause between opening the tree's lines and the first click, 1500 ms unless told)
// With KERBELLE_REFERENCE_EXE naming another build, the fresh pages alone, on launches of this build and of
// the reference in turn (in child processes), then both side by side with their ratio.
import { execSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { launchApp, waitFor } from '../../e2e/harness.mjs';
import {
  openDatabase,
  pupilPage,
  push,
  quietEnv,
  reloadFromEntry,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from '../../e2e/pupil-screens.mjs';
import { cell, ratio as ratioOf } from './figures.mjs';

const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const option = (name, fallback) =>
  Number(process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback);
const rounds = Number(positional[0] ?? 20);
const pages = option('pages', 4);
const launches = option('launches', 3);
const glance = option('glance', 1500);
const freshOnly = process.argv.includes('--fresh-only');
const asJson = process.argv.includes('--json');

// 3 domains of 4 main skills of 11, 11, 11 and 12 skills: 150 skills; the first 40 validated.
const tree = [1, 2, 3].map((d) => ({
  title: `Domaine ${d}`,
  color: '#A8D0E6',
  icon: 'fa-solid fa-book',
  skills: [11, 11, 11, 12].map((n, m) => ({
    title: `Compétence principale ${d}.${m + 1}`,
    skills: Array.from({ length: n }, (_, s) => ({ title: `Compétence ${d}.${m + 1}.${s + 1}` })),
  })),
}));

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
  return { median: at(50), p90: at(90), max: sorted[sorted.length - 1] };
};
const ms = (value) => `${value.toFixed(1).padStart(6)} ms`;

// Counts and times the bridge calls the page makes (again after every reload).
const watchCalls = (app) =>
  app.evaluate(async () => {
    const handler = window.webkit.messageHandlers.kerbelle;
    // Held, so that the engine keeps this script object of the handler, and with it the wrapper below,
    // instead of making a bare one anew after a garbage collection.
    window.__benchHandler = handler;
    const original = handler.postMessage.bind(handler);
    window.__calls = [];
    handler.postMessage = (message) => {
      // The bridge's message: a kind character, the command, a NUL, the body.
      const end = message.indexOf('\0');
      const call = {
        url: message.slice(1, end),
        body: message.slice(end + 1),
        start: performance.now(),
        end: null,
      };
      window.__calls.push(call);
      const reply = original(message);
      reply.then(() => (call.end = performance.now()));
      return reply;
    };
  });

async function launch() {
  const app = await launchApp({ env: { ...quietEnv, KERBELLE_BENCH_SCHEME: '1' } });
  try {
    await startupDone(app);
    const database = await openDatabase(app);
    const validated = [0, 0];
    const ids = await writeClassroom(database, {
      id: uuid(3),
      name: 'Banc',
      tree,
      pupils: ['Anna', 'Bruno'],
      results: (pupil) =>
        validated[pupil]++ < 40 ? result({ valid: true, obtainingMonth: 'Mars' }) : result(),
    });
    return { app, database, ids };
  } catch (error) {
    await app.close();
    throw error;
  }
}

async function steady({ app, database, ids }) {
  await app.driver.navigate().refresh();
  await startupDone(app);
  await waitFor(async () => (await pupilPage(app)).drawer.length === 2, { what: 'the pupil list' });
  await watchCalls(app);

  const floors = await app.evaluate(async () => {
    const handler = window.webkit.messageHandlers.kerbelle;
    const call = async (cmd, body) => JSON.parse(await handler.postMessage('j' + cmd + '\0' + body)).value;
    const time = async (once) => {
      for (let i = 0; i < 50; i++) await once();
      const start = performance.now();
      for (let i = 0; i < 500; i++) await once();
      return (performance.now() - start) / 500;
    };
    const db = await call('plugin:sql|load', JSON.stringify({ db: 'sqlite::memory:' }));
    const body = JSON.stringify({ db, query: 'SELECT 1', values: [] });
    const select = await time(() => call('plugin:sql|select', body));
    const floor = await time(() => window.webkit.messageHandlers.benchFloor.postMessage('{}'));
    window.__calls = [];
    return { select, floor };
  });

  // One click (on a pupil of the side menu, or on a line of the tree), then frames until the page shows
  // what the click asked for; the calls made meanwhile.
  const measure = (kind, name, pupilId) =>
    app.evaluate(
      async (kind, name, pupilId) => {
        const line = (title) =>
          [...document.querySelectorAll('.q-tree__node-header')].find(
            (h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === title,
          );
        const done =
          kind === 'pupil'
            ? () =>
                document.querySelector('.name-holder')?.firstChild.textContent.trim() === name &&
                location.pathname.endsWith(pupilId) &&
                document.querySelectorAll('.q-tree__node-header').length >= 3
            : () => document.querySelector('.q-splitter__after .text-h6')?.textContent.trim() === name;
        window.__calls = [];
        const start = performance.now();
        if (kind === 'pupil')
          [...document.querySelectorAll('.q-drawer .q-item')]
            .find((e) => e.querySelector('.q-item__section--main').textContent.trim() === name)
            .click();
        else line(name).click();
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        // The time stops once the frame showing the answer is painted: a check made in a frame's callbacks
        // comes before that frame's paint, and a task queued from there runs after it.
        let inFrame = false;
        while (!done()) {
          await frame();
          inFrame = true;
        }
        if (!inFrame) await frame();
        await new Promise((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = resolve;
          channel.port2.postMessage(null);
        });
        const ms = performance.now() - start;
        const calls = window.__calls;
        const lastReply = Math.max(0, ...calls.map((c) => (c.end ?? performance.now()) - start));
        const bridge = calls.reduce((sum, c) => sum + ((c.end ?? performance.now()) - c.start), 0);
        const query = (c) => {
          try {
            return JSON.parse(c.body).query.slice(0, 50);
          } catch {
            return c.url;
          }
        };
        return { ms, calls: calls.length, lastReply, bridge, queries: calls.map(query) };
      },
      kind,
      name,
      pupilId ?? null,
    );

  const pupilRuns = [];
  for (let i = 0; i < rounds; i++) {
    pupilRuns.push(await measure('pupil', i % 2 ? 'Anna' : 'Bruno', ids.pupils[i % 2 ? 0 : 1]));
    await new Promise((r) => setTimeout(r, 100));
  }

  // Open one main skill of each of the first two domains, then click between two skills.
  for (const title of ['Domaine 1', 'Compétence principale 1.1', 'Domaine 2', 'Compétence principale 2.2']) {
    await app.evaluate(async (title) => {
      [...document.querySelectorAll('.q-tree__node-header')]
        .find((h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === title)
        .click();
    }, title);
    await new Promise((r) => setTimeout(r, 200));
  }
  // The session's first card is broken down as the fresh pages' are.
  let firstCard = null;
  const cardSeries = async () => {
    const runs = [];
    for (let i = 0; i < rounds; i++) {
      const name = i % 2 ? 'Compétence 1.1.3' : 'Compétence 2.2.7';
      if (firstCard === null) {
        firstCard = await probeSkill(app, name);
        runs.push({ ms: firstCard.ms, calls: firstCard.calls, lastReply: firstCard.answered, bridge: 0 });
      } else runs.push(await measure('skill', name));
      await new Promise((r) => setTimeout(r, 100));
    }
    return runs;
  };
  // The first series starts as soon as the tree's lines have opened, as a teacher's clicks would: the page
  // has just grown, which is when an overlay scrollbar fades for seconds (on the CPU, every click's frame
  // then repaints most of the window); the second series, 8 s later, is the page's lasting speed.
  const earlyCardRuns = await cardSeries();
  await new Promise((r) => setTimeout(r, 8000));
  const cardRuns = await cardSeries();

  // 30 characters at 50 ms intervals into the comment of the card shown.
  await app.evaluate(async () => (window.__calls = []));
  const text = 'Lit seul des mots simples, bon';
  const field = await app.driver.findElement(By.css('.q-splitter__after textarea'));
  for (const character of text) {
    await field.sendKeys(character);
    await new Promise((r) => setTimeout(r, 50));
  }
  const writes = await waitFor(
    () =>
      app.evaluate(async () => {
        const list = window.__calls.filter((c) => c.body.includes('UPDATE student_skill SET data'));
        return list.every((c) => c.end !== null)
          ? list.map((c) => ({ ms: c.end - c.start, body: c.body }))
          : null;
      }),
    { what: 'the writes to settle' },
  );
  const stored = await database.select('SELECT data FROM student_skill WHERE student = $1 AND title = $2', [
    ids.pupils[0],
    'Compétence 1.1.3',
  ]);
  const comments = writes.map((w) => JSON.parse(JSON.parse(w.body).values[0]).comment);
  const inOrder = comments.every((c, i) => c === text.slice(0, i + 1));

  const line2 = (label, runs) => {
    const s = stats(runs.map((r) => r.ms));
    const calls = new Set(runs.map((r) => r.calls));
    return `${label.padEnd(38)} median ${ms(s.median)}  p90 ${ms(s.p90)}  max ${ms(s.max)}  round trips ${[...calls].join('/')}`;
  };
  console.log(`pupil page, 150 skills (40 validated), ${rounds} rounds, page clock`);
  console.log(`${'bridge round trip (SELECT 1)'.padEnd(38)} ${ms(floors.select)}`);
  console.log(`${'engine floor (script message, null)'.padEnd(38)} ${ms(floors.floor)}`);
  console.log(line2('click on a pupil → tree drawn', pupilRuns));
  console.log(`  queries of one pupil click: ${pupilRuns[0].queries.join(' | ')}`);
  const where = (runs) => {
    const last = stats(runs.map((r) => r.lastReply)).median;
    const total = stats(runs.map((r) => r.ms)).median;
    return `  where the time goes (medians): last bridge reply at ${ms(last)}, bridge calls summed ${ms(stats(runs.map((r) => r.bridge)).median)}, drawing after it ${ms(total - last)}`;
  };
  console.log(where(pupilRuns));
  console.log(line2('click on a skill → card filled, early', earlyCardRuns));
  console.log(`  each, in order: ${earlyCardRuns.map((r) => r.ms.toFixed(0)).join(' ')}`);
  const f = firstCard;
  console.log(
    `  the first, from its click: query sent ${f.sent}, answered ${f.answered}, card patched ${f.patched}, ` +
      `frames ${f.frames.map((x) => `[${x.callbacks}${x.layout === undefined ? '' : ` layout ${x.layout}`} → ${x.after}]`).join(' ')}`,
  );
  console.log(line2('click on a skill → card filled', cardRuns));
  console.log(`  queries of one skill click: ${cardRuns[0].queries.join(' | ')}`);
  console.log(where(cardRuns));
  const w = stats(writes.map((x) => x.ms));
  console.log(
    `${'30 keystrokes at 50 ms: writes'.padEnd(38)} ${writes.length} writes, in order ${inOrder}, ` +
      `median ${ms(w.median)}  slowest ${ms(w.max)}; stored text is the last: ${JSON.parse(stored[0].data).comment === text}`,
  );
  const ratio = (value) => (value / floors.select).toFixed(1);
  console.log(
    `ratios to the bridge round trip: pupil ${ratio(stats(pupilRuns.map((r) => r.ms)).median)}×, ` +
      `card ${ratio(stats(cardRuns.map((r) => r.ms)).median)}×, slowest write ${ratio(w.max)}×`,
  );
}

const lineClick = (app, title) =>
  app.evaluate(async (title) => {
    [...document.querySelectorAll('.q-tree__node-header')]
      .find((h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === title)
      .click();
  }, title);

// A click on a skill's line with the page's time stamps, from the click: the tree's click handler reached,
// the card's query sent and answered, the card's title in the page's tree (Vue's patch done), then every
// frame until the one showing it (its callbacks, a forced style and layout in the last, and the task after
// its paint).
const probeSkill = (app, name) =>
  app.evaluate(async (name) => {
    const header = [...document.querySelectorAll('.q-tree__node-header')].find(
      (h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === name,
    );
    const panel = document.querySelector('.q-splitter__after');
    const shown = () => panel.querySelector('.text-h6')?.textContent.trim() === name;
    const nextTask = () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      });
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    window.__calls = [];
    const s = {};
    let start = 0;
    const at = () => performance.now() - start;
    const observer = new MutationObserver(() => {
      if (s.patched === undefined && shown()) s.patched = at();
    });
    observer.observe(panel, { childList: true, subtree: true, characterData: true });
    header.addEventListener('click', () => (s.handler = at()), { capture: true, once: true });
    start = performance.now();
    header.click();
    s.clickReturned = at();
    const frames = [];
    for (;;) {
      await frame();
      const f = { callbacks: at() };
      frames.push(f);
      if (shown()) {
        panel.querySelector('.q-card').getBoundingClientRect();
        f.layout = at();
        await nextTask();
        f.after = at();
        break;
      }
      void nextTask().then(() => (f.after = at()));
    }
    observer.disconnect();
    const query = window.__calls.find((c) => c.body.includes('FROM student_skill'));
    s.sent = query ? query.start - start : null;
    s.answered = query?.end ? query.end - start : null;
    s.frames = frames;
    s.ms = frames.at(-1).after;
    s.calls = window.__calls.length;
    s.body = query?.body ?? null;
    return s;
  }, name);

// The same query sent alone over the bridge, as the page's transport sends it: the first time and the
// median of 20 after it.
const bridgeQuery = (app, body) =>
  app.evaluate(async (body) => {
    const handler = window.webkit.messageHandlers.kerbelle;
    const once = async () => {
      const start = performance.now();
      await handler.postMessage('jplugin:sql|select\0' + body);
      return performance.now() - start;
    };
    const first = await once();
    const rest = [];
    for (let i = 0; i < 20; i++) rest.push(await once());
    rest.sort((a, b) => a - b);
    return { first, median: rest[10] };
  }, body);

async function openPupil(app, name, pupilId) {
  await app.evaluate(
    async (name) =>
      [...document.querySelectorAll('.q-drawer .q-item')]
        .find((e) => e.querySelector('.q-item__section--main').textContent.trim() === name)
        .click(),
    name,
  );
  await waitFor(
    async () => {
      const page = await pupilPage(app);
      return page.name === name && page.path.endsWith(pupilId) && page.lines.length >= 3;
    },
    { what: `the page of ${name}` },
  );
  for (const title of ['Domaine 1', 'Compétence principale 1.1', 'Domaine 2', 'Compétence principale 2.2']) {
    await lineClick(app, title);
    await new Promise((r) => setTimeout(r, 200));
  }
  // A teacher's glance at the tree before the first click.
  await new Promise((r) => setTimeout(r, glance));
}

// One fresh page after a reload, one after a visit to the classroom page: the first click, then later ones.
async function freshPages({ app, ids }, count) {
  const runs = { cold: [], warm: [], later: [], bridge: [] };
  for (let p = 0; p < count; p++) {
    await reloadFromEntry(app);
    await waitFor(async () => (await pupilPage(app)).drawer.length === 2, { what: 'the pupil list' });
    await watchCalls(app);
    await openPupil(app, 'Anna', ids.pupils[0]);
    runs.cold.push(await probeSkill(app, 'Compétence 1.1.3'));
    for (let i = 0; i < 6; i++) {
      await new Promise((r) => setTimeout(r, 150));
      runs.later.push(await probeSkill(app, i % 2 ? 'Compétence 1.1.3' : 'Compétence 2.2.7'));
    }
    await push(app, `/${ids.classroom}`);
    await waitFor(async () => (await pupilPage(app)).lines.length === 0, { what: 'the classroom page' });
    await new Promise((r) => setTimeout(r, 500));
    await openPupil(app, 'Bruno', ids.pupils[1]);
    runs.warm.push(await probeSkill(app, 'Compétence 2.2.7'));
    runs.bridge.push(await bridgeQuery(app, runs.cold.at(-1).body));
  }
  return runs;
}

// The figures of several launches' fresh pages, one cell per stamp: median (min–max).
function printFresh(label, all) {
  const col = (runs, pick) => cell(runs.map(pick), { width: 20 });
  const lastFrame = (r) => r.frames.at(-1);
  const rows = /** @type {const} */ ([
    ['total: click → card painted', (r) => r.ms],
    ['click handler reached', (r) => r.handler],
    ['click handler returned', (r) => r.clickReturned],
    ['query sent', (r) => r.sent],
    ['query answered', (r) => r.answered],
    ['card patched (Vue)', (r) => r.patched],
    ['frames until shown', (r) => r.frames.length],
    ['first frame: callbacks', (r) => r.frames[0].callbacks],
    ['first frame: task after', (r) => r.frames[0].after],
    ['last frame: callbacks', (r) => lastFrame(r).callbacks],
    ['last frame: style+layout', (r) => lastFrame(r).layout - lastFrame(r).callbacks],
    ['last frame: painted', (r) => lastFrame(r).after - lastFrame(r).layout],
  ]);
  console.log(`\n${label}: first skill click of fresh pupil pages, ms from the click (page clock)`);
  console.log(`${''.padEnd(28)}${'after a reload'.padEnd(20)}${'classroom → pupil'.padEnd(20)}later clicks`);
  for (const [name, pick] of rows)
    console.log(`${name.padEnd(28)}${col(all.cold, pick)}${col(all.warm, pick)}${col(all.later, pick)}`);
  console.log(
    `${'the query alone, bridge'.padEnd(28)}first ${cell(
      all.bridge.map((b) => b.first),
      { digits: 1, width: 20 },
    )} then ${cell(
      all.bridge.map((b) => b.median),
      { digits: 1, width: 20 },
    )}`,
  );
  console.log(`  each first click after a reload: ${all.cold.map((r) => r.ms.toFixed(0)).join(' ')}`);
}

const merge = (list) => ({
  cold: list.flatMap((r) => r.cold),
  warm: list.flatMap((r) => r.warm),
  later: list.flatMap((r) => r.later),
  bridge: list.flatMap((r) => r.bridge),
});

async function freshLaunch() {
  const session = await launch();
  try {
    return await freshPages(session, pages);
  } finally {
    await session.app.close();
  }
}

const load = () => execSync('uptime').toString().trim();
const reference = process.env.KERBELLE_REFERENCE_EXE;
if (asJson) {
  console.log(JSON.stringify(await freshLaunch()));
} else if (reference) {
  // This build and the reference in turn, each launch in a child process of its own.
  const self = fileURLToPath(import.meta.url);
  const results = { 'this build': [], reference: [] };
  console.log(`load before: ${load()}`);
  for (let l = 0; l < launches; l++)
    for (const [label, exe] of [
      ['this build', process.env.KERBELLE_EXE],
      ['reference', reference],
    ]) {
      const child = spawnSync(process.execPath, [self, `--pages=${pages}`, `--glance=${glance}`, '--json'], {
        env: { ...process.env, ...(exe ? { KERBELLE_EXE: exe } : {}) },
        encoding: 'utf8',
        maxBuffer: 1 << 26,
      });
      if (child.status !== 0) throw new Error(`the ${label} run failed: ${child.stderr}`);
      results[label].push(JSON.parse(child.stdout.trim().split('\n').at(-1)));
    }
  console.log(`load after: ${load()}`);
  const merged = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, merge(v)]));
  for (const [label, all] of Object.entries(merged)) printFresh(label, all);
  const [a, b] = [merged.reference, merged['this build']];
  console.log('\nratios, this build over the reference (medians):');
  for (const kind of ['cold', 'warm', 'later'])
    console.log(
      `  ${kind.padEnd(6)} ${ratioOf(
        a[kind].map((r) => r.ms),
        b[kind].map((r) => r.ms),
      )}`,
    );
} else {
  console.log(`load: ${load()}`);
  const session = await launch();
  try {
    if (!freshOnly) await steady(session);
    printFresh('this build', merge([await freshPages(session, pages)]));
  } finally {
    await session.app.close();
  }
  console.log(`load: ${load()}`);
}
