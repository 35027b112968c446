// The growth benchmark in the real window: the current classroom of the two folders of growth-folder.mjs
// (one classroom; six school years), the program started on a fresh copy of each folder in turn, printed
// (not a test). The start to the first painted frame through the frame watcher of startup-frame.mjs, on a
// display of its own (needs the -DKERBELLE_BUILD_BENCH=ON build); then, driven through WebDriver, the start
// to the classroom's pupil list shown (this script's clock, WebDriver's session included, the same for both
// folders) and, from the page's clock: the classroom page (route change → page and list shown); the
// classroom chart ("Statistiques de la classe" → data given to the chart and the next frame painted); a
// pupil click in the side menu → tree painted; "Valider une compétence de groupe" for the 28 pupils, press of
// "Valider" → notification; the booklet of one pupil, press of "Imprimer" on the pupil page → booklet laid
// out in the print window (the system's clock in both windows); "Ajouter une liste d'élève" with 28 names,
// press → notification. The database object's operations alone: bench/database/growth-bench.ts. Where the
// chart's time goes: classroom-chart.mjs.
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/growth.mjs <folders> [launches] [repeats]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { executable, launchApp, waitFor } from '../../e2e/harness.mjs';
import { closePrintWindow, inPrintWindow } from '../../e2e/print-support.mjs';
import { currentPath, quietEnv } from '../../e2e/pupil-screens.mjs';
import { choose, dialogOpen, press, startupDone } from '../../e2e/screens.mjs';
import { cell, ratio } from './figures.mjs';
import { frameDisplay, freshFolders, watchFirstFrame } from './frame-watch.mjs';
import { addList, timePress } from './window-steps.mjs';
import { makeGrowthFolders, PUPILS } from './growth-folder.mjs';

const folders = path.resolve(process.argv[2] ?? path.join(os.tmpdir(), 'kerbelle-growth'));
const launches = Number(process.argv[3] ?? 3);
const repeats = Number(process.argv[4] ?? 5);
if (!fs.existsSync(path.join(folders, 'large'))) await makeGrowthFolders(folders);

const pupilsShown = (app, n) =>
  app.evaluate(async (n) => document.querySelectorAll('.q-drawer .q-item').length >= n, n);

/** Starts the program on a copy of `folder`, timed until the default classroom's pupil list shows. */
async function start(folder) {
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-growth-run-'));
  fs.cpSync(path.join(folders, folder), config, { recursive: true });
  const t0 = performance.now();
  const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: config } });
  await startupDone(app);
  await waitFor(() => pupilsShown(app, PUPILS), { timeout: 60000, interval: 10, what: 'the pupil list' });
  const startMs = performance.now() - t0;
  const paint = await app.evaluate(
    async () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
  );
  app.mainHandle = await app.driver.getWindowHandle();
  return { app, config, startMs, paint };
}

