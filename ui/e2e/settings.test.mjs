// The settings dialog, the password lock and the update notice in the real window: a password set and
// asked for at the next start, the notice fed by a local HTTPS server, and moves of the data folder.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { executable, identifier, launchApp, processGone, programPids, waitFor } from './harness.mjs';
import { startUpdateServer } from './https-server.mjs';
import { clickEnding as click, machine } from './kept-folders.mjs';
import { quietEnv, reloadFromEntry, startupDone } from './pupil-screens.mjs';

const quiet = quietEnv;
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : undefined);

const menu = async (app, entry) => {
  await click(app, '.q-header .q-btn', 'menu');
  await click(app, '.q-menu .q-item', entry);
};

/** Types into the dialog's field labelled `label`, as the keyboard would fill it. */
const type = (app, label, text) =>
  waitFor(
    () =>
      app.evaluate(
        async (label, text) => {
          const field = [...document.querySelectorAll('.q-dialog .q-field')].find(
            (f) => f.querySelector('.q-field__label')?.textContent === label,
          );
          /** @type {HTMLInputElement | HTMLTextAreaElement | null} */
          const input = field?.querySelector('input, textarea');
          if (!input) return false;
          input.focus();
          input.value = text;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          return true;
        },
        label,
        text,
      ),
    { what: `the field "${label}"` },
  );

const dialogs = (app) =>
  app.evaluate(async () => [...document.querySelectorAll('.q-dialog .q-card')].map((c) => c.textContent));

const notifications = (app) =>
  app.evaluate(async () =>
    [...document.querySelectorAll('.q-notification')].map((n) => ({
      message: n.querySelector('.q-notification__message').textContent,
      negative: n.classList.contains('bg-negative'),
    })),
  );

/**
 * Opens "Déplacer les données" from the menu on a target that holds data, answers the question with
 * `answer` and returns the first notification whose text holds `told`.
 */
const answerMoveOntoData = async (app, answer, told) => {
  await menu(app, 'Paramètres');
  await click(app, '.q-dialog .q-tab', 'psychologyAvancée');
  await click(app, '.q-dialog .q-btn', 'drive_file_move_outlineDéplacer les données');
  await waitFor(async () => (await dialogs(app)).some((d) => d.includes('des données sont déjà présentes')), {
    what: 'the overwrite-or-use question',
  });
  await click(app, '.q-dialog .q-btn', answer);
  return waitFor(async () => (await notifications(app)).find((t) => t.message.includes(told)), {
    what: `the answer to "${answer}"`,
  });
};

describe('password', () => {
  const m = machine('kerbelle-settings-');
  after(() => fs.rmSync(m.root, { recursive: true, force: true }));
  const HASH = createHash('sha256').update('École2024', 'utf8').digest('hex').toUpperCase();

  test('"École2024" set in the dialog is stored as its hash', async () => {
    assert.ok(HASH.startsWith('650E439A') && HASH.endsWith('8EAC2'), HASH);
    const app = await launchApp({ env: { ...quiet, XDG_CONFIG_HOME: m.configHome } });
    try {
      await startupDone(app);
      await menu(app, 'Paramètres');
      await click(app, '.q-dialog .q-tab', 'vpn_keySécurité');
      await type(app, 'Mot de passe', 'École2024');
      await type(app, 'Validation', 'École2024');
      await click(app, '.q-dialog .q-btn', 'saveSauvegarder');
      await waitFor(() => JSON.parse(read(path.join(m.appConfig, 'settings.json'))).password === HASH, {
        what: 'the hash in settings.json',
      });
    } finally {
      await app.close();
    }
  });

  test('the next start locks until the password is given; a wrong one marks the field', async () => {
    const app = await launchApp({ env: { ...quiet, XDG_CONFIG_HOME: m.configHome } });
    try {
      await waitFor(async () => (await dialogs(app)).some((d) => d.includes('Connexion')), {
        timeout: 30000,
        what: 'the lock',
      });
      const state = () =>
        app.evaluate(async () => ({
          spinner: document.getElementById('loading-spinner') !== null,
          marked: document.querySelector('.q-dialog .q-field')?.classList.contains('q-field--error') ?? null,
          focused: /** @type {HTMLInputElement | null} */ (document.activeElement)?.type ?? null,
        }));
      await waitFor(async () => (await state()).focused === 'password', { what: 'the focus in the field' });
      assert.deepEqual(await state(), { spinner: true, marked: false, focused: 'password' });

      await type(app, 'Mot de passe', 'école2024');
      await click(app, '.q-dialog .q-btn', 'checkValider');
      await waitFor(async () => (await state()).marked, { what: 'the mark' });
      assert.equal((await state()).spinner, true);

      await type(app, 'Mot de passe', 'École2024');
      await app.evaluate(async () =>
        document
          .querySelector('.q-dialog input')
          .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13, bubbles: true })),
      );
      await startupDone(app);
      await waitFor(async () => !(await dialogs(app)).some((d) => d.includes('Connexion')), {
        what: 'the lock to close',
      });
    } finally {
      await app.close();
    }
  });
});

