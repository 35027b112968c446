// What the program leaves on disk: the files of a first start, a later start
// that only reads them, a start after the data folder was moved, and who else
// can read them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, waitFor, writePng } from './harness.mjs';
import { startupDone } from './screens.mjs';

const DEFAULT_SETTINGS_TEXT = JSON.stringify(
  {
    schoolName: 'École Maternelle',
    schoolPicture: '',
    showCover: true,
    showLegend: true,
    showEvaluation: true,
    printModel: 'list-by-domain',
    startPeriod: 'Septembre',
    endPeriod: 'Juin',
    showProgression: true,
    signatureDirection: '',
    directionName: '',
    signatureTeacher: '',
    teacherName: '',
    signatureGrayFilter: false,
    coverDecoration: 'frame',
    coverItems: [
      { item: 'title', label: 'Titre', show: true },
      { item: 'school', label: 'École', show: true },
      { item: 'school_picture', label: 'Photo', show: true },
      { item: 'classroom', label: 'Classe', show: true },
      { item: 'student', label: 'Élève', show: true },
      { item: 'year', label: 'Annéee', show: true },
    ],
    password: '',
    help: {},
  },
  null,
  2,
);

let root;
let configHome;
let appConfig;
before(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-storage-'));
  configHome = path.join(root, 'config');
  appConfig = path.join(configHome, identifier);
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

const modeOf = (file) => (fs.lstatSync(file).mode & 0o7777).toString(8).padStart(4, '0');
const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : undefined);
// The folder's entries, without the database's side files while it is open.
const entries = (folder) =>
  fs
    .readdirSync(folder)
    .filter((name) => !/^data\.sqlite-(wal|shm)$/.test(name))
    .sort();

/** One run of the program on this machine, until its start-up sequence has shown the pages. */
async function run(check) {
  const app = await launchApp({ env: { XDG_CONFIG_HOME: configHome } });
  try {
    await startupDone(app);
    await check(app);
  } finally {
    await app.close();
  }
}

async function schemaVersion(app, dataFolder) {
  const db = `sqlite:${path.join(dataFolder, 'data.sqlite')}`;
  const loaded = await app.invoke('plugin:sql|load', { db });
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  const rows = await app.invoke('plugin:sql|select', {
    db,
    query: "SELECT value FROM settings WHERE id='version'",
    values: [],
  });
  return rows.value;
}

test('a first start writes config.json, settings.json, pictures and the database into the configuration folder', async () => {
  assert.equal(fs.existsSync(appConfig), false);
  await run(async (app) => {
    await waitFor(() => read(path.join(appConfig, 'settings.json')) === DEFAULT_SETTINGS_TEXT, {
      what: 'the default settings file',
    });
    assert.equal(read(path.join(appConfig, 'config.json')), `{\n  "dataPath": "${appConfig}"\n}`);
    assert.equal(fs.readFileSync(path.join(appConfig, 'settings.json'))[0], '{'.charCodeAt(0));
    assert.ok(fs.statSync(path.join(appConfig, 'pictures')).isDirectory());
    assert.deepEqual(entries(appConfig), ['config.json', 'data.sqlite', 'pictures', 'settings.json']);
    assert.deepEqual(await schemaVersion(app, appConfig), [{ value: '2' }]);
  });
});

test('a second start reads both files and rewrites neither', async () => {
  const settingsFile = path.join(appConfig, 'settings.json');
  const mine = '{\n  "schoolName": "Les Lilas"\n}';
  fs.writeFileSync(settingsFile, mine);
  const config = read(path.join(appConfig, 'config.json'));
  const written = fs.statSync(settingsFile).mtimeMs;
  await run(async () => {
    assert.equal(read(settingsFile), mine);
    assert.equal(fs.statSync(settingsFile).mtimeMs, written);
    assert.equal(read(path.join(appConfig, 'config.json')), config);
    assert.deepEqual(entries(appConfig), ['config.json', 'data.sqlite', 'pictures', 'settings.json']);
  });
});

