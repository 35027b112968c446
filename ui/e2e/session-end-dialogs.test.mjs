// The session's end (SIGTERM, SIGHUP) or a Ctrl+C (SIGINT) while the teacher has a dialog open: the
// print dialog (which runs a loop of its own), a file chooser or a question. The dialog is answered as
// cancelled, the database is closed whole, and the program ends with status 0, as a window close ends it.
// The signal comes once the dialog shows, or as it is asked for (before it shows: it is then answered
// without showing). A file chooser saves or opens, a question asks or confirms, one way for each timing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { launchApp, processGone, waitFor } from './harness.mjs';
import { addPupil, bookletReady, dataFolder, pressPrint, selectPupil } from './print-support.mjs';
import { quietEnv, startupDone } from './pupil-screens.mjs';

const SIGNALS = ['SIGTERM', 'SIGHUP', 'SIGINT'];
const SHOWN = 'once it shows';
const ASKED = 'as it is asked for';

/** Sends `message` on the page's bridge without waiting for its answer, which comes when the dialog closes. */
const post = (app, message) =>
  app.evaluate(async (message) => {
    window.webkit.messageHandlers.kerbelle.postMessage(message);
  }, message);
const call = (command, args) => `j${command}\0${JSON.stringify(args)}`;

// Each kind of dialog, as each timing asks for it: the title it shows (a regular expression), and how it is asked for (the print
// dialog from the print window, where the session is left).
const DIALOGS = {
  'the print dialog': () => ({
    title: '(Imprimer|Print)',
    ask: async (app, pupil) => {
      await selectPupil(app, pupil.classroom, pupil.id);
      await pressPrint(app);
      const handle = await waitFor(
        async () => (await app.driver.getAllWindowHandles()).find((h) => h !== app.mainHandle),
        { timeout: 15000, what: 'the print window to be driven' },
      );
      await app.driver.switchTo().window(handle);
      await bookletReady(app);
      await post(app, call('plugin:webview|print', {}));
    },
  }),
  'a file chooser': (timing) => {
    const [command, title] =
      timing === SHOWN
        ? ['plugin:dialog|save', 'Enregistrer le carnet']
        : ['plugin:dialog|open', 'Choisir une image'];
    return {
      title,
      ask: async (app) => {
        await post(app, call(command, { title }));
      },
    };
  },
  'a question': (timing) => ({
    title: 'Supprimer la classe',
    ask: async (app) => {
      const command = timing === SHOWN ? 'plugin:dialog|ask' : 'plugin:dialog|confirm';
      await post(
        app,
        call(command, { message: 'Supprimer la classe et ses élèves ?', title: 'Supprimer la classe' }),
      );
    },
  }),
};

/** The ids of the visible windows whose whole title matches `title`, a regular expression. */
function shownWindows(app, title) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
    env: app.env,
    encoding: 'utf8',
    timeout: 15000,
  });
  return found.stdout.trim();
}

/** Started, past its start-up, with a pupil written through the SQL bridge and the write-ahead log holding it. */
async function startWithData(env = {}) {
  const app = await launchApp({ env: { ...quietEnv, ...env }, exitStatus: true });
  try {
    await startupDone(app);
    app.mainHandle = await app.driver.getWindowHandle();
    const file = path.join(dataFolder(app), 'data.sqlite');
    const classroom = { name: 'Moyenne Section A', startYear: 2025 };
    const id = await addPupil(app, {
      classroom,
      name: 'Lou Kervella',
      domains: [
        {
          title: 'Explorer le monde',
          mains: [{ title: 'Le temps', skills: [{ title: 'Se repérer', valid: true }] }],
        },
      ],
    });
    assert.equal(
      fs.existsSync(`${file}-wal`),
      true,
      'the write-ahead log holds the rows until the pool closes',
    );
    return { app, file, pupil: { id, classroom: classroom.id } };
  } catch (e) {
    await app.close();
    throw e;
  }
}

/** Asks for `dialog` and, when `timing` says so, waits until it shows. */
async function openDialog(app, pupil, dialog, timing) {
  await dialog.ask(app, pupil);
  if (timing === SHOWN) {
    await waitFor(() => shownWindows(app, dialog.title), { timeout: 20000, what: `${dialog.title} to show` });
  }
}

