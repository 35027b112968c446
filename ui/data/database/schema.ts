import type Database from '../../shell/sql';
import { AppError } from '../../app/app-error';

/** Schema version written into a new database and reached by the migration. */
export const DB_VERSION = 2;

export const CREATE_SETTINGS_SQL =
  'CREATE TABLE IF NOT EXISTS settings (id VARCHAR(32) PRIMARY KEY, value TEXT)';

export const INSERT_VERSION_SQL = `INSERT INTO settings VALUES ('version', ${DB_VERSION})`;

export const CREATE_CLASSROOM_SQL =
  'CREATE TABLE IF NOT EXISTS classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, ' +
  'startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL)';

export const CREATE_CLASSROOM_SKILL_SQL =
  'CREATE TABLE IF NOT EXISTS classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, ' +
  'parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, ' +
  'FOREIGN KEY (classroom) REFERENCES classroom(id), FOREIGN KEY (parent) REFERENCES classroom_skill(id))';

export const CREATE_STUDENT_SQL =
  'CREATE TABLE IF NOT EXISTS student (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, ' +
  'name VARCHAR(255) NOT NULL, evaluation TEXT, FOREIGN KEY (classroom) REFERENCES classroom(id))';

export const CREATE_STUDENT_SKILL_SQL =
  'CREATE TABLE IF NOT EXISTS student_skill (id VARCHAR(36), student VARCHAR(36) NOT NULL, ' +
  'parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, data TEXT, ' +
  'position INTEGER DEFAULT 0, FOREIGN KEY (student) REFERENCES student(id), PRIMARY KEY (student, id))';

/**
 * Searches for what the program looks up in growing tables, which would
 * otherwise be scanned whole: the insertion counter's MAX(position) at every
 * pupil row, a node's copies by identifier (renames, statistics) and by
 * parent (statistics, deletions), a classroom's pupils and skill rows, and the
 * rows a foreign key must look for at every deletion. Only indexes: a file
 * holding them is read by any reader of the version-2 schema.
 */
export const CREATE_INDEX_STATEMENTS: readonly string[] = [
  'CREATE INDEX IF NOT EXISTS student_skill_position ON student_skill (position)',
  'CREATE INDEX IF NOT EXISTS student_skill_id ON student_skill (id)',
  // Without the domains (no parent): a search for them would take every pupil's of every classroom,
  // where the classroom's pupils' own rows are the few the statistics need.
  'CREATE INDEX IF NOT EXISTS student_skill_parent ON student_skill (parent) WHERE parent IS NOT NULL',
  'CREATE INDEX IF NOT EXISTS student_classroom ON student (classroom)',
  'CREATE INDEX IF NOT EXISTS classroom_skill_classroom ON classroom_skill (classroom)',
  'CREATE INDEX IF NOT EXISTS classroom_skill_parent ON classroom_skill (parent)',
];

/** Statements run in one transaction, as the migration does. */
function asOneTransaction(statements: readonly string[]): string {
  return ['BEGIN IMMEDIATE', ...statements, 'COMMIT'].join(';\n') + ';';
}

/** A new database, in the order the statements must run. */
export const CREATE_SCHEMA_STATEMENTS: readonly string[] = [
  CREATE_SETTINGS_SQL,
  INSERT_VERSION_SQL,
  CREATE_CLASSROOM_SQL,
  CREATE_CLASSROOM_SKILL_SQL,
  CREATE_STUDENT_SQL,
  CREATE_STUDENT_SKILL_SQL,
];

export const SELECT_VERSION_SQL = "SELECT value FROM settings WHERE id = 'version'";

/** Version 1 to 2: `student_skill` gets its (student, id) key and a foreign key on the pupil. */
export const MIGRATION_V1_STATEMENTS: readonly string[] = [
  'ALTER TABLE student_skill RENAME TO student_skill_old',
  CREATE_STUDENT_SKILL_SQL,
  'INSERT INTO student_skill (id, student, parent, title, depth, data, position) ' +
    'SELECT id, student, parent, title, depth, data, position FROM student_skill_old',
  "UPDATE settings SET value = $1 WHERE id = 'version'",
];

/**
 * The migration as one request, so that it runs on one pooled connection as
 * one transaction: the bridge runs every statement of a text in turn on the
 * request's connection and rolls back a transaction the request leaves open,
 * so a failed step leaves the version-1 file as it was and the next opening
 * tries again from the start.
 */
export const MIGRATION_V1_SQL = asOneTransaction(MIGRATION_V1_STATEMENTS);

export const VERSION_NOT_FOUND = 'Version de la base de données non trouvée';

/**
 * All six statements in order, then the indexes, as one transaction: a first start cut short
 * (the program stopped, a full disk) leaves an empty file rather than half a
 * schema, and an empty file is taken for a new one at the next start.
 */
export const CREATE_SCHEMA_SQL = asOneTransaction([...CREATE_SCHEMA_STATEMENTS, ...CREATE_INDEX_STATEMENTS]);

export async function createSchema(db: Database): Promise<boolean> {
  await db.execute(CREATE_SCHEMA_SQL, []);
  return true;
}

export const COUNT_TABLES_SQL = "SELECT COUNT(*) AS count FROM sqlite_master WHERE type = 'table'";

/** True when the file holds no table at all: new, or left empty by an interrupted first start. */
export async function isEmpty(db: Database): Promise<boolean> {
  const rows = await db.select<{ count: number }[]>(COUNT_TABLES_SQL, []);
  return rows[0].count === 0;
}

export async function getVersion(db: Database): Promise<number> {
  const rows = await db.select<{ value: string }[]>(SELECT_VERSION_SQL, []);
  if (rows.length === 0) throw new AppError(VERSION_NOT_FOUND);
  return parseInt(String(rows[0].value), 10);
}

/**
 * Gives a version-2 file the indexes it lacks. Only after the migration: the
 * indexes belong to the version-2 table, and one made on a version-1 table
 * would follow it to `student_skill_old` at the rename and keep its name from
 * the new table. Never fails: without its indexes a file is slower, not wrong.
 */
async function makeIndexes(db: Database): Promise<void> {
  await db.batch(CREATE_INDEX_STATEMENTS.map((query) => ({ query, values: [] }))).catch(() => undefined);
}

/**
 * True when a migration ran to its end; never fails, whatever the file holds.
 * A version-2 file, migrated or not, gets its indexes; any other is left alone.
 */
export async function updateDb(db: Database): Promise<boolean> {
  try {
    const version = await getVersion(db);
    if (version === DB_VERSION) await makeIndexes(db);
    if (version !== 1) return false;
    await db.execute(MIGRATION_V1_SQL, [String(DB_VERSION)]);
    await makeIndexes(db);
    return true;
  } catch {
    return false;
  }
}
