// The program killed or ended at the worst moments: a data-folder move cut
// short at one of its steps, then a real start that must show the teacher's
// classrooms; a move record that cannot be used; and an exit while the update
// server drips its answer one byte a second.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { executable, launchApp, processGone, programPids, waitFor } from './harness.mjs';
import { startUpdateServer } from './https-server.mjs';
import { clickEnding as click, machine } from './kept-folders.mjs';
import { notifications, quietEnv, reloadFromEntry, startupDone } from './pupil-screens.mjs';

const classrooms = [
  ['c1', 'Les Lilas'],
  ['c2', 'Les Tulipes'],
];

/** The classroom tabs that the start shows (there are tabs from two classrooms on). */
const tabs = (app) =>
  app.evaluate(async () =>
    [...document.querySelectorAll('.classroom-tabs .q-tab')].map((t) => t.textContent.trim()),
  );

/**
 * A first start that stores the two classrooms in the configuration folder, then shows them: the page is
 * reloaded so that its own start-up has opened the first classroom before a test opens a dialog (a route
 * change made by the start-up afterwards would dismiss it).
 */
async function firstStart(m, env = {}) {
  const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome, ...env } });
  await startupDone(app);
  const db = `sqlite:${path.join(m.appConfig, 'data.sqlite')}`;
  for (const [id, name] of classrooms) {
    const r = await app.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO classroom VALUES ($1, $2, 2026, 0)',
      values: [id, name],
    });
    assert.equal(r.ok, true, JSON.stringify(r));
  }
  await reloadFromEntry(app);
  return app;
}

const moveNotices = async (app) =>
  (await notifications(app)).filter((n) => n.message.includes('déplacement des données'));

/** A real start on what the folders hold: the classrooms it shows, and what it said of the move. */
async function realStart(m, { noticeExpected = false } = {}) {
  const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome } });
  try {
    await startupDone(app);
    const shown = await waitFor(async () => ((await tabs(app)).length ? tabs(app) : null), {
      what: 'the tabs',
    });
    const notices = noticeExpected
      ? await waitFor(async () => ((await moveNotices(app)).length ? moveNotices(app) : null), {
          what: 'the notice of the move',
        })
      : await moveNotices(app);
    return { tabs: shown, notices };
  } finally {
    await app.close();
  }
}

describe('a data-folder move killed at a step', () => {
  for (const step of ['moved data.sqlite', 'moved settings.json', 'synced']) {
    test(`killed at "${step}", the next start shows the classrooms from the old folder`, async () => {
      const m = machine('kerbelle-crash-');
      const target = path.join(m.root, 'Clé USB');
      fs.mkdirSync(target);
      try {
        const app = await firstStart(m, {
          KERBELLE_TEST_MOVE_KILL_AT: step,
          KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([target]),
        });
        const old = app.pid;
        try {
          await click(app, '.q-header .q-btn', 'menu');
          await click(app, '.q-menu .q-item', 'Paramètres');
          await click(app, '.q-dialog .q-tab', 'psychologyAvancée');
          await click(app, '.q-dialog .q-btn', 'drive_file_move_outlineDéplacer les données');
          await click(app, '.q-dialog .q-btn', 'Déplacer').catch(() => {});
          await waitFor(() => processGone(old), { timeout: 20000, what: 'the program to be killed' });
        } finally {
          await app.close();
        }
        assert.ok(fs.existsSync(path.join(m.appConfig, 'data-move.json')), 'the move left its record');
        const shown = await realStart(m);
        assert.deepEqual(shown.tabs, ['Les Lilas', 'Les Tulipes']);
        assert.deepEqual(shown.notices, []);
        assert.deepEqual(fs.readdirSync(target), []);
        assert.equal(fs.existsSync(path.join(m.appConfig, 'data-move.json')), false);
      } finally {
        fs.rmSync(m.root, { recursive: true, force: true });
      }
    });
  }

  test('a record that cannot be read is reported in red and the start goes on with config.json', async () => {
    const m = machine('kerbelle-crash-');
    try {
      await (await firstStart(m)).close();
      const record = path.join(m.appConfig, 'data-move.json');
      fs.writeFileSync(record, '{"srcFolder":');
      const shown = await realStart(m, { noticeExpected: true });
      assert.deepEqual(shown.tabs, ['Les Lilas', 'Les Tulipes']);
      assert.equal(shown.notices.length, 1, JSON.stringify(shown.notices));
      assert.equal(shown.notices[0].negative, true);
      assert.match(
        shown.notices[0].message,
        /^Un déplacement des données a été interrompu et n'a pas pu être terminé : le fichier .*data-move\.json est illisible\. .*rien n'a été supprimé\.$/,
      );
      assert.equal(fs.readFileSync(record, 'utf8'), '{"srcFolder":');
    } finally {
      fs.rmSync(m.root, { recursive: true, force: true });
    }
  });
});

describe('exit while the update server drips its answer', () => {
  const m = machine('kerbelle-crash-');
  /** @type {import('./https-server.mjs').UpdateServer | undefined} */
  let server;
  let requests = 0;
  const drips = new Set();
  before(async () => {
    // One byte of the answer's head a second: never stalled, never finished within minutes.
    server = await startUpdateServer(m.root, (req) => {
      requests += 1;
      const head = 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n' + 'X-Drip: x\r\n'.repeat(100);
      let sent = 0;
      const drip = setInterval(() => {
        if (req.socket.destroyed || sent >= head.length) return clearInterval(drip);
        req.socket.write(head[sent++]);
      }, 1000);
      drips.add(drip);
    });
  });
  after(() => {
    for (const drip of drips) clearInterval(drip);
    server?.close();
    fs.rmSync(m.root, { recursive: true, force: true });
  });

  const ways = {
    'the window closed': (app) => app.driver.close(),
    'plugin:process|exit': (app) => app.invoke('plugin:process|exit', { code: 0 }),
    'plugin:process|restart': (app) => app.invoke('plugin:process|restart', {}),
  };
  for (const [way, end] of Object.entries(ways)) {
    test(`${way}: the process is gone within 2 s`, async () => {
      const app = await launchApp({
        env: {
          ...quietEnv,
          XDG_CONFIG_HOME: m.configHome,
          ...server.env,
        },
      });
      try {
        await startupDone(app);
        const seen = requests;
        // The changelog fetch starts once the notice is set up.
        await waitFor(() => requests > seen || requests > 0, { timeout: 20000, what: 'the update fetch' });
        const start = Date.now();
        void end(app).catch(() => {});
        await waitFor(() => processGone(app.pid), {
          timeout: 20000,
          interval: 20,
          what: 'the process to end',
        });
        const took = Date.now() - start;
        assert.ok(took < 2000, `the process took ${took} ms to end`);
        if (way.endsWith('restart')) {
          const fresh = await waitFor(() => programPids(executable, app.dirs.home)[0], {
            what: 'the new process',
          });
          assert.notEqual(fresh, app.pid);
        }
      } finally {
        await app.close();
      }
    });
  }
});
