// "Ajouter une liste d'élève" with 28 names in the real window, on a classroom made from "Petite Section",
// from the press of "Créer" to the notification, next to the same transactions run straight through
// SQLite's C API in the same run; and the creation of a classroom from each catalogue level, from the press
// of "Créer" to the new classroom's page. Printed, not a test:
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node screens/bench/add-list-bench.mjs
// ($KERBELLE_EXE names the executable, as for the end-to-end tests.)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { identifier, launchApp, waitFor } from '../../e2e/harness.mjs';
import { Key, dialogOpen, element, press, sql, startupDone, texts, typeInto } from '../../e2e/screens.mjs';

const PUPILS = 28;
const here = path.dirname(fileURLToPath(import.meta.url));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-list-bench-'));
const direct = path.join(work, 'list-direct');
execFileSync('cc', ['-O2', '-o', direct, path.join(here, 'list-direct.c'), '-lsqlite3']);

/**
 * Milliseconds in the page from the press of the button to the moment the page leaves the path `until.from`
 * or shows the notification `until.message`, looked at every 2 ms, with the bridge messages sent meanwhile.
 * Gives up after 60 s with what the page shows, so a wrong expectation reads as such, not as a script timeout.
 */
async function timePress(app, selector, until) {
  const r = await app.evaluate(
    async (selector, until) => {
      const done = () =>
        until.from !== undefined
          ? location.pathname !== until.from
          : [...document.querySelectorAll('.q-notification__message')].some(
              (n) => n.textContent === until.message,
            );
      const handler = window.webkit.messageHandlers.kerbelle;
      const post = handler.postMessage;
      let messages = 0;
      handler.postMessage = function (...args) {
        ++messages;
        return post.apply(this, args);
      };
      const seen = new Set();
      try {
        const button = [...document.querySelectorAll(selector)].find((b) => b.getClientRects().length > 0);
        const start = performance.now();
        button.click();
        while (!done()) {
          for (const n of document.querySelectorAll('.q-notification__message')) seen.add(n.textContent);
          if (performance.now() - start > 60000) return { stuck: [...seen], path: location.pathname };
          await new Promise((r) => setTimeout(r, 2));
        }
        return { ms: performance.now() - start, messages };
      } finally {
        handler.postMessage = post;
      }
    },
    selector,
    until,
  );
  if (r.stuck) throw new Error(`no ${JSON.stringify(until)} after 60 s: ${JSON.stringify(r)}`);
  return r;
}

/** Clicks the first visible element under `selector` showing `text`, from the page. */
const click = (app, selector, text) =>
  waitFor(
    () =>
      app.evaluate(
        async (selector, text) => {
          const found = [...document.querySelectorAll(selector)].find(
            (e) => e.getClientRects().length > 0 && e.textContent.includes(text),
          );
          found?.click();
          return found !== undefined;
        },
        selector,
        text,
      ),
    { what: `${selector} "${text}"` },
  );

async function createClassroom(app, name, model) {
  await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Nom'), {
    what: `step 1, not ${await texts(app, '.q-stepper__tab--active')}`,
  });
  await typeInto(app, '.classroom-name', name);
  await new Promise((r) => setTimeout(r, 300));
  await click(app, '.step-forward', 'Suivant');
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Année'), {
    what: 'step 2',
  });
  await click(app, '.step-forward', 'Suivant');
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Modèle'), {
    what: 'step 3',
  });
  if (!(await texts(app, '.skills-model .q-field__native')).includes(model)) {
    await press(app, '.skills-model .q-field__control');
    await press(app, '.q-menu .q-item', model);
  }
  await waitFor(async () => (await texts(app, '.skills-model .q-field__native')).includes(model), {
    what: `the model ${model}`,
  });
  await waitFor(() => app.evaluate(async () => document.querySelector('.q-menu') === null), {
    what: `the options to close (${await texts(app, '.q-menu .q-item')})`,
  });
  const from = await app.evaluate(async () => location.pathname);
  await new Promise((r) => setTimeout(r, 300));
  const { ms, messages } = await timePress(app, '.step-forward', { from });
  const id = (await app.evaluate(async () => location.pathname)).slice(1);
  const [{ n }] = await sql(app, 'SELECT COUNT(*) AS n FROM classroom_skill WHERE classroom = $1', [id]);
  return { id, ms, messages, rows: n };
}

