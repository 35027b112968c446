// Programs with configuration folders of their own (two accounts, two sessions) whose config.json names one
// data folder: the one that comes second says so in French and never opens the first's data, and no move
// or switch of a third replaces or takes them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, programPids, waitFor } from './harness.mjs';
import { clickEnding as click, machine } from './kept-folders.mjs';
import { quietEnv, startupDone } from './pupil-screens.mjs';
import { notifications } from './screens.mjs';
import { asAccount, canBecomeOthers, SKIP_REASON, TEACHERS } from '../shell/testing/accounts.mjs';
import { otherProgramHolding } from '../shell/testing/other-program.mjs';
import { readerLocking } from '../shell/testing/reader-lock.mjs';

const FAILED = "Impossible d'initialiser la configuration";
const OPEN_ELSEWHERE =
  'déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ordinateur)';

/** Every file under `folder` with its bytes; SQLite's shared index only by its presence (readers mark it). */
function files(folder) {
  const found = {};
  for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
    const file = path.join(entry.parentPath, entry.name);
    if (entry.isDirectory()) found[file] = 'folder';
    else found[file] = file.endsWith('-shm') ? 'index' : fs.readFileSync(file).toString('base64');
  }
  return found;
}

/** What the processes of the program started with `home` (its engine's helpers too) hold open in `folder`. */
function descriptorsIn(home, folder) {
  const held = [];
  for (const pid of programPids(null, home)) {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      try {
        const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
        if (target.startsWith(folder + path.sep)) held.push(`${pid}: ${target}`);
      } catch {
        // closed meanwhile
      }
    }
  }
  return held;
}

/** A configuration folder whose config.json names `dataFolder`. */
function pointedAt(prefix, dataFolder) {
  const m = machine(prefix);
  fs.mkdirSync(m.appConfig, { recursive: true });
  fs.writeFileSync(path.join(m.appConfig, 'config.json'), JSON.stringify({ dataPath: dataFolder }));
  return m;
}

const shownTexts = async (app) => (await notifications(app)).map((t) => t.trim());
const waitShown = (app, text) =>
  waitFor(async () => (await shownTexts(app)).includes(text), { timeout: 30000, what: `"${text}"` });

const menu = async (app, entry) => {
  await click(app, '.q-header .q-btn', 'menu');
  await click(app, '.q-menu .q-item', entry);
};

/** "Déplacer les données" onto the folder the chooser gives, then `button`, which is refused with `text`. */
async function refusedInSettings(app, button, text) {
  await click(app, '.q-dialog .q-btn', 'drive_file_move_outlineDéplacer les données');
  await waitFor(
    async () =>
      app.evaluate(async () =>
        [...document.querySelectorAll('.q-dialog .q-card')].some((c) =>
          c.textContent.includes('des données sont déjà présentes'),
        ),
      ),
    { what: 'the overwrite-or-use question' },
  );
  await click(app, '.q-dialog .q-btn', button);
  await waitFor(async () => (await shownTexts(app)).some((t) => t.startsWith(text)), {
    timeout: 30000,
    what: `the refusal of "${button}"`,
  });
}

// The first program, on its own data (the first start's, in its configuration folder), with a classroom.
let first;
let folder;
before(async () => {
  first = await launchApp({ env: quietEnv });
  await startupDone(first);
  folder = path.join(first.dirs.config, identifier);
  const db = `sqlite:${path.join(folder, 'data.sqlite')}`;
  const inserted = await first.invoke('plugin:sql|execute', {
    db,
    query: "INSERT INTO classroom VALUES ('c1', 'Les Lilas', 2026, 0)",
    values: [],
  });
  assert.equal(inserted.ok, true, JSON.stringify(inserted));
});
after(() => first?.close());

test('a second program on the data folder tells it in French, holds nothing of it and changes nothing', async () => {
  const m = pointedAt('kerbelle-second-', folder);
  const before = files(folder);
  const second = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome } });
  try {
    await waitShown(
      second,
      `Le fichier de données « ${path.join(folder, 'data.sqlite')} » n'a pas pu être ouvert. Ces données sont ` +
        `${OPEN_ELSEWHERE} : fermez-le, puis ouvrez Kerbelle de nouveau.`,
    );
    await waitShown(second, FAILED);
    assert.deepEqual(descriptorsIn(second.dirs.home, folder), []);
    // Where the probe looks, the first's are seen.
    assert.ok(descriptorsIn(first.dirs.home, folder).some((d) => d.endsWith(`${path.sep}data.sqlite`)));
    assert.ok(!fs.readFileSync(`/proc/${second.pid}/maps`, 'utf8').includes(folder), 'no file of it mapped');
    assert.deepEqual(files(folder), before);
    assert.deepEqual(fs.readdirSync(m.appConfig), ['config.json']);
  } finally {
    await second.close();
    fs.rmSync(m.root, { recursive: true, force: true });
  }
  // The first goes on with its data.
  const rows = await first.invoke('plugin:sql|select', {
    db: `sqlite:${path.join(folder, 'data.sqlite')}`,
    query: 'SELECT name FROM classroom',
    values: [],
  });
  assert.deepEqual(rows, { ok: true, value: [{ name: 'Les Lilas' }] });
});