/**
 * Waits for the program to end after `signals`, sent at `sent`, and checks that it ended as a window close
 * ends it: status 0, its log saying so, and data.sqlite alone holding the data.
 */
async function endedWhole(t, { app, file }, signals, sent) {
  // A hang is the fault: GTK's print dialog kept the program until the system's SIGKILL.
  await waitFor(() => processGone(app.pid), {
    timeout: 15000,
    interval: 20,
    what: `the program to end on ${signals.join(' and ')}`,
  });
  // A figure for the log, not a bound: the machine's load sets it.
  t.diagnostic(`ended ${Date.now() - sent} ms after ${signals[0]}`);
  assert.equal(await waitFor(() => app.exitStatus() !== null, { what: 'the exit status' }), true);
  assert.equal(app.exitStatus(), 0);
  const log = await app.readLog();
  assert.match(log, new RegExp(`ending on signal ${signals[0]}\n`));
  assert.match(log, /closed, ending with status 0\n/);
  assert.equal(fs.existsSync(`${file}-wal`), false, 'the write-ahead log was folded into data.sqlite');
  assert.equal(fs.existsSync(`${file}-shm`), false);
  const read = spawnSync('sqlite3', [file, 'SELECT name FROM student'], { encoding: 'utf8' });
  assert.equal(read.stdout.trim(), 'Lou Kervella', read.stderr);
  return log;
}

const cancelledLine = (dialog) =>
  new RegExp(`the program ends: the dialog \`${dialog.title}\` is answered as cancelled`);

for (const timing of [SHOWN, ASKED]) {
  describe(`an end signal with a dialog open, sent ${timing}`, () => {
    for (const [kind, dialogAsked] of Object.entries(DIALOGS)) {
      const dialog = dialogAsked(timing);
      for (const signal of SIGNALS) {
        test(`${signal} with ${kind}: the dialog is cancelled, the data closed, status 0`, async (t) => {
          const started = await startWithData();
          try {
            await openDialog(started.app, started.pupil, dialog, timing);
            const sent = Date.now();
            process.kill(started.app.pid, signal);
            const log = await endedWhole(t, started, [signal], sent);
            if (timing === SHOWN) assert.match(log, cancelledLine(dialog));
          } finally {
            await started.app.close();
          }
        });
      }
    }
  });
}

/** @param {number} pid */
const stopped = (pid) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('T');
  } catch {
    return false;
  }
};

// A session's end sends SIGHUP right after SIGTERM: the second comes while the first's end runs, or once
// the loop is over (the program stopped there by the test-only setting, so that it comes there every time).
describe('a second signal during the end, with the print dialog open', () => {
  const dialog = DIALOGS['the print dialog']();
  test('SIGTERM and SIGHUP together: status 0, the data closed', async (t) => {
    const started = await startWithData();
    try {
      await openDialog(started.app, started.pupil, dialog, SHOWN);
      const sent = Date.now();
      process.kill(started.app.pid, 'SIGTERM');
      process.kill(started.app.pid, 'SIGHUP');
      assert.match(await endedWhole(t, started, ['SIGTERM', 'SIGHUP'], sent), cancelledLine(dialog));
    } finally {
      await started.app.close();
    }
  });
  test('SIGHUP once the loop is over: let go, status 0', async (t) => {
    const started = await startWithData({ KERBELLE_TEST_SLOW_END: 'stop' });
    try {
      const { app } = started;
      await openDialog(app, started.pupil, dialog, SHOWN);
      const sent = Date.now();
      process.kill(app.pid, 'SIGTERM');
      await waitFor(() => stopped(app.pid), { what: 'the program to stop after its loop' });
      process.kill(app.pid, 'SIGHUP');
      process.kill(app.pid, 'SIGCONT');
      assert.match(await endedWhole(t, started, ['SIGTERM', 'SIGHUP'], sent), cancelledLine(dialog));
    } finally {
      await started.app.close();
    }
  });
});
