// @vitest-environment node
// Deletions are all or nothing: a statement that fails part-way leaves every row as it was.
import { beforeAll, describe, expect, it } from 'vitest';

import Database from '../../shell/sql';
import { AppError } from '../../app/app-error';
import type { AppDatabase } from './app-database';
import { makeModel, openNewDatabase, rejection, rows, usePage } from './test-support';

const page = usePage();
let app: AppDatabase;
let db: Database;

beforeAll(async () => {
  app = await openNewDatabase(page);
  db = app.getConnector();
});

const everyRow = async () => ({
  classroom: await rows(db, 'SELECT * FROM classroom ORDER BY rowid'),
  classroom_skill: await rows(db, 'SELECT * FROM classroom_skill ORDER BY rowid'),
  student: await rows(db, 'SELECT * FROM student ORDER BY rowid'),
  student_skill: await rows(db, 'SELECT * FROM student_skill ORDER BY position'),
});

/** A classroom of three pupils on D1 [M1: 3 skills, M2: 1 skill], D2 [M1: 2 skills]. */
async function classroom() {
  const id = await app.createClassroom('Classe', 2025, makeModel('M', [[3, 1], [2]]));
  const pupils = [];
  for (const name of ['Alice', 'Bruno', 'Chloé']) pupils.push(await app.createStudent(id, name));
  const tree = await app.getClassroomSkillsTree(id);
  return { id, pupils, tree };
}

/** Runs `meanwhile` once, just before the next batch reaches the bridge: after the reads, before the deletes. */
function beforeNextBatch(meanwhile: () => Promise<unknown>) {
  const { batch } = Database.prototype;
  Database.prototype.batch = async function (this: Database, statements) {
    Database.prototype.batch = batch;
    await meanwhile();
    return batch.call(this, statements);
  };
}

const guard = (table: string, when: string) =>
  db.execute(
    `CREATE TRIGGER guard BEFORE DELETE ON ${table} WHEN ${when} BEGIN SELECT RAISE(ABORT, 'gardé'); END`,
  );

describe('a deletion that fails part-way', () => {
  it.each([
    {
      what: 'a classroom whose node another classroom now refers to',
      async act({ id, tree }: Awaited<ReturnType<typeof classroom>>) {
        // The pupils' rows and the pupils go first; the classroom's skill rows then fail.
        const other = await app.createClassroom('Autre', 2025, makeModel('N', [[1]]));
        await db.execute('INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, 1, NULL)', [
          crypto.randomUUID(),
          other,
          tree[0].id,
          'Emprunt',
        ]);
        return rejection(app.deleteClassroom(id));
      },
      failure: 'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    },
    {
      what: 'a main skill that got a new skill after its tree was read',
      async act({ tree }: Awaited<ReturnType<typeof classroom>>) {
        const main = tree[0].skills[0];
        beforeNextBatch(() => app.addSkillToClassroom(main.id, 'Arrivée entre-temps'));
        return rejection(app.deleteSkillToClassroomAndStudents(main.id));
      },
      failure: "L'identifiant n'existe pas",
    },
    {
      what: "a skill whose last pupil's copy cannot go",
      async act({ pupils, tree }: Awaited<ReturnType<typeof classroom>>) {
        await guard('student_skill', `old.student = '${pupils[2]}'`);
        return rejection(app.deleteSkillToClassroomAndStudents(tree[0].skills[0].id));
      },
      failure: 'error returned from database: (code: 1811) gardé',
    },
    {
      what: 'a pupil whose own row cannot go after the skill rows',
      async act({ pupils }: Awaited<ReturnType<typeof classroom>>) {
        await guard('student', 'true');
        return rejection(app.deleteStudent(pupils[1]));
      },
      failure: 'error returned from database: (code: 1811) gardé',
    },
    {
      what: "a domain of one pupil whose own row cannot go after its descendants'",
      async act({ pupils, tree }: Awaited<ReturnType<typeof classroom>>) {
        await guard('student_skill', `old.id = '${tree[0].id}'`);
        return app.deleteSkillFromStudent(pupils[0], tree[0].id);
      },
      failure: false,
    },
  ])('leaves every row: $what', async ({ act, failure }) => {
    const fixture = await classroom();
    let before: Awaited<ReturnType<typeof everyRow>> | undefined;
    const { batch } = Database.prototype;
    // The rows as they stand when the last batch (the deletion's) starts, after what was added meanwhile.
    Database.prototype.batch = async function (this: Database, statements) {
      before = await everyRow();
      return batch.call(this, statements);
    };
    let outcome: unknown;
    try {
      outcome = await act(fixture);
    } finally {
      Database.prototype.batch = batch;
      await db.execute('DROP TRIGGER IF EXISTS guard');
    }
    expect(outcome instanceof AppError ? outcome.message : outcome).toBe(failure);
    expect(before).toBeDefined();
    expect(await everyRow()).toEqual(before);
  });

  it('deletes whole once nothing stands in the way', async () => {
    const { id, pupils, tree } = await classroom();
    const main = tree[0].skills[0];
    expect(await app.deleteSkillToClassroomAndStudents(main.id)).toBe(main.id);
    const ids = [main.id, ...main.skills.map((s) => s.id)];
    const left = await rows(
      db,
      `SELECT id FROM student_skill WHERE id IN (${ids.map((_, i) => `$${i + 1}`).join(', ')})`,
      ids,
    );
    expect(left).toEqual([]);
    expect(await app.deleteStudent(pupils[0])).toBe(true);
    expect(await app.deleteClassroom(id)).toBe(true);
    for (const [table, column] of [
      ['student_skill', 'student'],
      ['student', 'id'],
    ]) {
      expect(await rows(db, `SELECT * FROM ${table} WHERE ${column} IN ($1, $2, $3)`, pupils)).toEqual([]);
    }
    expect(await rows(db, 'SELECT * FROM classroom_skill WHERE classroom = $1', [id])).toEqual([]);
  });
});
