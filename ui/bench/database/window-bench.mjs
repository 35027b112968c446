// The same classroom and 28 pupils as db-bench.ts, sent from the page of the real window (WebKitGTK, the ipc
// scheme) instead of the display-less bridge, next to the SQLite C API in the same run. Printed, not a test:
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/database/window-bench.mjs
// ($KERBELLE_EXE names the executable, as for the end-to-end tests.) The page runs the statements of
// AppDatabase.createClassroom and createStudent itself, as raw requests: page scripts see no module of ours.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchApp } from '../../e2e/harness.mjs';

const PUPILS = 28;
const here = path.dirname(fileURLToPath(import.meta.url));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-window-bench-'));
const direct = path.join(work, 'direct-inserts');
execFileSync('cc', ['-O2', '-o', direct, path.join(here, 'direct-inserts.c'), '-lsqlite3']);

const app = await launchApp();
try {
  const file = path.join(app.dirs.home, 'bench.sqlite');
  const run = await app.evaluate(
    async (file, pupils) => {
      const call = async (cmd, args) => {
        const reply = await window.webkit.messageHandlers.kerbelle.postMessage(
          'j' + cmd + '\0' + JSON.stringify(args),
        );
        const { ok, value } = JSON.parse(reply);
        if (!ok) throw new Error(`${cmd}: ${value}`);
        return value;
      };
      const db = await call('plugin:sql|load', { db: `sqlite:${file}` });
      let statements = 0;
      const execute = (query, values = []) => (
        ++statements,
        call('plugin:sql|execute', { db, query, values })
      );
      const select = (query, values = []) => (++statements, call('plugin:sql|select', { db, query, values }));
      for (const q of [
        'CREATE TABLE classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL)',
        'CREATE TABLE classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, FOREIGN KEY (classroom) REFERENCES classroom(id), FOREIGN KEY (parent) REFERENCES classroom_skill(id))',
        'CREATE TABLE student (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, name VARCHAR(255) NOT NULL, evaluation TEXT, FOREIGN KEY (classroom) REFERENCES classroom(id))',
        'CREATE TABLE student_skill (id VARCHAR(36), student VARCHAR(36) NOT NULL, parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, data TEXT, position INTEGER DEFAULT 0, FOREIGN KEY (student) REFERENCES student(id), PRIMARY KEY (student, id))',
      ])
        await execute(q);
      statements = 0;
      // 3 domains of 4 main skills of 11, 11, 11 and 12 skills: 150 rows in pre-order.
      const classroom = crypto.randomUUID();
      const rows = [];
      for (let d = 1; d <= 3; ++d) {
        const domain = crypto.randomUUID();
        rows.push([
          domain,
          classroom,
          null,
          `Domaine ${d}`,
          0,
          '{"color":"#A8D0E6","icon":"fa-solid fa-book"}',
        ]);
        [11, 11, 11, 12].forEach((n, m) => {
          const main = crypto.randomUUID();
          rows.push([main, classroom, domain, `Compétence principale ${d}.${m + 1}`, 1, null]);
          for (let s = 1; s <= n; ++s)
            rows.push([crypto.randomUUID(), classroom, main, `Compétence ${d}.${m + 1}.${s}`, 2, null]);
        });
      }
      const tripStart = performance.now();
      for (let i = 0; i < 1000; ++i) await call('plugin:sql|select', { db, query: 'SELECT 1', values: [] });
      const tripMs = (performance.now() - tripStart) / 1000;
      const t0 = performance.now();
      await execute('INSERT INTO classroom VALUES ($1, $2, $3, false)', [classroom, 'Banc', 2025]);
      for (const values of rows)
        await execute('INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)', values);
      const t1 = performance.now();
      const result = '{"comment":"","obtainingMonth":"","valid":false,"picture":""}';
      for (let p = 0; p < pupils; ++p) {
        const pupil = crypto.randomUUID();
        await execute('INSERT INTO student VALUES ($1, $2, $3, $4)', [pupil, classroom, `Élève ${p}`, '']);
        const stored = await select('SELECT * FROM classroom_skill WHERE classroom=$1', [classroom]);
        for (const r of stored) {
          await execute(
            'INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))',
            [r.id, pupil, r.parent, r.title, r.depth, r.depth === 2 ? result : r.options],
          );
        }
      }
      const t2 = performance.now();
      const index = new Map(rows.map((r, i) => [r[0], i]));
      const tree = rows.map((r) => `${r[4]} ${r[2] === null ? -1 : index.get(r[2])}`).join('\n');
      return { classroomMs: t1 - t0, pupilsMs: t2 - t1, statements, tree, tripMs };
    },
    file,
    PUPILS,
  );
  const c = JSON.parse(
    execFileSync(direct, [path.join(work, 'direct.sqlite'), '150', String(PUPILS)], {
      input: run.tree,
    }).toString(),
  );
  const total = (r) => r.classroomMs + r.pupilsMs;
  const row = (name, r) =>
    `${name.padEnd(26)}${r.classroomMs.toFixed(1).padStart(10)}${r.pupilsMs.toFixed(1).padStart(12)}` +
    `${total(r).toFixed(1).padStart(12)}${String(r.statements).padStart(13)}${((total(r) / r.statements) * 1000).toFixed(0).padStart(10)} µs`;
  console.log(`\nReal window: classroom of 150 rows and ${PUPILS} pupils, sequential (ms)`);
  console.log(
    `${''.padEnd(26)}${'classroom'.padStart(10)}${'pupils'.padStart(12)}${'total'.padStart(12)}${'statements'.padStart(13)}${'per statement'.padStart(16)}`,
  );
  console.log(row('page → window ipc scheme', run));
  console.log(row('SQLite C API, same', c));
  console.log(`ratio window / direct     ${(total(run) / total(c)).toFixed(2).padStart(10)}`);
  console.log(`one page → window round trip (SELECT 1): ${(run.tripMs * 1000).toFixed(0)} µs\n`);
} finally {
  await app.close();
  fs.rmSync(work, { recursive: true, force: true });
}
