// What a teacher waits on in the sixth school year next to the first: the database object's operations on
// the current classroom of the two growth folders (bench/window/growth-folder.mjs), through the real
// kerbelle-bridge, each round on a fresh copy of the file; once as the program opens it (with its indexes)
// and once on the file as it was made, without them. Then what each index costs the adding of 28 pupils.
// Prints figures and asserts nothing:
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/growth-folder.mjs /tmp/growth
//   KERBELLE_GROWTH_FOLDERS=/tmp/growth KERBELLE_BRIDGE=<kerbelle-bridge> \
//     npx vitest run --config bench/database/vitest.config.ts growth
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';

import Database from '../../shell/sql';
import { startBridge, type Bridge } from '../../shell/testing/bridge';
import { AppDatabase } from '../../data/database/app-database';
import { CREATE_INDEX_STATEMENTS } from '../../data/database/schema';
import {
  PROGRESS_BY_DOMAIN_BY_MONTH_SQL,
  STUDENT_SKILLS_BY_MONTH_SQL,
  STUDENT_SKILLS_DATA_SQL,
} from '../../data/database/statistics';

const ROUNDS = Number(process.env.KERBELLE_GROWTH_ROUNDS ?? 5);
const FOLDERS = process.env.KERBELLE_GROWTH_FOLDERS ?? '/tmp/growth';
const PUPILS = 28;
const file = (folder: string) => join(FOLDERS, folder, 'fr.kerbelle-app', 'data.sqlite');

let bridge: Bridge;
let work: string;
let copies = 0;

beforeAll(async () => {
  bridge = await startBridge();
  work = await mkdtemp(join(tmpdir(), 'kerbelle-growth-bench-'));
});

afterAll(async () => {
  await bridge.stop();
  await rm(work, { recursive: true, force: true });
});

/** A fresh copy of a folder's file, opened as the program opens it (indexes made) or as it was made. */
async function open(folder: string, indexes: boolean): Promise<{ app: AppDatabase; openMs: number }> {
  const dir = join(work, `copy-${++copies}`);
  await mkdir(dir);
  await copyFile(file(folder), join(dir, 'data.sqlite'));
  const t0 = performance.now();
  let app: AppDatabase;
  if (indexes) {
    await AppDatabase.initPath(dir);
    app = await AppDatabase.get();
  } else {
    app = new AppDatabase(await Database.load(`sqlite:${join(dir, 'data.sqlite')}`));
  }
  return { app, openMs: performance.now() - t0 };
}

type Step = (
  app: AppDatabase,
  db: Database,
  current: { classroom: string; pupil: string },
) => Promise<unknown>;

const STEPS: Record<string, Step> = {
  'pupil list': (app, _, c) => app.getStudents(c.classroom),
  'classroom tree': (app, _, c) => app.getClassroomSkillsTree(c.classroom),
  'classroom chart query': (_, db, c) => db.select(PROGRESS_BY_DOMAIN_BY_MONTH_SQL, [c.classroom]),
  'pupil tree': (app, _, c) => app.getStudentSkillsTree(c.pupil),
  'pupil charts queries': (_, db, c) =>
    Promise.all([STUDENT_SKILLS_DATA_SQL, STUDENT_SKILLS_BY_MONTH_SQL].map((q) => db.select(q, [c.pupil]))),
  'booklet data': async (app, _, c) => {
    await app.getStudent(c.pupil);
    await app.getClassroom(c.classroom);
    await app.getStudentSkillsTree(c.pupil);
  },
  'group validation of 28': async (app, _, c) => {
    const skill = (await app.getClassroomSkillsTree(c.classroom))[1].skills[0].skills[0];
    const pupils = await app.getStudents(c.classroom);
    const result = { comment: '', obtainingMonth: 'Mai', valid: true, picture: '' };
    await Promise.all(pupils.map((p) => app.updateStudentSkillOptions(p.id, skill.id, result)));
  },
  'skill rename': async (app, _, c) => {
    const skill = (await app.getClassroomSkillsTree(c.classroom))[0].skills[0].skills[0];
    await app.updateClassroomAndStudentsSkillTitle(skill.id, 'Nommer les couleurs');
  },
  'skill deletion (main skill)': async (app, _, c) => {
    const main = (await app.getClassroomSkillsTree(c.classroom))[0].skills[1];
    await app.deleteSkillToClassroomAndStudents(main.id);
  },
  'adding 28 pupils at once': async (app, _, c) => {
    const names = Array.from({ length: PUPILS }, (_, i) => `Nouvel élève ${i + 1}`);
    await Promise.all(names.map((name) => app.createStudent(c.classroom, name)));
  },
  'classroom deletion': (app, _, c) => app.deleteClassroom(c.classroom),
};

