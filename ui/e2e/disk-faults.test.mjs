// A pupil list added when the data folder's disk is full, a start on a full disk or on a folder turned read-only,
// and a move of the data to another disk, in the real window: the teacher reads the cause in French before the
// system's own text. The small file system is the program's own (the harness's smallDisk).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, smallDisk, smallDiskSkip, waitFor, writePng } from './harness.mjs';
import { clickEnding as click } from './kept-folders.mjs';
import { uuid, writeClassroom } from './pupil-screens.mjs';
import {
  dialogOpen,
  element,
  Key,
  notifications,
  press,
  reloadFromEntry,
  startupDone,
  texts,
} from './screens.mjs';

let root;
before(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-disk-faults-'));
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

// A classroom whose pupils each take some pages of the database, so that a list needs new room on disk.
const TREE = Array.from({ length: 4 }, (_, d) => ({
  title: `Domaine ${d + 1}`,
  skills: Array.from({ length: 4 }, (_, m) => ({
    title: `Compétence ${d + 1}.${m + 1}`,
    skills: Array.from({ length: 6 }, (_, s) => ({
      title: `Savoir-faire ${d + 1}.${m + 1}.${s + 1} ${'·'.repeat(60)}`,
    })),
  })),
}));

/** The program on a small disk holding its data folder, showing a classroom; the disk's end is the caller's. */
async function startOnSmallDisk(name) {
  const configHome = path.join(root, name, 'config');
  const folder = path.join(root, name, 'Clé USB');
  fs.mkdirSync(path.join(configHome, identifier), { recursive: true });
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(configHome, identifier, 'config.json'), JSON.stringify({ dataPath: folder }));
  const disk = await smallDisk({ size: '8m', folder });
  let app;
  try {
    app = await launchApp({ env: { XDG_CONFIG_HOME: configHome }, smallDisk: disk });
    await startupDone(app);
    const db = `sqlite:${path.join(folder, 'data.sqlite')}`;
    assert.equal((await app.invoke('plugin:sql|load', { db })).ok, true);
    const run = async (query, values) => {
      const r = await app.invoke('plugin:sql|execute', { db, query, values });
      assert.equal(r.ok, true, JSON.stringify(r.value));
    };
    await writeClassroom({ execute: run }, { id: uuid(7), name: 'Petite Section', tree: TREE, pupils: [] });
    await reloadFromEntry(app);
    return { app, disk };
  } catch (e) {
    await app?.close();
    await disk.close();
    throw e;
  }
}

/** Types a list of pupils into the list dialog and presses "Créer". */
async function addPupils(app, count) {
  await waitFor(async () => (await texts(app, '.q-page .q-btn')).includes("Ajouter une liste d'élève"), {
    what: 'the classroom page',
  });
  await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
  await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
  const field = await element(app, '.name-input textarea');
  for (let i = 1; i <= count; i++) await field.sendKeys(`Élève ${i}`, ...(i < count ? [Key.ENTER] : []));
  await press(app, '.name-action', 'Créer');
}

async function causeShown(app, cause, technical) {
  const text = await waitFor(async () => (await notifications(app)).find((t) => t.includes(technical)), {
    timeout: 30000,
    what: `a notification with "${technical}"`,
  });
  assert.ok(text.startsWith(`${cause} Détail technique : `), text);
  return text;
}

test('a pupil list added on a full disk tells that the disk is full', { skip: smallDiskSkip() }, async () => {
  const { app, disk } = await startOnSmallDisk('full');
  try {
    // Everything left on the disk taken by another file.
    try {
      fs.writeFileSync(disk.file('film.mp4'), Buffer.alloc(16 * 1024 * 1024));
    } catch (error) {
      assert.equal(/** @type {NodeJS.ErrnoException} */ (error).code, 'ENOSPC');
    }
    await addPupils(app, 20);
    await causeShown(app, 'Le disque est plein.', 'database or disk is full');
    assert.equal(await dialogOpen(app, 'Ajouter des élèves'), true);
  } finally {
    await app.close();
    await disk.close();
  }
});

// SQLite's files already open stay writable when the folder turns read-only, and the pool keeps only connections
// that may write, so the teacher meets a read-only folder at the next opening of the database: the start.
test(
  'a data folder turned read-only: the next start names the cause and changes no file',
  { skip: smallDiskSkip() },
  async () => {
    const { app, disk } = await startOnSmallDisk('read-only');
    await app.close();
    let again;
    try {
      disk.readOnly();
      assert.throws(() => fs.writeFileSync(disk.file('essai.txt'), 'x'), { code: 'EROFS' });
      const before = folderBytes(disk.file());
      again = await launchApp({
        env: { XDG_CONFIG_HOME: path.join(root, 'read-only', 'config') },
        smallDisk: disk,
      });
      const text = await waitFor(
        async () => (await notifications(again)).find((t) => t.includes('readonly database')),
        { timeout: 30000, what: 'a notification with "readonly database"' },
      );
      assert.ok(
        text.includes(
          'Le disque ou le dossier des données est en lecture seule : rien ne peut y être enregistré.',
        ),
        text,
      );
      assert.deepEqual(folderBytes(disk.file()), before);
    } finally {
      await again?.close();
      await disk.close();
    }
  },
);

