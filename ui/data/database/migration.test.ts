// @vitest-environment node
// The version check and the migration of a version-1 file, and a new file's schema, on real files.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import Database from '../../shell/sql';
import { AppDatabase } from './app-database';
import { BROKEN_ROW_VALUES, makeV1Database, type BrokenRow } from './fixtures/v1-database';
import { CREATE_INDEX_STATEMENTS, CREATE_STUDENT_SKILL_SQL, CREATE_SCHEMA_STATEMENTS } from './schema';
import { failure, newFolder, rows, shownDuring, usePage } from './test-support';

const page = usePage();

const ALL_ROWS = 'SELECT * FROM student_skill ORDER BY position';
const schemaOf = (db: Database) => rows(db, 'SELECT type, name, sql FROM sqlite_master ORDER BY name');
const versionRows = (db: Database) => rows(db, 'SELECT * FROM settings');

/** A database file of its own, opened as a later opening of the program would: a new handle and object. */
async function openFile(prepare: (file: string) => Promise<unknown>) {
  const file = join(await newFolder(page), 'data.sqlite');
  await prepare(file);
  const db = await Database.load(`sqlite:${file}`);
  return { file, db, app: new AppDatabase(db) };
}

describe('a new database', () => {
  it('gets the five tables and the version row "2"', async () => {
    const { file, db, app } = await openFile(async () => undefined);
    expect(await AppDatabase.updateDb(app)).toBe(false);
    expect(await app.createSchema()).toBe(true);
    const tables = (await schemaOf(db)).filter((t) => t.type === 'table').map((t) => t.name);
    expect(tables).toEqual(['classroom', 'classroom_skill', 'settings', 'student', 'student_skill']);
    expect(await versionRows(db)).toEqual([{ id: 'version', value: '2' }]);
    expect(await AppDatabase.getVersion(app)).toBe(2);
    expect(existsSync(`${file}-wal`)).toBe(true);
    expect(existsSync(`${file}-shm`)).toBe(true);
    // The program calls it only for a missing file: on one that has a version row, step 2 refuses.
    expect(await failure(app.createSchema())).toBe(
      'error returned from database: (code: 1555) UNIQUE constraint failed: settings.id',
    );
  });
});

describe('the version check', () => {
  it('migrates a version-1 file, keeping every row and its position, then leaves it alone', async () => {
    const { file, db, app } = await openFile(makeV1Database);
    const before = await rows(db, ALL_ROWS);
    expect(before).toHaveLength(12);

    expect(await AppDatabase.updateDb(app)).toBe(true);
    expect(await AppDatabase.getVersion(app)).toBe(2);
    expect(await rows(db, ALL_ROWS)).toEqual(before);
    expect(await rows(db, 'SELECT * FROM student_skill_old ORDER BY position')).toEqual(before);
    const table = (await schemaOf(db)).find((t) => t.name === 'student_skill');
    expect(table?.sql).toBe(CREATE_STUDENT_SKILL_SQL.replace(' IF NOT EXISTS', ''));

    // The new definition's keys hold: one node once per pupil, and only for a pupil that exists.
    const [id, student] = [before[2].id, before[2].student];
    expect(
      await failure(
        db.execute('INSERT INTO student_skill VALUES ($1, $2, NULL, $3, 2, NULL, 99)', [id, student, 'x']),
      ),
    ).toBe(
      'error returned from database: (code: 1555) UNIQUE constraint failed: student_skill.student, student_skill.id',
    );
    expect(
      await failure(
        db.execute('INSERT INTO student_skill VALUES ($1, $2, NULL, $3, 2, NULL, 99)', [id, 'nobody', 'x']),
      ),
    ).toBe('error returned from database: (code: 787) FOREIGN KEY constraint failed');

    // A second opening: a new handle and object on the same file changes nothing.
    const schema = await schemaOf(db);
    const second = new AppDatabase(await Database.load(`sqlite:${file}`));
    expect(await AppDatabase.updateDb(second)).toBe(false);
    expect(await schemaOf(db)).toEqual(schema);
    expect(await rows(db, ALL_ROWS)).toEqual(before);
    expect(await versionRows(db)).toEqual([{ id: 'version', value: '2' }]);
  });

  it.each<[BrokenRow]>([['duplicate-node'], ['missing-pupil']])(
    'leaves a version-1 file whole when a step fails (%s), and migrates it once the row is gone',
    async (broken) => {
      const { db, app } = await openFile((file) => makeV1Database(file, broken));
      const before = await rows(db, ALL_ROWS);
      const schema = await schemaOf(db);

      const shown = await shownDuring(page, async () => expect(await AppDatabase.updateDb(app)).toBe(false));
      expect(shown).toEqual([]);
      expect(await rows(db, ALL_ROWS)).toEqual(before);
      expect(await schemaOf(db)).toEqual(schema);
      expect(schema.some((t) => t.name === 'student_skill_old')).toBe(false);
      expect(await AppDatabase.getVersion(app)).toBe(1);
      // The connection that ran the failed migration went back to the pool out of any transaction.
      const busy = Array.from({ length: 12 }, () => db.execute('UPDATE settings SET value = value', []));
      await Promise.all(busy);

      const position = BROKEN_ROW_VALUES[broken][6];
      await db.execute('DELETE FROM student_skill WHERE position = $1', [position]);
      expect(await AppDatabase.updateDb(app)).toBe(true);
      expect(await AppDatabase.getVersion(app)).toBe(2);
      expect(await rows(db, ALL_ROWS)).toEqual(before.filter((row) => row.position !== position));
    },
  );

  it.each([
    [
      'version "2", but for its indexes',
      "INSERT INTO settings VALUES ('version', '2')",
      CREATE_INDEX_STATEMENTS.length,
    ],
    ['version "3"', "INSERT INTO settings VALUES ('version', '3')", 0],
  ])('changes nothing in a file of %s', async (_, insertVersion, indexes) => {
    const { db, app } = await openFile(async (file) => {
      const setup = await Database.load(`sqlite:${file}`);
      for (const statement of CREATE_SCHEMA_STATEMENTS.filter((s) => !s.startsWith('INSERT'))) {
        await setup.execute(statement);
      }
      await setup.execute(insertVersion);
    });
    const schema = await schemaOf(db);
    expect(await AppDatabase.updateDb(app)).toBe(false);
    const after = await schemaOf(db);
    const made = (t: Record<string, unknown>) => t.type === 'index' && t.sql !== null;
    expect(after.filter((t) => !made(t))).toEqual(schema);
    expect(after.filter(made)).toHaveLength(indexes);
  });

  it('opens a file without a settings table silently, passing the bridge text on from getVersion', async () => {
    const { app } = await openFile(async () => undefined);
    const shown = await shownDuring(page, async () => {
      expect(await AppDatabase.updateDb(app)).toBe(false);
      expect(await failure(AppDatabase.getVersion(app))).toBe(
        'error returned from database: (code: 1) no such table: settings',
      );
    });
    expect(shown).toEqual([]);
  });

  it('says once that the version row is missing, and opens', async () => {
    const { db, app } = await openFile(async () => undefined);
    await db.execute(CREATE_SCHEMA_STATEMENTS[0]);
    const shown = await shownDuring(page, async () => expect(await AppDatabase.updateDb(app)).toBe(false));
    expect(shown).toEqual(['Version de la base de données non trouvée']);
  });
});