interface Runs {
  open: number[];
  steps: Record<string, number[]>;
}

/** One round on a fresh copy: each step once, in order (the destructive ones last), timed alone. */
async function round(folder: string, indexes: boolean, runs: Runs): Promise<void> {
  const { app, openMs } = await open(folder, indexes);
  runs.open.push(openMs);
  const db = app.getConnector();
  const classroom = await app.getDefaultClassroom();
  const pupil = (await app.getStudents(classroom))[0].id;
  for (const [name, step] of Object.entries(STEPS)) {
    const t0 = performance.now();
    await step(app, db, { classroom, pupil });
    (runs.steps[name] ??= []).push(performance.now() - t0);
  }
  if (indexes) await AppDatabase.close();
  else await db.close();
}

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
};
const cell = (values: number[]) => {
  const s = stats(values);
  return `${s.median.toFixed(1).padStart(8)} (${s.min.toFixed(1)}–${s.max.toFixed(1)})`.padEnd(26);
};

/** The adding of 28 pupils on the large folder with every index, and with all but one. */
async function indexCosts(): Promise<string[]> {
  const lines = [];
  const addAll = STEPS['adding 28 pupils at once'];
  for (const left of [undefined, ...CREATE_INDEX_STATEMENTS]) {
    const times = [];
    for (let r = 0; r < ROUNDS; ++r) {
      const { app } = await open('large', true);
      const db = app.getConnector();
      if (left) await db.execute(`DROP INDEX ${left.split(' ')[5]}`);
      const classroom = await app.getDefaultClassroom();
      const t0 = performance.now();
      await addAll(app, db, { classroom, pupil: '' });
      times.push(performance.now() - t0);
      await AppDatabase.close();
    }
    lines.push(`  ${left ? `without ${left.split(' ')[5]}` : 'every index'}`.padEnd(40) + cell(times));
  }
  return lines;
}

const row = (name: string, a: number[], b: number[]) =>
  `${name.padEnd(30)}${cell(a)}${cell(b)}${(stats(b).median / stats(a).median).toFixed(2)}`;

// One figure table per case, printed as soon as it is measured; without the indexes the large folder's
// rounds take minutes.
for (const indexes of [true, false]) {
  it(
    indexes ? 'as the program opens the file (indexes made at the opening)' : 'without the indexes',
    async () => {
      const small: Runs = { open: [], steps: {} };
      const large: Runs = { open: [], steps: {} };
      for (let r = 0; r < ROUNDS; ++r) {
        // Alternated, so both folders see the same state of the machine.
        await round('small', indexes, small);
        await round('large', indexes, large);
      }
      const lines = [
        '',
        `Growth benchmark, ${indexes ? 'as the program opens the file (indexes made at the opening)' : 'without the indexes'}:`,
        `the current classroom (28 pupils, "Petite Section"), median (min–max) of ${ROUNDS} rounds in ms, through kerbelle-bridge`,
        `${''.padEnd(30)}${'one classroom'.padEnd(26)}${'six school years'.padEnd(26)}ratio`,
        row('opening (version check)', small.open, large.open),
        ...Object.keys(STEPS).map((name) => row(name, small.steps[name], large.steps[name])),
      ];
      console.log(lines.join('\n'));
    },
    3_600_000,
  );
}

it('what each index costs the adding of 28 pupils on the large folder', async () => {
  console.log(
    ['', 'Adding 28 pupils on the large folder, median (min–max) ms:', ...(await indexCosts())].join('\n'),
  );
}, 3_600_000);