// SQLite opens its -shm index first: on a full disk, it cannot grow (SQLITE_IOERR_SHMSIZE) before any write.
test('a start on a full disk tells that the disk is full', { skip: smallDiskSkip() }, async () => {
  const { app, disk } = await startOnSmallDisk('full-at-start');
  await app.close();
  let again;
  try {
    disk.fill();
    const before = digests(disk.file());
    again = await launchApp({
      env: { XDG_CONFIG_HOME: path.join(root, 'full-at-start', 'config') },
      smallDisk: disk,
    });
    const file = path.join(disk.path, 'data.sqlite');
    const text = await waitFor(
      async () => (await notifications(again)).find((t) => t.startsWith(`Le fichier de données « ${file} »`)),
      { timeout: 30000, what: 'the notice of the failed start' },
    );
    assert.match(
      text,
      /^Le fichier de données « .+ » n'a pas pu être ouvert\. Le disque est plein\. Détail technique : error returned from database: \(code: (?:13|4874)\) (?:database or disk is full|disk I\/O error)$/,
    );
    assert.doesNotMatch(text, /débranché|abîmé/);
    // SQLite's own side files aside, which it made before it met the full disk.
    assert.deepEqual(digests(disk.file()), before);
  } finally {
    await again?.close();
    await disk.close();
  }
});

// A rename cannot cross file systems, and the move is renames only: a folder on another disk (a USB key) is
// refused before anything moves.
test(
  'a move of the data to another disk says so in French and leaves both folders as they were',
  { skip: smallDiskSkip() },
  async () => {
    const configHome = path.join(root, 'other-disk', 'config');
    const data = path.join(configHome, identifier);
    const disk = await smallDisk({ size: '8m' });
    let app;
    try {
      app = await launchApp({
        env: { XDG_CONFIG_HOME: configHome, KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([disk.path]) },
        smallDisk: disk,
      });
      await startupDone(app);
      const db = `sqlite:${path.join(data, 'data.sqlite')}`;
      await app.invoke('plugin:sql|load', { db });
      await writeClassroom(
        {
          execute: async (query, values) =>
            assert.equal((await app.invoke('plugin:sql|execute', { db, query, values })).ok, true),
        },
        { id: uuid(8), name: 'Moyenne Section', tree: TREE, pupils: [] },
      );
      // Everything committed in data.sqlite itself, so that its bytes are the data.
      await app.invoke('plugin:sql|execute', { db, query: 'PRAGMA wal_checkpoint(TRUNCATE)', values: [] });
      writePng(path.join(data, 'pictures', 'ecole.png'), 4, 4);
      await reloadFromEntry(app);
      const dataBefore = digests(data);
      const diskBefore = digests(disk.file());
      assert.ok(dataBefore['data.sqlite'] && dataBefore['settings.json'] && dataBefore['pictures/ecole.png']);

      await click(app, '.q-header .q-btn', 'menu');
      await click(app, '.q-menu .q-item', 'Paramètres');
      await click(app, '.q-dialog .q-tab', 'Avancée');
      await click(app, '.q-dialog .q-btn', 'Déplacer les données');
      await waitFor(
        async () =>
          (await texts(app, '.q-dialog .q-card')).some((t) =>
            t.includes('toutes les données vont être déplacées'),
          ),
        { what: 'the move question' },
      );
      await click(app, '.q-dialog .q-btn', 'Déplacer');
      const text = await causeShown(
        app,
        "Le dossier choisi est sur un autre disque : les données ne peuvent être déplacées qu'au sein d'un même disque.",
        'Invalid cross-device link (os error 18)',
      );
      assert.match(text, /Détail technique : Invalid cross-device link \(os error 18\) : .+$/);
      assert.deepEqual(digests(data), dataBefore);
      assert.deepEqual(digests(disk.file()), diskBefore);
      assert.equal(
        fs.readFileSync(path.join(data, 'config.json'), 'utf8'),
        JSON.stringify({ dataPath: data }, null, 2),
      );
    } finally {
      await app?.close();
      await disk.close();
    }
  },
);

/** The SHA-256 of every file under `folder` but SQLite's own side files, by relative name. */
function digests(folder) {
  return Object.fromEntries(
    Object.entries(folderBytes(folder))
      .filter(([name]) => !/^data\.sqlite-(wal|shm)$/.test(name))
      .map(([name, bytes]) => [name, createHash('sha256').update(bytes, 'base64').digest('hex')]),
  );
}

/** Every file under `folder`, by relative name, with its bytes in base64. */
function folderBytes(folder) {
  return Object.fromEntries(
    fs
      .readdirSync(folder, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => {
        const file = path.join(e.parentPath, e.name);
        return [path.relative(folder, file), fs.readFileSync(file).toString('base64')];
      })
      .sort(([a], [b]) => a.localeCompare(b)),
  );
}
