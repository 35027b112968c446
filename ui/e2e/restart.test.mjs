// The process plugin's restart: a new process of the same program, with the
// same arguments, takes over, and the old one ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  executable,
  identifier,
  launchApp,
  processGone,
  processStopped,
  programPids,
  waitFor,
} from './harness.mjs';
import { quietEnv, startupDone } from './pupil-screens.mjs';

const commandLine = (pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
/** The name `ps` and the system monitor show. */
const processName = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

/** The other processes of the program on the folders of `app`, once `old` has ended. */
const newProcesses = (app, old) =>
  waitFor(
    () => {
      const pids = programPids(executable, app.dirs.home).filter((p) => p !== old);
      return pids.length ? pids : null;
    },
    { what: 'the new process' },
  );

describe('restart', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(() => app?.close());

  test('restart brings up a new process, named as the first, that shows the entry page and answers the page', async () => {
    const old = app.pid;
    const oldCommandLine = commandLine(old);
    assert.equal(processName(old), 'kerbelle');
    // The old process ends without answering: the call's session goes with it.
    await app.invoke('plugin:process|restart', {}).catch(() => {});
    await waitFor(() => processGone(old), { what: 'the old process to end' });
    const [fresh] = await newProcesses(app, old);
    assert.equal(commandLine(fresh), oldCommandLine);
    assert.equal(processName(fresh), 'kerbelle');

    const other = await app.attach(fresh);
    try {
      assert.equal(await other.driver.getCurrentUrl(), 'kerbelle://localhost/');
      assert.deepEqual(await other.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
      assert.deepEqual(await other.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
    } finally {
      await other.close();
    }
  });
});

// The old process holds its data folder and its single-instance lock until it ends; its new process,
// started only then, never meets it, however late that is (a new process that met it would give up after
// its patience and show a box instead of the page).
describe('a restart onto another data folder whose old process ends late', () => {
  const ways = [
    { name: 'its last writes 40 s long', slowEnd: '40000', stoppedFor: 0 },
    { name: 'stopped 15 s while it ends', slowEnd: 'stop', stoppedFor: 15000 },
  ];
  for (const { name, slowEnd, stoppedFor } of ways) {
    test(`${name}: exactly one Kerbelle comes up, on the new data`, { timeout: 180000 }, async () => {
      const app = await launchApp({ env: { ...quietEnv, KERBELLE_TEST_SLOW_END: slowEnd } });
      try {
        await startupDone(app);
        // What "Utiliser" writes before it restarts.
        const target = path.join(app.dirs.root, 'Clé USB', 'Kerbelle');
        fs.mkdirSync(target, { recursive: true });
        fs.writeFileSync(
          path.join(app.dirs.config, identifier, 'config.json'),
          JSON.stringify({ dataPath: target }),
        );
        const old = app.pid;
        const asked = app.invoke('plugin:process|restart', {}).catch(() => {});
        if (stoppedFor) {
          await waitFor(() => processStopped(old), { what: 'the old process to stop' });
          await new Promise((resolve) => setTimeout(resolve, stoppedFor));
          assert.deepEqual(
            programPids(executable, app.dirs.home),
            [old],
            'nothing started while the old one holds',
          );
          process.kill(old, 'SIGCONT');
        }
        await waitFor(() => processGone(old), { timeout: 70000, what: 'the old process to end' });
        await asked;
        const [fresh, ...more] = await newProcesses(app, old);
        assert.deepEqual(more, []);

        const other = await app.attach(fresh);
        try {
          await startupDone(other);
          const db = `sqlite:${path.join(target, 'data.sqlite')}`;
          assert.deepEqual(await other.invoke('plugin:sql|load', { db }), { ok: true, value: db });
          const rows = await other.invoke('plugin:sql|select', {
            db,
            query: 'SELECT count(*) AS n FROM classroom',
            values: [],
          });
          assert.deepEqual(rows, { ok: true, value: [{ n: 0 }] });
          assert.equal(
            fs.existsSync(path.join(target, 'settings.json')),
            true,
            'the page runs on the new folder',
          );
          assert.deepEqual(programPids(executable, app.dirs.home), [fresh]);
        } finally {
          await other.close();
        }
      } finally {
        await app.close();
      }
    });
  }
});
