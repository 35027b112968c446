// @vitest-environment node
// A request the bridge's pool could not give a connection in time never ran: it is sent again, so a long
// queue (a list of pupils created at once) makes the last pupils wait instead of losing them.
import { afterEach, expect, it } from 'vitest';

import { setTransport } from '../../shell/core';
import { POOL_TIMEOUT } from '../../shell/sql';
import { AppDatabase } from './app-database';
import { makeModel, openNewDatabase, rows, shownDuring, usePage } from './test-support';

const page = usePage();

/** The real bridge, except that the first `times` requests of each command in `commands` time out in the pool. */
function crowdedPool(commands: Record<string, number>, answer: (cmd: string) => unknown) {
  const sent: string[] = [];
  setTransport((cmd, args) => {
    sent.push(cmd);
    if ((commands[cmd] ?? 0) > 0) {
      --commands[cmd];
      return Promise.reject(answer(cmd));
    }
    return page.bridge.call(cmd, args as Record<string, unknown>);
  });
  return sent;
}

afterEach(() => setTransport((cmd, args) => page.bridge.call(cmd, args as Record<string, unknown>)));

it('creates a pupil whole when the pool kept its requests waiting too long, telling nothing', async () => {
  const app = await openNewDatabase(page);
  const classroom = await app.createClassroom('Classe', 2025, makeModel('M', [[3, 2]]));
  // Each command's rejection as the bridge gives it: a batch's carries no statement index.
  const sent = crowdedPool({ 'plugin:sql|select': 2, 'plugin:sql|batch': 3 }, (cmd) =>
    cmd === 'plugin:sql|batch' ? { message: POOL_TIMEOUT, statement: null } : POOL_TIMEOUT,
  );
  let pupil = '';
  const shown = await shownDuring(page, async () => {
    pupil = await app.createStudent(classroom, 'Alice');
  });
  expect(shown).toEqual([]);
  expect(sent.filter((c) => c === 'plugin:sql|batch')).toHaveLength(4);
  const db = app.getConnector();
  expect(await rows(db, 'SELECT COUNT(*) AS n FROM student_skill WHERE student = $1', [pupil])).toEqual([
    { n: 8 },
  ]);
  expect(await rows(db, 'SELECT name FROM student WHERE id = $1', [pupil])).toEqual([{ name: 'Alice' }]);
});

it('passes any other failure on at once', async () => {
  const app = await AppDatabase.get();
  const sent = crowdedPool({ 'plugin:sql|select': 1 }, () => 'database is locked');
  await expect(app.getStudents('x')).rejects.toBe('database is locked');
  expect(sent).toEqual(['plugin:sql|select']);
});
