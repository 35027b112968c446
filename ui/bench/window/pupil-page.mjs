// The pupil page in the real window on a classroom of 150 skills with 40 validated, printed (not a test):
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/pupil-page.mjs [rounds]
// Figures from the page's clock: a click on a pupil in the side menu until the frame showing the tree is
// painted, a click on a skill until the frame showing its filled card is painted, and 30 characters typed
// into the comment at 50 ms intervals; each with the number of bridge round trips it made, next to the round trip of the bridge itself (SELECT 1) and of
// the engine's floor (a script message answered with null), measured in the same run.
import { By } from 'selenium-webdriver';
import { launchApp, waitFor } from '../../e2e/harness.mjs';
import {
  openDatabase,
  pupilPage,
  quietEnv,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from '../../e2e/pupil-screens.mjs';

const rounds = Number(process.argv[2] ?? 20);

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
  await app.driver.navigate().refresh();
  await startupDone(app);
  await waitFor(async () => (await pupilPage(app)).drawer.length === 2, { what: 'the pupil list' });

  // Counts and times the bridge calls the page makes.
  await app.evaluate(async () => {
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
  const cardSeries = async () => {
    const runs = [];
    for (let i = 0; i < rounds; i++) {
      runs.push(await measure('skill', i % 2 ? 'Compétence 1.1.3' : 'Compétence 2.2.7'));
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
} finally {
  await app.close();
}
