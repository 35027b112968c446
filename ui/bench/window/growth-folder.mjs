// Builds the two data folders of the growth benchmarks, each an XDG_CONFIG_HOME whose fr.kerbelle-app/ holds
// a data.sqlite made by the program's own first start:
//   small/  the current classroom only: "Petite Section", 28 pupils
//   large/  6 school years × 5 classrooms × 28 pupils, every classroom from "Petite Section" (94,080 pupil
//           skill rows), the past years archived; the current classroom is the small folder's, byte for byte
// About half of the skills validated, over the months of the school year, some with a comment, some with a
// picture (files in pictures/). The classroom of the first start is made through the creation dialog, so its
// tree is the catalogue's; the others are copies of it with identifiers of their own.
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/growth-folder.mjs <out>
import fs from 'node:fs';
import path from 'node:path';

import { identifier, launchApp, writePng } from '../../e2e/harness.mjs';
import { openDatabase, quietEnv, startupDone } from '../../e2e/pupil-screens.mjs';
import { createClassroom } from './window-steps.mjs';

export const YEARS = 6;
export const CLASSROOMS = 5;
export const PUPILS = 28;
const PICTURES = 40;
const MONTHS = [
  'Septembre',
  'Octobre',
  'Novembre',
  'Décembre',
  'Janvier',
  'Février',
  'Mars',
  'Avril',
  'Mai',
  'Juin',
];

/** A version-4 UUID text from three numbers, distinct for distinct triples. */
const uuidSql = (a, b, c) =>
  `printf('%08x-%04x-4%03x-8%03x-%012x', ${a}, ${b}, (${c}) / 4096 % 4096, (${c}) % 4096, abs(random()) % 281474976710656)`;

/**
 * The result of pupil row `s` for skill row `k` (rowids): validated for about half, over the months; a comment
 * for one in nine, a picture for one in forty of the validated.
 */
const resultSql = (s, k) => {
  const h = `((${s}) * 7919 + (${k}) * 104729) % 1000`;
  const months = MONTHS.map((m, i) => `WHEN ${i} THEN '${m}'`).join(' ');
  return (
    `json_object('comment', CASE WHEN ${h} % 9 = 0 THEN 'Réussi avec aide, puis seul.' ELSE '' END, ` +
    `'obtainingMonth', CASE WHEN ${h} < 500 THEN CASE ${h} % 10 ${months} END ELSE '' END, ` +
    `'valid', json(CASE WHEN ${h} < 500 THEN 'true' ELSE 'false' END), ` +
    `'picture', CASE WHEN ${h} < 500 AND ${h} % 40 = 0 THEN printf('pictures/growth-%02d.png', ${h} / 40 % ${PICTURES}) ELSE '' END)`
  );
};

/** Pupils of classroom `classroom` (number `n`) with their copies of its tree, as the program stores them. */
async function addPupils(db, classroom, n) {
  await db.execute(
    `WITH RECURSIVE p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < ${PUPILS}) ` +
      `INSERT INTO student SELECT ${uuidSql(n, 'i', 1)}, $1, printf('Élève %02d', i), '' FROM p`,
    [classroom],
  );
  const [{ next }] = await db.select('SELECT IFNULL(MAX(position) + 1, 0) AS next FROM student_skill', []);
  await db.execute(
    'INSERT INTO student_skill SELECT c.id, s.id, c.parent, c.title, c.depth, ' +
      `CASE c.depth WHEN 0 THEN c.options WHEN 2 THEN ${resultSql('s.rowid', 'c.rowid')} END, ` +
      '$2 + ROW_NUMBER() OVER (ORDER BY s.rowid, c.rowid) - 1 ' +
      'FROM student s JOIN classroom_skill c ON c.classroom = s.classroom WHERE s.classroom = $1',
    [classroom, next],
  );
}

/** Another classroom with a copy of the first one's tree (identifiers of its own) and its pupils. */
async function addClassroom(db, template, n, name, startYear, archived) {
  const [{ id }] = await db.select(`SELECT ${uuidSql(n, 0, 0)} AS id`, []);
  await db.execute('INSERT INTO classroom VALUES ($1, $2, $3, $4)', [id, name, startYear, archived]);
  // Its own identifier for each node: the template's with the classroom's number in the first group.
  const own = (column) => `printf('%08x', ${n}) || substr(${column}, 9)`;
  await db.execute(
    `INSERT INTO classroom_skill SELECT ${own('id')}, $1, CASE WHEN parent IS NULL THEN NULL ELSE ${own('parent')} END, ` +
      'title, depth, options FROM classroom_skill WHERE classroom = $2 ORDER BY rowid',
    [id, template],
  );
  await addPupils(db, id, n);
}

/** Copies the program's configuration folder (data.sqlite with its log folded in, settings, pictures) to `to`. */
async function keep(app, db, to) {
  await db.select('PRAGMA wal_checkpoint(TRUNCATE)', []);
  fs.cpSync(app.dirs.config, to, { recursive: true });
  // config.json names the folder by its absolute path: without it the program takes its default folder,
  // where the copy is, wherever the copy is put.
  for (const name of ['data.sqlite-wal', 'data.sqlite-shm', 'config.json'])
    fs.rmSync(path.join(to, identifier, name), { force: true });
}

export async function makeGrowthFolders(out) {
  const app = await launchApp({ env: quietEnv });
  try {
    await startupDone(app);
    const { id: current } = await createClassroom(app, 'Petite Section A', 'Petite Section');
    const db = await openDatabase(app);
    const [{ startYear }] = await db.select('SELECT startYear FROM classroom WHERE id = $1', [current]);
    const pictures = path.join(app.dirs.config, identifier, 'pictures');
    fs.mkdirSync(pictures, { recursive: true });
    for (let i = 0; i < PICTURES; ++i)
      writePng(path.join(pictures, `growth-${String(i).padStart(2, '0')}.png`), 64, 48);
    await addPupils(db, current, 1);
    await keep(app, db, path.join(out, 'small'));
    let n = 1;
    for (let year = 0; year < YEARS; ++year) {
      for (let c = 0; c < CLASSROOMS; ++c) {
        if (year === 0 && c === 0) continue;
        const letter = 'ABCDE'[c];
        await addClassroom(db, current, ++n, `Petite Section ${letter}`, startYear - year, year > 0 ? 1 : 0);
      }
    }
    await keep(app, db, path.join(out, 'large'));
    const [{ rows }] = await db.select('SELECT COUNT(*) AS rows FROM student_skill', []);
    const [{ valid }] = await db.select(
      `SELECT COUNT(*) AS valid FROM student_skill WHERE data LIKE '%"valid":true%'`,
      [],
    );
    return { current, rows, valid };
  } finally {
    await app.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const out = path.resolve(process.argv[2] ?? 'growth-folders');
  const made = await makeGrowthFolders(out);
  console.log(`${out}: large folder of ${made.rows} pupil skill rows, ${made.valid} validated`);
}