test('another program can neither move its data over the first\'s ("Écraser") nor switch to them ("Utiliser")', async () => {
  const m = machine('kerbelle-third-');
  const third = await launchApp({
    env: {
      ...quietEnv,
      XDG_CONFIG_HOME: m.configHome,
      KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([folder, folder]),
    },
  });
  try {
    await startupDone(third);
    const before = files(folder);
    const own = files(m.appConfig);
    const config = fs.readFileSync(path.join(m.appConfig, 'config.json'), 'utf8');
    await menu(third, 'Paramètres');
    await click(third, '.q-dialog .q-tab', 'psychologyAvancée');
    for (const [button, text] of [
      ['Écraser', `Les données du dossier choisi sont ${OPEN_ELSEWHERE} : rien n'a été déplacé ni effacé.`],
      [
        'Utiliser',
        `Les données du dossier choisi sont ${OPEN_ELSEWHERE} : Kerbelle continue avec le dossier actuel.`,
      ],
    ]) {
      await refusedInSettings(third, button, text);
    }
    assert.deepEqual(files(folder), before);
    assert.equal(fs.readFileSync(path.join(m.appConfig, 'config.json'), 'utf8'), config);
    assert.deepEqual(Object.keys(files(m.appConfig)).sort(), Object.keys(own).sort());
    assert.equal(programPids(null, third.dirs.home).includes(third.pid), true, 'no restart');
  } finally {
    await third.close();
    fs.rmSync(m.root, { recursive: true, force: true });
  }
});

for (const kind of /** @type {const} */ (['open-file-description', 'posix'])) {
  test(`a reader's ${kind} lock on the claim's byte does not keep the teacher's start out`, async () => {
    const m = machine('kerbelle-reader-');
    // The data of an earlier start, which any reader of the file can lock.
    fs.mkdirSync(m.appConfig, { recursive: true });
    fs.writeFileSync(path.join(m.appConfig, 'data.sqlite'), '');
    const reader = await readerLocking(path.join(m.appConfig, 'data.sqlite'), kind);
    let app;
    try {
      app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome } });
      await startupDone(app);
      const inserted = await app.invoke('plugin:sql|execute', {
        db: `sqlite:${path.join(m.appConfig, 'data.sqlite')}`,
        query: "INSERT INTO classroom VALUES ('c1', 'Les Roses', 2026, 0)",
        values: [],
      });
      assert.equal(inserted.ok, true, JSON.stringify(inserted));
      // Nothing of the data is told (an update check on a fresh machine may say its own).
      assert.deepEqual(
        (await shownTexts(app)).filter((t) => /données|Kerbelle|verrouill/.test(t)),
        [],
      );
    } finally {
      await app?.close();
      await reader.stop();
      fs.rmSync(m.root, { recursive: true, force: true });
    }
  });
}

test(
  'a group folder that holds another account’s data, his program running: "Écraser" and "Utiliser" are refused and his files stay as they were',
  { skip: canBecomeOthers ? false : SKIP_REASON },
  async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-group-'));
    fs.chmodSync(root, 0o755);
    const shared = path.join(root, 'partage');
    fs.mkdirSync(path.join(shared, 'pictures'), { recursive: true });
    fs.chownSync(shared, 0, TEACHERS.group);
    fs.chmodSync(shared, 0o2775);
    fs.writeFileSync(path.join(shared, 'data.sqlite'), "bruno's records");
    fs.writeFileSync(path.join(shared, 'settings.json'), '{"schoolName": "Les Roses"}');
    fs.writeFileSync(path.join(shared, 'pictures', 'a.png'), "bruno's picture");
    for (const name of ['data.sqlite', 'settings.json', 'pictures', 'pictures/a.png']) {
      fs.chownSync(path.join(shared, name), TEACHERS.bruno, TEACHERS.group);
      fs.chmodSync(path.join(shared, name), name === 'pictures' ? 0o700 : 0o600);
    }
    const bruno = await otherProgramHolding(shared, (home) => asAccount(TEACHERS.bruno, home));
    const m = machine('kerbelle-group-teacher-');
    let app;
    try {
      const before = files(shared);
      app = await launchApp({
        env: {
          ...quietEnv,
          XDG_CONFIG_HOME: m.configHome,
          KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([shared, shared]),
        },
      });
      await startupDone(app);
      await menu(app, 'Paramètres');
      await click(app, '.q-dialog .q-tab', 'psychologyAvancée');
      await refusedInSettings(
        app,
        'Écraser',
        `Le fichier « ${path.join(shared, 'data.sqlite')} » appartient à un autre compte de cet ordinateur : ` +
          "rien n'a été déplacé ni effacé. Seul ce compte peut remplacer ses données.",
      );
      // This program's account (root here) may write his files; his program is what keeps it off them.
      await refusedInSettings(
        app,
        'Utiliser',
        `Les données du dossier choisi sont ${OPEN_ELSEWHERE} : Kerbelle continue avec le dossier actuel.`,
      );
      assert.deepEqual(files(shared), before);
      assert.equal(programPids(null, app.dirs.home).includes(app.pid), true, 'no restart');
    } finally {
      await app?.close();
      await bruno.stop();
      fs.rmSync(m.root, { recursive: true, force: true });
      fs.rmSync(root, { recursive: true, force: true });
    }
  },
);