const app = await launchApp({ env: { MESA_SHADER_CACHE_DISABLE: 'true' } });
try {
  await startupDone(app);
  const classrooms = [];
  for (const model of ['Petite Section', 'Moyenne Section', 'Grande Section']) {
    if (classrooms.length > 0) {
      await press(app, '.q-header .q-btn');
      await press(app, '.q-menu .q-item', 'Ajouter une classe');
    }
    classrooms.push({ model, ...(await createClassroom(app, model, model)) });
  }
  // Back to the "Petite Section" classroom, whose file is copied for the direct path before any pupil.
  const ps = classrooms[0];
  await press(app, '.q-header .q-tab', 'Petite Section');
  await waitFor(async () => (await app.evaluate(async () => location.pathname)) === `/${ps.id}`, {
    what: 'the classroom',
  });
  const dataFile = path.join(app.dirs.config, identifier, 'data.sqlite');
  await sql(app, 'PRAGMA wal_checkpoint(TRUNCATE)');
  const copy = path.join(work, 'direct.sqlite');
  fs.copyFileSync(dataFile, copy);

  await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
  await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
  const names = Array.from({ length: PUPILS }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')}`);
  // One line at a time with Enter, as a teacher types: a "\n" inside one sendKeys does not reach the
  // text area as a line break, and the list became a single pupil.
  const field = await element(app, '.name-input textarea');
  for (const name of names) await field.sendKeys(name, Key.ENTER);
  const typed = await field.getAttribute('value');
  if (typed.split('\n').filter(Boolean).length !== PUPILS)
    throw new Error(`the list reads ${JSON.stringify(typed)}`);
  const message = `${PUPILS} élèves ont été créés`;
  const { ms: windowMs, messages: listMessages } = await timePress(app, '.name-action', { message });
  const [{ n: copied }] = await sql(app, 'SELECT COUNT(*) AS n FROM student_skill');
  const [{ n: made }] = await sql(app, 'SELECT COUNT(*) AS n FROM student');
  if (made !== PUPILS) throw new Error(`${made} pupils in the file, not ${PUPILS}`);

  // The direct path five times, each on a fresh copy of the file as it was before the first pupil.
  const directRuns = Array.from({ length: 5 }, (_, i) => {
    const file = path.join(work, `direct-${i}.sqlite`);
    fs.copyFileSync(copy, file);
    return JSON.parse(execFileSync(direct, [file, ps.id, String(PUPILS)], { encoding: 'utf8' }));
  });
  const directMs = directRuns.map((r) => r.pupilsMs).sort((a, b) => a - b);
  const directRun = { pupilsMs: directMs[2], statements: directRuns[0].statements };
  for (const c of classrooms) {
    console.log(
      `classroom from "${c.model}" (${c.rows} skill rows): ${c.ms.toFixed(0)} ms in the window, ${c.messages} bridge messages`,
    );
  }
  console.log(
    `${PUPILS} pupils of ${ps.rows} skill rows (${copied} rows copied): ${windowMs.toFixed(0)} ms in the window ` +
      `(${listMessages} bridge messages), ` +
      `${directRun.pupilsMs.toFixed(0)} ms through the C API (median of ${directMs.map((m) => m.toFixed(0)).join(', ')}; ${directRun.statements} statements), ` +
      `ratio ${(windowMs / directRun.pupilsMs).toFixed(2)}`,
  );
} finally {
  await app.close();
  fs.rmSync(work, { recursive: true, force: true });
}
