// What the program leaves on disk: the files of a first start, a later start
// that only reads them, and a start after the data folder was moved.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, waitFor } from './harness.mjs';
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
  const oneLine = JSON.stringify({ dataPath: moved });
  fs.writeFileSync(path.join(appConfig, 'config.json'), oneLine);
  await run(async (app) => {
    await waitFor(() => read(path.join(moved, 'settings.json')) === DEFAULT_SETTINGS_TEXT, {
      what: 'the settings file in the moved folder',
    });
    assert.deepEqual(await schemaVersion(app, moved), [{ value: '2' }]);
    assert.equal(read(path.join(appConfig, 'config.json')), oneLine);
    assert.equal(read(path.join(appConfig, 'settings.json')), '{\n  "schoolName": "Les Lilas"\n}');
  });
});