describe('update notice', () => {
  const m = machine('kerbelle-settings-');
  /** @type {import('./https-server.mjs').UpdateServer | undefined} */
  let server;
  let versionStatus = 200;
  before(async () => {
    server = await startUpdateServer(m.root, (req, res) => {
      if (req.url === '/version') {
        res.statusCode = versionStatus;
        res.end(versionStatus === 200 ? 'v1.2.6\n' : 'absent');
      } else if (req.url === '/changelog') {
        res.end('## 1.2.6\r\n* Nouveau tableau\r\n');
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
  });
  after(() => {
    server?.close();
    fs.rmSync(m.root, { recursive: true, force: true });
  });

  test('opens with the changelog, and a forced check that gets a 404 shows two red toasts', async () => {
    const app = await launchApp({
      env: {
        ...quiet,
        XDG_CONFIG_HOME: m.configHome,
        ...server.env,
      },
    });
    try {
      await startupDone(app);
      const notice = () =>
        app.evaluate(async () => {
          const card = [...document.querySelectorAll('.q-dialog .q-card')].find((c) =>
            c.textContent.includes('Mise à jour disponible'),
          );
          if (!card) return null;
          return {
            title: card.querySelector('.text-h6').textContent,
            lines: [...card.querySelectorAll('p')].map((p) => p.textContent),
            changelog: card.querySelector('textarea').value,
          };
        });
      const shown = await waitFor(notice, { timeout: 30000, what: 'the update notice' });
      assert.deepEqual(shown, {
        title: ' Mise à jour disponible ',
        lines: [' Une nouvelle version est disponible : 1.2.6', ' Version actuelle : 1.2.5'],
        // A text field's value has its line ends as line feeds.
        changelog: '1.2.6 :\n- Nouveau tableau\n',
      });
      const checked = await waitFor(
        () => JSON.parse(read(path.join(m.appConfig, 'settings.json'))).lastUpdateCheck,
        { what: 'the time of the check in settings.json' },
      );
      assert.equal(typeof checked, 'number');
      await click(app, '.q-dialog .q-btn', 'closeIgnorer');
      await waitFor(async () => (await notice()) === null, { what: 'the notice to close' });

      versionStatus = 404;
      await menu(app, 'Vérifier la mise à jour');
      const toasts = await waitFor(
        async () => {
          const all = await notifications(app);
          return all.length >= 2 ? all : null;
        },
        { what: 'two toasts' },
      );
      const prefix = 'Erreur lors de la vérification des mises à jour : ';
      const prefixed = toasts.find((t) => t.message.startsWith(prefix));
      assert.ok(prefixed, JSON.stringify(toasts));
      const reason = prefixed.message.slice(prefix.length);
      assert.match(reason, /^Erreur réseau : .*404/);
      assert.deepEqual(
        toasts.map((t) => t.negative),
        [true, true],
      );
      assert.ok(
        toasts.some((t) => t.message === reason),
        JSON.stringify(toasts),
      );
      assert.equal(JSON.parse(read(path.join(m.appConfig, 'settings.json'))).lastUpdateCheck, checked);
    } finally {
      await app.close();
    }
  });
});

/**
 * What would show a folder to the program besides the test's own handler, or undefined: a file manager that
 * its session bus can start (a service file, or a desktop session's bus), or GIO's handler for folders.
 */
const folderShower = (env) => {
  if (env.DBUS_SESSION_BUS_ADDRESS) return 'a desktop session, whose file manager may answer';
  const dataDirs = (env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share').split(':');
  for (const services of dataDirs.map((d) => path.join(d, 'dbus-1', 'services')))
    for (const name of fs.existsSync(services) ? fs.readdirSync(services) : [])
      if (read(path.join(services, name))?.includes('Name=org.freedesktop.FileManager1'))
        return `the file manager of ${path.join(services, name)}`;
  const gio = spawnSync('gio', ['mime', 'inode/directory'], {
    env: { ...env, LC_ALL: 'C' },
    encoding: 'utf8',
  });
  return /No default applications/.test(gio.stdout) && !/Registered applications:/.test(gio.stdout)
    ? undefined
    : gio.stdout.trim();
};

/** A folder handler the program's GIO finds first: a script that writes the folder it is given to `record`. */
function folderHandlerIn(root, record) {
  const script = path.join(root, 'open-folder.sh');
  fs.writeFileSync(
    script,
    `#!/bin/sh\nprintf '%s' "$1" > '${record}.part' && mv '${record}.part' '${record}'\n`,
    {
      mode: 0o700,
    },
  );
  fs.mkdirSync(path.join(root, 'share', 'applications'), { recursive: true });
  fs.writeFileSync(
    path.join(root, 'share', 'applications', 'kerbelle-test-folders.desktop'),
    `[Desktop Entry]\nType=Application\nName=Dossiers\nExec=${script} %u\nMimeType=inode/directory;\n`,
  );
  fs.mkdirSync(path.join(root, 'xdg-config'), { recursive: true });
  fs.writeFileSync(
    path.join(root, 'xdg-config', 'mimeapps.list'),
    '[Default Applications]\ninode/directory=kerbelle-test-folders.desktop\n',
  );
  return {
    XDG_DATA_DIRS: `${path.join(root, 'share')}:${process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share'}`,
    XDG_CONFIG_DIRS: path.join(root, 'xdg-config'),
  };
}

// The update check's own notices may come at any time.
const folderNotices = async (app) =>
  (await notifications(app)).filter((n) => n.message.includes('répertoire des données'));

describe('"Ouvrir le répertoire des données"', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-show-folder-'));
  const record = path.join(root, 'opened.txt');
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  // Without a file manager (as on the test machine) the notice names the folder and stays until closed;
  // with a handler for folders, the folder opens there and nothing is said.
  for (const { name, env, shown } of [
    { name: 'nothing can show the folder: its path is told', env: {}, shown: false },
    { name: 'a handler for folders opens it, silently', env: folderHandlerIn(root, record), shown: true },
  ])
    test(name, async (t) => {
      const app = await launchApp({ env: { ...quiet, ...env } });
      try {
        // The handler's case needs no file manager either: one would be asked first.
        const { XDG_DATA_DIRS, XDG_CONFIG_DIRS } = process.env;
        const shower = folderShower({ ...app.env, XDG_DATA_DIRS, XDG_CONFIG_DIRS });
        if (shower !== undefined) return t.skip(`this machine shows folders: ${shower}`);
        await startupDone(app);
        const folder = path.join(app.dirs.config, identifier);
        // A classroom, so that no creation dialog stands over the settings.
        await app.invoke('plugin:sql|execute', {
          db: `sqlite:${path.join(folder, 'data.sqlite')}`,
          query: "INSERT INTO classroom VALUES ('c1', 'Les Lilas', 2026, 0)",
          values: [],
        });
        await reloadFromEntry(app);
        await menu(app, 'Paramètres');
        await click(app, '.q-dialog .q-tab', 'psychologyAvancée');
        await click(app, '.q-dialog .q-btn', 'folderOuvrir le répertoire des données');
        if (shown) {
          assert.equal(await waitFor(() => read(record), { what: 'the folder handler' }), folder);
          assert.deepEqual(await folderNotices(app), []);
          return;
        }
        const told = await waitFor(async () => (await folderNotices(app))[0], { what: 'the notice' });
        assert.deepEqual(told, {
          message: `Aucune application ne peut afficher le répertoire des données sur cet ordinateur. Il se trouve ici : ${folder}`,
          negative: true,
        });
        assert.equal(
          await app.evaluate(async () => !!document.querySelector('.q-notification [aria-label="Fermer"]')),
          true,
          'the notice stays until closed',
        );
        assert.match(await app.readLog(), /show_in_folder: .+/);
      } finally {
        await app.close();
      }
    });
});

describe('data folder', () => {
  const m = machine('kerbelle-settings-');
  const target = path.join(m.root, 'Clé USB', 'Kerbelle');
  after(() => fs.rmSync(m.root, { recursive: true, force: true }));

  test('the same folder plus "/" is refused with nothing removed; a move to an empty folder restarts there', async () => {
    fs.mkdirSync(target, { recursive: true });
    const app = await launchApp({
      env: {
        ...quiet,
        XDG_CONFIG_HOME: m.configHome,
        KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([`${m.appConfig}/`, target]),
      },
    });
    try {
      await startupDone(app);
      const db = `sqlite:${path.join(m.appConfig, 'data.sqlite')}`;
      // On the page's own connection: the row stays in the write-ahead log until the database is closed.
      const inserted = await app.invoke('plugin:sql|execute', {
        db,
        query: "INSERT INTO classroom VALUES ('c1', 'Les Lilas', 2026, 0)",
        values: [],
      });
      assert.equal(inserted.ok, true, JSON.stringify(inserted));
      // The page shows that classroom before any dialog opens: no creation dialog stays under the settings.
      await reloadFromEntry(app);
      const items = () =>
        fs
          .readdirSync(m.appConfig)
          .filter((n) => !/-(wal|shm)$/.test(n))
          .sort();
      const before = items();
      const settingsBefore = read(path.join(m.appConfig, 'settings.json'));

      const refused = await answerMoveOntoData(app, 'Écraser', 'déjà le dossier des données');
      assert.equal(refused.negative, true);
      assert.deepEqual(items(), before);
      assert.equal(read(path.join(m.appConfig, 'settings.json')), settingsBefore);
      assert.equal(read(path.join(m.appConfig, 'config.json')), `{\n  "dataPath": "${m.appConfig}"\n}`);

      const old = app.pid;
      await click(app, '.q-dialog .q-btn', 'drive_file_move_outlineDéplacer les données');
      await waitFor(
        async () => (await dialogs(app)).some((d) => d.includes('toutes les données vont être déplacées')),
        { what: 'the move question' },
      );
      await click(app, '.q-dialog .q-btn', 'Déplacer').catch(() => {});
      await waitFor(() => processGone(old), { timeout: 20000, what: 'the old process to end' });
      const [fresh] = await waitFor(
        () => {
          const pids = programPids(executable, app.dirs.home).filter((p) => p !== old);
          return pids.length ? pids : null;
        },
        { what: 'the restarted process' },
      );
      assert.equal(read(path.join(m.appConfig, 'config.json')), JSON.stringify({ dataPath: target }));
      assert.equal(read(path.join(target, 'settings.json')), settingsBefore);

      const other = await app.attach(fresh);
      try {
        await startupDone(other);
        // The new start has settled the move's record.
        assert.deepEqual(fs.readdirSync(m.appConfig).sort(), ['config.json']);
        const moved = `sqlite:${path.join(target, 'data.sqlite')}`;
        await other.invoke('plugin:sql|load', { db: moved });
        const rows = await other.invoke('plugin:sql|select', {
          db: moved,
          query: 'SELECT id, name FROM classroom',
          values: [],
        });
        assert.deepEqual(rows, { ok: true, value: [{ id: 'c1', name: 'Les Lilas' }] });
      } finally {
        await other.close();
      }
    } finally {
      await app.close();
    }
  });
});

// The POSIX lock another process meets on SQLite's lock bytes of `file`: its holder's pid, or 0 when there is
// none. Perl makes the system call that Node has no binding for.
const sqliteLockHolder = (file) => {
  const script = `
use Fcntl;
open(my $fh, '<', $ARGV[0]) or die "open: $!";
my $range = pack('s s x4 q q i x4', F_WRLCK, 0, 0x40000000, 0x200, 0);
fcntl($fh, F_GETLK, $range) or die "getlk: $!";
my ($type, $whence, $start, $len, $pid) = unpack('s s x4 q q i x4', $range);
print $type == F_UNLCK ? 0 : $pid;
`;
  const run = spawnSync('perl', ['-e', script, file], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return Number(run.stdout);
};

describe('the data folder in use, reached through a link', () => {
  const m = machine('kerbelle-settings-');
  const link = path.join(m.root, 'Raccourci vers Kerbelle');
  after(() => fs.rmSync(m.root, { recursive: true, force: true }));

  test('"Utiliser" says it is the folder in use, does not restart, and leaves SQLite its locks', async () => {
    fs.symlinkSync(m.appConfig, link);
    const app = await launchApp({
      env: { ...quiet, XDG_CONFIG_HOME: m.configHome, KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([link]) },
    });
    try {
      await startupDone(app);
      const database = path.join(m.appConfig, 'data.sqlite');
      // The open database's own lock, seen from another process.
      assert.equal(sqliteLockHolder(database), app.pid);
      const configBefore = read(path.join(m.appConfig, 'config.json'));

      const told = await answerMoveOntoData(app, 'Utiliser', 'déjà le dossier des données');
      assert.deepEqual(told, {
        message:
          'Le dossier choisi est déjà le dossier des données : Kerbelle continue avec le dossier actuel.',
        negative: true,
      });
      assert.equal(sqliteLockHolder(database), app.pid);
      assert.equal(read(path.join(m.appConfig, 'config.json')), configBefore);
      assert.equal(processGone(app.pid), false);
      assert.deepEqual(programPids(executable, app.dirs.home), [app.pid]);
    } finally {
      await app.close();
    }
  });
});
