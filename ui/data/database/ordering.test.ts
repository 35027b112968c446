// @vitest-environment node
// Writes of one row requested without waiting reach the bridge one at a time, in order, and the last stays.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import Database from '../../shell/sql';
import type { SkillResult } from '../model';
import type { AppDatabase } from './app-database';
import { makeModel, openNewDatabase, rows, usePage } from './test-support';

const page = usePage();
let app: AppDatabase;

beforeAll(async () => {
  app = await openNewDatabase(page);
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** Records, for the statements that start with `prefix`, the values sent and how many were in flight at most. */
function watchExecute(prefix: string, keyOf: (values: unknown[]) => string) {
  const execute = Database.prototype.execute;
  const sent: unknown[][] = [];
  const inFlight = new Map<string, number>();
  let peakPerRow = 0;
  let peakTotal = 0;
  let total = 0;
  vi.spyOn(Database.prototype, 'execute').mockImplementation(function (this: Database, query, values = []) {
    if (!query.startsWith(prefix)) return execute.call(this, query, values);
    const key = keyOf(values);
    sent.push(values);
    inFlight.set(key, (inFlight.get(key) ?? 0) + 1);
    peakPerRow = Math.max(peakPerRow, inFlight.get(key)!);
    peakTotal = Math.max(peakTotal, ++total);
    return execute.call(this, query, values).finally(() => {
      inFlight.set(key, inFlight.get(key)! - 1);
      --total;
    });
  });
  return { sent, peaks: () => ({ perRow: peakPerRow, total: peakTotal }) };
}

describe('writes of the same row', () => {
  it("keep the order of a pupil's assessment texts while other pupils' writes overlap", async () => {
    const classroom = await app.createClassroom('Bilans', 2025, makeModel('M', []));
    const [a, b] = [await app.createStudent(classroom, 'A'), await app.createStudent(classroom, 'B')];
    const watch = watchExecute('UPDATE student SET evaluation', (values) => String(values[1]));

    const texts = Array.from({ length: 40 }, (_, i) => `<p>version ${i}</p>`);
    const done = texts.flatMap((text) => [
      app.updateStudentEvaluation(a, `${text} de A`),
      app.updateStudentEvaluation(b, `${text} de B`),
    ]);
    expect(await Promise.all(done)).toEqual(done.map(() => true));

    expect(watch.peaks().perRow).toBe(1);
    expect(watch.peaks().total).toBeGreaterThan(1);
    expect(watch.sent.filter((v) => v[1] === a).map((v) => v[0])).toEqual(texts.map((t) => `${t} de A`));
    expect((await app.getStudent(a)).evaluation).toBe(`${texts.at(-1)} de A`);
    expect((await app.getStudent(b)).evaluation).toBe(`${texts.at(-1)} de B`);
  });

  it("keep the order of a pupil's results for one skill, the last one staying", async () => {
    const classroom = await app.createClassroom('Résultats', 2025, makeModel('M', [[2]]));
    const pupil = await app.createStudent(classroom, 'A');
    const [first, second] = (await app.getClassroomSkillsTree(classroom))[0].skills[0].skills.map(
      (s) => s.id,
    );
    const watch = watchExecute('UPDATE student_skill SET data', (values) => `${values[1]}/${values[2]}`);

    const results: SkillResult[] = Array.from({ length: 30 }, (_, i) => ({
      comment: `essai ${i}`,
      obtainingMonth: i % 2 ? 'Mars' : '',
      valid: i % 2 === 1,
      picture: '',
    }));
    const done = results.flatMap((r) => [
      app.updateStudentSkillOptions(pupil, first, r),
      app.updateStudentSkillOptions(pupil, second, { ...r, valid: !r.valid }),
    ]);
    await Promise.all(done);

    expect(watch.peaks().perRow).toBe(1);
    expect(watch.sent.filter((v) => v[2] === first).map((v) => v[0])).toEqual(
      results.map((r) => JSON.stringify(r)),
    );
    const stored = await rows<{ id: string; data: string }>(
      app.getConnector(),
      'SELECT id, data FROM student_skill WHERE student = $1 AND depth = 2',
      [pupil],
    );
    const last = results.at(-1)!;
    expect(Object.fromEntries(stored.map((r) => [r.id, JSON.parse(r.data)]))).toEqual({
      [first]: last,
      [second]: { ...last, valid: !last.valid },
    });
  });

  it('goes on after a failed write of the same row', async () => {
    const classroom = await app.createClassroom('Échec', 2025, makeModel('M', []));
    const pupil = await app.createStudent(classroom, 'A');
    const execute = Database.prototype.execute;
    let failOnce = true;
    vi.spyOn(Database.prototype, 'execute').mockImplementation(function (this: Database, query, values = []) {
      if (failOnce && query.startsWith('UPDATE student SET evaluation')) {
        failOnce = false;
        // A statement SQLite refuses, so the failure is the bridge's own.
        return execute.call(this, 'UPDATE student SET missing = 1', values);
      }
      return execute.call(this, query, values);
    });
    const failed = app.updateStudentEvaluation(pupil, 'perdu');
    const next = app.updateStudentEvaluation(pupil, 'gardé');
    await expect(failed).rejects.toBe('error returned from database: (code: 1) no such column: missing');
    expect(await next).toBe(true);
    expect((await app.getStudent(pupil)).evaluation).toBe('gardé');
  });
});
