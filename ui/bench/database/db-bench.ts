// What a teacher waits on when adding a list of pupils: a classroom made from a model of 150 skill rows, then
// 28 pupils each given a copy of the tree, one statement after another, from the page through the real
// kerbelle-bridge; next to the same statements run straight through SQLite's C API in the same run.
// Prints figures and asserts nothing. How to run it: see vitest.config.ts beside this file.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, it } from 'vitest';

import Database from '../../shell/sql';
import { startBridge, type Bridge } from '../../shell/testing/bridge';
import type { SkillsModel } from '../../data/model';
import { AppDatabase } from '../../data/database/app-database';

const PUPILS = 28;
const ROUNDS = 3;
const ROUND_TRIPS = 1000;

/** 3 domains of 4 main skills of 11, 11, 11 and 12 skills: 3 + 12 + 135 = 150 rows. */
const MODEL: SkillsModel = {
  title: 'Banc',
  skills: [1, 2, 3].map((d) => ({
    title: `Domaine ${d}`,
    color: '#A8D0E6',
    icon: 'fa-solid fa-book',
    skills: [11, 11, 11, 12].map((n, m) => ({
      title: `Compétence principale ${d}.${m + 1}`,
      skills: Array.from({ length: n }, (_, s) => ({ title: `Compétence ${d}.${m + 1}.${s + 1}` })),
    })),
  })),
};

interface Timing {
  classroomMs: number;
  pupilsMs: number;
  statements: number;
}

/** The bridge logs every statement with the time SQLite took inside it ("elapsed: X ms"). */
async function logSize(): Promise<number> {
  return stat(logFile()).then(
    (s) => s.size,
    () => 0,
  );
}
const logFile = () => join(bridge.dirs.appLog, 'Kerbelle.log');

async function sqliteTimeSince(offset: number): Promise<{ ms: number; statements: number }> {
  const text = (await readFile(logFile())).subarray(offset).toString();
  let ms = 0;
  let statements = 0;
  for (const match of text.matchAll(/\[sql\]\[DEBUG\].*elapsed: ([\d.]+) ms/g)) {
    ms += Number(match[1]);
    ++statements;
  }
  return { ms, statements };
}

let bridge: Bridge;
let work: string;
let direct: string;

beforeAll(async () => {
  bridge = await startBridge();
  work = await mkdtemp(join(tmpdir(), 'kerbelle-db-bench-'));
  direct = join(work, 'direct-inserts');
  const source = fileURLToPath(new URL('direct-inserts.c', import.meta.url));
  execFileSync('cc', ['-O2', '-o', direct, source, '-lsqlite3']);
});

afterAll(async () => {
  await bridge.stop();
  await rm(work, { recursive: true, force: true });
});

const COPY_INSERT = 'INSERT INTO student_skill';

/**
 * Counts every statement the page sends, so per-statement figures divide by what was really sent, and adds up
 * the time of the pupils' row copies, which run one after another.
 */
function countStatements() {
  const { execute, select } = Database.prototype;
  let n = 0;
  let copies = 0;
  let copyMs = 0;
  Database.prototype.execute = function (this: Database, query, values) {
    ++n;
    if (!query.startsWith(COPY_INSERT)) return execute.call(this, query, values);
    ++copies;
    const start = performance.now();
    return execute.call(this, query, values).finally(() => (copyMs += performance.now() - start));
  };
  Database.prototype.select = function (this: Database, ...args) {
    ++n;
    return select.apply(this, args) as never;
  };
  return {
    count: () => n,
    copies: () => ({ count: copies, ms: copyMs }),
    restore: () => {
      Object.assign(Database.prototype, { execute, select });
    },
  };
}

/** The SQL plugin's own direct program, when built: the copy inserts alone, on a tree of its own shape. */
function sqlDirectProgram(): string | undefined {
  const candidates = [
    process.env.KERBELLE_SQL_DIRECT,
    fileURLToPath(
      new URL('../../../build/native/shell/plugins/sql/tools/kerbelle-sql-direct', import.meta.url),
    ),
  ];
  return candidates.find((path) => path !== undefined && existsSync(path));
}

async function freshDatabase(name: string): Promise<AppDatabase> {
  const app = new AppDatabase(await Database.load(`sqlite:${join(work, name)}`));
  await app.createSchema();
  return app;
}

async function throughBridge(
  round: number,
  together = false,
): Promise<
  Timing & { tree: string; inside: { ms: number; statements: number }; copies: { count: number; ms: number } }
> {
  const app = await freshDatabase(`bridge-${round}${together ? '-together' : ''}.sqlite`);
  const offset = await logSize();
  const counter = countStatements();
  const t0 = performance.now();
  const classroom = await app.createClassroom('Banc', 2025, MODEL);
  const t1 = performance.now();
  if (together) {
    await Promise.all(Array.from({ length: PUPILS }, (_, i) => app.createStudent(classroom, `Élève ${i}`)));
  } else {
    for (let i = 0; i < PUPILS; ++i) await app.createStudent(classroom, `Élève ${i}`);
  }
  const t2 = performance.now();
  counter.restore();
  const inside = await sqliteTimeSince(offset);
  // The tree as stored, for the direct run: one line "depth parentIndex" per row, in storage order.
  const rows = await app
    .getConnector()
    .select<{ id: string; parent: string | null; depth: number }[]>(
      'SELECT id, parent, depth FROM classroom_skill WHERE classroom = $1',
      [classroom],
    );
  const index = new Map(rows.map((r, i) => [r.id, i]));
  const tree = rows.map((r) => `${r.depth} ${r.parent === null ? -1 : index.get(r.parent)}`).join('\n');
  return {
    classroomMs: t1 - t0,
    pupilsMs: t2 - t1,
    statements: counter.count(),
    tree,
    inside,
    copies: counter.copies(),
  };
}