/** The start on a copy of `folder` to its first painted frame, with the frame watcher. */
function firstFrame(display, folder) {
  const { root, env } = freshFolders('kerbelle-growth-frame-');
  Object.assign(env, quietEnv);
  fs.cpSync(path.join(folders, folder), env.XDG_CONFIG_HOME, { recursive: true });
  try {
    return watchFirstFrame(display, env, [executable]).firstFrameMs;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// Each measure is one script in the page: the act, then frames until the page shows what it asked for, and
// the frame that shows it. (The page's policy allows no script from text, so each is written out.)

const classroomPage = (app, classroom) =>
  app.evaluate(async (to) => {
    const start = performance.now();
    await document.getElementById('app').__vue_app__.config.globalProperties.$router.push(to);
    const done = () =>
      location.pathname === to &&
      document.querySelector('.classroom-title') !== null &&
      document.querySelectorAll('.q-drawer .q-item').length >= 28;
    while (!done()) {
      if (performance.now() - start > 60000)
        throw new Error(
          `the classroom page did not show: ${location.pathname}, ${document.querySelector('.classroom-title')?.textContent}, ${document.querySelectorAll('.q-drawer .q-item').length} pupils`,
        );
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  }, `/${classroom}`);

async function chart(app) {
  // The classroom page's module loads on first use: the clock starts once its button is there.
  await waitFor(() => app.evaluate(async () => document.querySelector('.classroom-stats .q-btn') !== null));
  const ms = await app.evaluate(async () => {
    if (window.__kerbelleCharts) delete window.__kerbelleCharts.progressByDomainByMonthData;
    const start = performance.now();
    document.querySelector('.classroom-stats .q-btn').click();
    const done = () =>
      (window.__kerbelleCharts?.progressByDomainByMonthData?.datasets?.length ?? 0) > 0 &&
      document.querySelector('.classroom-stats canvas') !== null;
    while (!done()) await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  });
  // Closed again for the next round.
  await app.evaluate(async () => document.querySelector('.classroom-stats .q-btn').click());
  await waitFor(() => app.evaluate(async () => document.querySelector('.classroom-stats canvas') === null));
  return ms;
}

const pupilClick = (app, name) =>
  app.evaluate(async (name) => {
    const start = performance.now();
    [...document.querySelectorAll('.q-drawer .q-item')]
      .find((e) => e.querySelector('.q-item__section--main')?.textContent.trim() === name)
      .click();
    const done = () =>
      document.querySelector('.name-holder')?.firstChild.textContent.trim() === name &&
      document.querySelectorAll('.q-tree__node-header').length >= 3;
    while (!done()) await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  }, name);

/** "Valider une compétence de groupe" for every pupil: the first skill, "Octobre"; press → notification. */
async function groupValidation(app) {
  await press(app, '.q-page .q-btn', 'Valider une compétence de groupe');
  await waitFor(() => dialogOpen(app, 'Valider une compétence'), { what: 'the group dialog' });
  // The first option of each.
  await choose(app, 'choose-domain', null);
  await choose(app, 'choose-main-skill', null);
  await choose(app, 'choose-skill', null);
  await choose(app, 'skill-month', 'Octobre');
  const { ms } = await timePress(app, '.valid-group', {
    message: `La compétence a été validée pour ${PUPILS} élèves.`,
  });
  return ms;
}

/** The pupil page's "Imprimer" → the booklet laid out in the print window, which is then closed. */
async function booklet(app) {
  const pressedAt = await app.evaluate(async () => {
    const at = Date.now();
    [...document.querySelectorAll('.q-btn')]
      .find((b) => b.getClientRects().length > 0 && b.textContent.includes('Imprimer'))
      .click();
    return at;
  });
  const readyAt = await inPrintWindow(app, () =>
    waitFor(
      () =>
        app.evaluate(async () => {
          const entry = performance.getEntriesByName('booklet-ready')[0];
          return entry ? performance.timeOrigin + entry.startTime : null;
        }),
      { timeout: 60000, interval: 10, what: 'the booklet' },
    ),
  );
  await closePrintWindow(app);
  return readyAt - pressedAt;
}

const runs = {};
const note = (folder, what, ms) => ((runs[folder] ??= {})[what] ??= []).push(ms);

// The first frames first, on a display of their own: nothing else of this script runs meanwhile.
{
  const { display, close } = await frameDisplay();
  try {
    for (let launch = 0; launch < launches; ++launch) {
      for (const folder of ['small', 'large']) {
        note(folder, 'start → first painted frame', firstFrame(display, folder));
      }
    }
  } finally {
    await close();
  }
}

for (let launch = 0; launch < launches; ++launch) {
  // Alternated, so both folders see the same state of the machine.
  for (const folder of ['small', 'large']) {
    const { app, config, startMs, paint } = await start(folder);
    try {
      note(folder, 'start → pupil list shown', startMs);
      if (paint !== null) note(folder, 'first contentful paint (page)', paint);
      const classroom = (await currentPath(app)).slice(1);
      for (let r = 0; r < repeats; ++r) {
        note(folder, 'classroom chart', await chart(app));
        note(folder, 'pupil click → tree', await pupilClick(app, r % 2 ? 'Élève 02' : 'Élève 01'));
        note(folder, 'classroom page', await classroomPage(app, classroom));
      }
      note(folder, `group validation of ${PUPILS}`, await groupValidation(app));
      for (let r = 0; r < Math.min(repeats, 3); ++r) {
        await pupilClick(app, 'Élève 03');
        note(folder, 'booklet of one pupil', await booklet(app));
      }
      await classroomPage(app, classroom);
      const names = Array.from(
        { length: PUPILS },
        (_, i) => `Nouvel élève ${String(i + 1).padStart(2, '0')}`,
      );
      note(folder, `adding ${PUPILS} from a list`, (await addList(app, names)).ms);
      await waitFor(() => pupilsShown(app, 2 * PUPILS), { what: 'the new pupils in the list' });
    } finally {
      await app.close();
      fs.rmSync(config, { recursive: true, force: true });
    }
  }
}

console.log(
  `\nGrowth benchmark in the window: median (min–max) ms over ${launches} starts per folder, ${repeats} repeats each`,
);
console.log(`${''.padEnd(32)}${'one classroom'.padEnd(24)}${'six years'.padEnd(24)}ratio`);
for (const what of Object.keys(runs.small)) {
  const [a, b] = [runs.small[what], runs.large[what] ?? []];
  console.log(`${what.padEnd(32)}${cell(a)}${cell(b)}${ratio(a, b)}`);
}
