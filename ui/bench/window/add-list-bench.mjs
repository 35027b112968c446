// "Ajouter une liste d'élève" with 28 names in the real window, on a classroom made from "Petite Section",
// from the press of "Créer" to the notification, next to the same transactions run straight through
// SQLite's C API in the same run; and the creation of a classroom from each catalogue level, from the press
// of "Créer" to the new classroom's page. Printed, not a test:
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/add-list-bench.mjs
// ($KERBELLE_EXE names the executable, as for the end-to-end tests.)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { identifier, launchApp, waitFor } from '../../e2e/harness.mjs';
import { press, sql, startupDone } from '../../e2e/screens.mjs';
import { addList, createClassroom } from './window-steps.mjs';

const PUPILS = 28;
const here = path.dirname(fileURLToPath(import.meta.url));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-list-bench-'));
const direct = path.join(work, 'list-direct');
execFileSync('cc', ['-O2', '-o', direct, path.join(here, 'list-direct.c'), '-lsqlite3']);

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

  const names = Array.from({ length: PUPILS }, (_, i) => `Élève ${String(i + 1).padStart(2, '0')}`);
  const { ms: windowMs, messages: listMessages } = await addList(app, names);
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