function throughC(round: number, tree: string, ...mode: string[]): Timing {
  const file = join(work, `direct-${round}-${mode.join('-') || 'same'}.sqlite`);
  const out = execFileSync(direct, [file, '150', String(PUPILS), ...mode], { input: tree });
  return JSON.parse(out.toString()) as Timing;
}

async function roundTrip(): Promise<number> {
  const db = (await freshDatabase('round-trip.sqlite')).getConnector();
  await db.select('SELECT 1');
  const t0 = performance.now();
  for (let i = 0; i < ROUND_TRIPS; ++i) await db.select('SELECT 1');
  return (performance.now() - t0) / ROUND_TRIPS;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => value.toFixed(1).padStart(9);
const per = (value: number, n: number) => ((value / n) * 1000).toFixed(0).padStart(6) + ' µs';

it('classroom of 150 skill rows and 28 pupils, page through the bridge vs. SQLite C API', async () => {
  const bridgeRuns: Awaited<ReturnType<typeof throughBridge>>[] = [];
  const directRuns: Timing[] = [];
  let tree = '';
  for (let round = 0; round < ROUNDS; ++round) {
    const run = await throughBridge(round);
    tree = run.tree;
    bridgeRuns.push(run);
    directRuns.push(throughC(round, tree));
  }
  const noSync = throughC(0, tree, 'NORMAL');
  const noScan = throughC(0, tree, 'default', 'bound');
  const neither = throughC(0, tree, 'NORMAL', 'bound');
  const spread = throughC(0, tree, 'default', 'subquery', '10');
  const together = await throughBridge(0, true);
  const trip = await roundTrip();
  const sqlDirect = sqlDirectProgram();
  const theirs = sqlDirect
    ? (JSON.parse(execFileSync(sqlDirect, ['--pupils', String(PUPILS), '--skills', '150']).toString()) as {
        per_statement_us: number;
        statements: number;
      })
    : undefined;
  const copies = bridgeRuns.map((r) => r.copies.ms / r.copies.count);

  const b = {
    classroom: median(bridgeRuns.map((r) => r.classroomMs)),
    pupils: median(bridgeRuns.map((r) => r.pupilsMs)),
  };
  const c = {
    classroom: median(directRuns.map((r) => r.classroomMs)),
    pupils: median(directRuns.map((r) => r.pupilsMs)),
  };
  const nb = bridgeRuns[0].statements;
  const nc = directRuns[0].statements;
  const lines = [
    '',
    `Database benchmark: ${PUPILS} pupils × 150 rows, median of ${ROUNDS} rounds (ms; per statement in µs)`,
    `                              classroom      pupils       total   statements   per statement`,
    `page → kerbelle-bridge    ${ms(b.classroom)}   ${ms(b.pupils)}   ${ms(b.classroom + b.pupils)}   ${String(nb).padStart(10)}   ${per(b.classroom + b.pupils, nb)}`,
    `  of which inside SQLite  ${ms(median(bridgeRuns.map((r) => r.inside.ms)))} ms over ${bridgeRuns[0].inside.statements} logged statements (the bridge's own timing)`,
    `SQLite C API, same        ${ms(c.classroom)}   ${ms(c.pupils)}   ${ms(c.classroom + c.pupils)}   ${String(nc).padStart(10)}   ${per(c.classroom + c.pupils, nc)}`,
    `ratio bridge / direct     ${((b.classroom + b.pupils) / (c.classroom + c.pupils)).toFixed(2).padStart(9)}`,
    `pupil row copies alone: page → bridge ${per(median(copies), 1)} per insert` +
      (theirs
        ? `; SQL plugin's direct program ${per(theirs.per_statement_us / 1000, 1)} over ${theirs.statements}` +
          ` (ratio ${((median(copies) * 1000) / theirs.per_statement_us).toFixed(2)})`
        : ' (SQL plugin direct program not built: set KERBELLE_SQL_DIRECT)'),
    '',
    'Where the time goes (C API, one setting changed at a time):',
    `  synchronous NORMAL (no sync per commit)        pupils ${ms(noSync.pupilsMs)}`,
    `  position bound, no MAX(position) table scan    pupils ${ms(noScan.pupilsMs)}`,
    `  both                                           pupils ${ms(neither.pupilsMs)}`,
    `  statements sent to 10 connections in turn      pupils ${ms(spread.pupilsMs)}`,
    `  one page → bridge round trip (SELECT 1)        ${per(trip, 1)}`,
    `  28 pupils created at once (as the list dialog) pupils ${ms(together.pupilsMs)} through the bridge`,
    `Rounds, bridge pupils: ${bridgeRuns.map((r) => r.pupilsMs.toFixed(0)).join(', ')}; direct pupils: ${directRuns.map((r) => r.pupilsMs.toFixed(0)).join(', ')}`,
    '',
  ];
  console.log(lines.join('\n'));
});