test('a start after a move of the data uses the folder that the one-line config.json names', async () => {
  const moved = path.join(root, 'Mes données');
  fs.mkdirSync(moved);
  fs.chmodSync(moved, 0o755);
  const chosenMode = modeOf(moved);
  const oneLine = JSON.stringify({ dataPath: moved });
  fs.writeFileSync(path.join(appConfig, 'config.json'), oneLine);
  await run(async (app) => {
    await waitFor(() => read(path.join(moved, 'settings.json')) === DEFAULT_SETTINGS_TEXT, {
      what: 'the settings file in the moved folder',
    });
    assert.deepEqual(await schemaVersion(app, moved), [{ value: '2' }]);
    // The teacher's folder is hers to open to others; what the program writes in it is private.
    assert.equal(modeOf(moved), chosenMode);
    for (const name of ['settings.json', 'data.sqlite']) assert.equal(modeOf(path.join(moved, name)), '0600');
    assert.equal(read(path.join(appConfig, 'config.json')), oneLine);
    assert.equal(read(path.join(appConfig, 'settings.json')), '{\n  "schoolName": "Les Lilas"\n}');
  });
});

/** Whether the uid nobody can read `file`: the text `cat` says when it cannot. */
const readByNobody = (file) =>
  spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'cat', file], {
    encoding: 'utf8',
  });

for (const umask of [0o022, 0o002]) {
  test(`a first start under umask ${umask.toString(8).padStart(3, '0')}: every folder it makes is 0700, every file 0600, and another account reads none`, async () => {
    const before = process.umask(umask);
    let app;
    try {
      // The program's umask is the one it is started with, through the driver.
      app = await launchApp({});
    } finally {
      process.umask(before);
    }
    try {
      await startupDone(app);
      const { config, data, cache, root } = app.dirs;
      const folder = path.join(config, identifier);
      const picture = path.join(folder, 'pictures', 'photo.png');
      const source = path.join(app.dirs.temp, 'photo.png');
      writePng(source, 4, 4);
      fs.chmodSync(source, 0o644);
      assert.deepEqual(await app.invoke('copy_picture', { src: source, dest: picture, resize: true }), {
        ok: true,
        value: true,
      });
      // While it runs, the write-ahead log and its index stand beside the database.
      await waitFor(() => fs.existsSync(path.join(folder, 'data.sqlite-shm')), { what: 'data.sqlite-shm' });
      const logs = path.join(data, identifier, 'logs');
      const modes = {};
      for (const made of [folder, path.join(folder, 'pictures'), path.join(data, identifier), logs]) {
        modes[made] = modeOf(made);
      }
      // The web engine's folders, named after the executable.
      for (const made of [path.join(data, 'kerbelle'), path.join(cache, 'kerbelle')])
        modes[made] = modeOf(made);
      const files = ['config.json', 'settings.json', 'data.sqlite', 'data.sqlite-wal', 'data.sqlite-shm']
        .map((name) => path.join(folder, name))
        .concat([picture, path.join(logs, 'Kerbelle.log')]);
      for (const file of files) modes[file] = modeOf(file);
      assert.deepEqual(
        modes,
        Object.fromEntries(Object.keys(modes).map((made) => [made, files.includes(made) ? '0600' : '0700'])),
      );

      if (process.getuid?.() !== 0) {
        console.log('# SKIPPED: reading as another account (nobody) needs root');
        return;
      }
      // The folders above are open, as homes are on many systems: the program's own modes alone keep the data.
      for (const above of [root, config, data]) fs.chmodSync(above, 0o755);
      const open = path.join(config, 'open.txt');
      fs.writeFileSync(open, 'x', { mode: 0o644 });
      assert.equal(readByNobody(open).status, 0, 'nobody must reach a file left open beside the data');
      for (const file of [
        path.join(folder, 'data.sqlite'),
        path.join(folder, 'settings.json'),
        picture,
        path.join(logs, 'Kerbelle.log'),
      ]) {
        const read = readByNobody(file);
        assert.notEqual(read.status, 0, `nobody read ${file}`);
        assert.match(read.stderr, /Permission denied/);
      }
    } finally {
      await app.close();
    }
  });
}
