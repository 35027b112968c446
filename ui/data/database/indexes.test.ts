// @vitest-environment node
// The searches a growing file needs: made at every opening, whatever the file's past, with its rows untouched;
// and every statement of the database object searches rather than scans the tables that grow.
import { afterEach, describe, expect, it } from 'vitest';

import Database from '../../shell/sql';
import { AppDatabase } from './app-database';
import { makeV1Database } from './fixtures/v1-database';
import { CREATE_INDEX_STATEMENTS, CREATE_SCHEMA_STATEMENTS, CREATE_STUDENT_SKILL_SQL } from './schema';
import {
  PROGRESS_BY_DOMAIN_BY_MONTH_SQL,
  STUDENT_SKILLS_BY_MONTH_SQL,
  STUDENT_SKILLS_DATA_SQL,
} from './statistics';
import { makeModel, newFolder, rows, usePage } from './test-support';

const page = usePage();

const INDEXES = CREATE_INDEX_STATEMENTS.map((s) => s.split(' ')[5]).sort();
const indexesOf = async (db: Database) =>
  (
    await rows<{ name: string; tbl_name: string }>(
      db,
      "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
    )
  ).map((r) => `${r.tbl_name}.${r.name}`);
const tablesOf = async (db: Database) =>
  rows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
const everyRow = async (db: Database) => ({
  classroom: await rows(db, 'SELECT * FROM classroom ORDER BY rowid'),
  classroom_skill: await rows(db, 'SELECT * FROM classroom_skill ORDER BY rowid'),
  student: await rows(db, 'SELECT * FROM student ORDER BY rowid'),
  student_skill: await rows(db, 'SELECT * FROM student_skill ORDER BY position'),
  settings: await rows(db, 'SELECT * FROM settings'),
});
const expected = (table = 'student_skill') =>
  INDEXES.map((name) => `${name.startsWith('student_skill') ? table : name.replace(/_[a-z]+$/, '')}.${name}`);

/** Opens `folder`'s data.sqlite as the program does at a start: path, get(), and the schema for a new file. */
async function start(folder: string): Promise<AppDatabase> {
  await AppDatabase.initPath(folder);
  const app = await AppDatabase.get();
  if (await app.isEmpty()) await app.createSchema();
  return app;
}

afterEach(async () => AppDatabase.close());

describe('indexes at every opening', () => {
  it('are made with a new database, beside the five tables and the version row', async () => {
    const db = (await start(await newFolder(page))).getConnector();
    expect(await indexesOf(db)).toEqual(expected());
    expect((await tablesOf(db)).map((t) => t.name)).toEqual([
      'classroom',
      'classroom_skill',
      'settings',
      'student',
      'student_skill',
    ]);
    expect(await rows(db, 'SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }]);
  });

  it('are made for a migrated version-1 file, which keeps every row and position', async () => {
    const folder = await newFolder(page);
    const v1 = await makeV1Database(`${folder}/data.sqlite`);
    const before = await rows(v1, 'SELECT * FROM student_skill ORDER BY position');
    const db = (await start(folder)).getConnector();
    expect(await rows(db, 'SELECT * FROM settings')).toEqual([{ id: 'version', value: '2' }]);
    expect(await rows(db, 'SELECT * FROM student_skill ORDER BY position')).toEqual(before);
    expect(await rows(db, 'SELECT * FROM student_skill_old ORDER BY position')).toEqual(before);
    // On the new table, none on the old one.
    expect(await indexesOf(db)).toEqual(expected());
    const table = (await tablesOf(db)).find((t) => t.name === 'student_skill');
    expect(table?.sql).toBe(CREATE_STUDENT_SKILL_SQL.replace(' IF NOT EXISTS', ''));
  });

  it('are added to a version-2 file that lacks them, which keeps every row; a later opening changes nothing', async () => {
    const folder = await newFolder(page);
    const setup = await Database.load(`sqlite:${folder}/data.sqlite`);
    for (const statement of CREATE_SCHEMA_STATEMENTS) await setup.execute(statement);
    const app = new AppDatabase(setup);
    const classroom = await app.createClassroom('Classe', 2024, makeModel('M', [[3, 2], [1]]));
    for (const name of ['Alice', 'Bruno', 'Chloé']) await app.createStudent(classroom, name);
    await setup.execute(
      'UPDATE student_skill SET data = \'{"valid":true}\' WHERE depth = 2 AND rowid % 2 = 0',
    );
    const before = await everyRow(setup);
    const tables = await tablesOf(setup);
    expect(await indexesOf(setup)).toEqual([]);

    const db = (await start(folder)).getConnector();
    expect(await indexesOf(db)).toEqual(expected());
    expect(await everyRow(db)).toEqual(before);
    expect(await tablesOf(db)).toEqual(tables);

    await AppDatabase.close();
    const again = (await start(folder)).getConnector();
    expect(await indexesOf(again)).toEqual(expected());
    expect(await everyRow(again)).toEqual(before);
  });

  it('are not made in a file of another version, which the program leaves alone', async () => {
    const folder = await newFolder(page);
    const setup = await Database.load(`sqlite:${folder}/data.sqlite`);
    for (const statement of CREATE_SCHEMA_STATEMENTS.filter((s) => !s.startsWith('INSERT'))) {
      await setup.execute(statement);
    }
    await setup.execute("INSERT INTO settings VALUES ('version', '3')");
    expect(await indexesOf((await start(folder)).getConnector())).toEqual([]);
  });
});

describe('query plans', () => {
  /** Each statement the object sends while `work` runs, with its values. */
  async function recorded(work: () => Promise<unknown>) {
    const sent: { query: string; values: unknown[] }[] = [];
    const { execute, select, batch } = Database.prototype;
    Database.prototype.execute = function (this: Database, query, values = []) {
      sent.push({ query, values });
      return execute.call(this, query, values);
    };
    Database.prototype.select = function (this: Database, query: string, values: unknown[] = []) {
      sent.push({ query, values });
      return select.call(this, query, values);
    } as typeof select;
    Database.prototype.batch = function (this: Database, statements) {
      sent.push(...statements);
      return batch.call(this, statements);
    };
    try {
      await work();
    } finally {
      Object.assign(Database.prototype, { execute, select, batch });
    }
    return sent;
  }

  it('search the growing tables in every statement of the object, batches and statistics included', async () => {
    const app = await start(await newFolder(page));
    const db = app.getConnector();
    const sent = await recorded(async () => {
      const other = await app.createClassroom('Autre', 2024, makeModel('M', [[2]]));
      await app.createStudent(other, 'Zoé');
      const classroom = await app.createClassroom('Classe', 2025, makeModel('M', [[3, 2], [1]]));
      const pupils = await Promise.all(['Alice', 'Bruno'].map((n) => app.createStudent(classroom, n)));
      const tree = await app.getClassroomSkillsTree(classroom);
      const main = tree[0].skills[0];
      const skill = main.skills[0];
      await app.getStudents(classroom);
      await app.getStudentSkillsTree(pupils[0]);
      await app.updateStudentSkillOptions(pupils[0], skill.id, null);
      await app.updateClassroomAndStudentsSkillTitle(skill.id, 'Nouveau');
      const added = await app.addSkillToClassroomAndStudents(main.id, 'Ajout');
      await app.addSkillToStudent(pupils[1], main.id, 'Seul');
      await app.getModelsFromDatabase();
      for (const query of [STUDENT_SKILLS_DATA_SQL, STUDENT_SKILLS_BY_MONTH_SQL]) {
        await db.select(query, [pupils[0]]);
      }
      await db.select(PROGRESS_BY_DOMAIN_BY_MONTH_SQL, [classroom]);
      await app.deleteSkillToClassroomAndStudents(added);
      await app.deleteSkillToClassroomAndStudents(main.id);
      await app.deleteSkillFromStudent(pupils[1], tree[1].id);
      await app.deleteStudent(pupils[1]);
      await app.deleteClassroom(classroom);
    });
    const scans = [];
    for (const { query, values } of sent) {
      const plan = await rows<{ detail: string }>(db, `EXPLAIN QUERY PLAN ${query}`, values);
      // `classroom` holds a row per school year and class; the others grow with every pupil.
      for (const { detail } of plan) {
        if (/^SCAN (student_skill|student|classroom_skill)\b/.test(detail)) {
          scans.push(`${detail} in ${query}`);
        }
      }
    }
    expect(sent.length).toBeGreaterThan(100);
    expect(scans).toEqual([]);
  });
});
