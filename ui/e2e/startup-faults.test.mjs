// Starts that meet a damaged or missing file, in the real window: what the teacher reads, and what is left
// on disk afterwards (every file as it was, or the unreadable one kept aside with its bytes).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, waitFor, writePng } from './harness.mjs';
import { files } from './kept-folders.mjs';
import { startupDone, texts } from './screens.mjs';

const FAILED = "Impossible d'initialiser la configuration";
const POINT_AT_DATA =
  "désignez-le dans « Paramètres » › « Avancée » (« Déplacer les données », puis « Utiliser » s'il en contient déjà).";

let root;
before(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-startup-faults-'));
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

/** A machine of its own: the configuration folder, and the data moved to "Mes données". */
function machine(name) {
  const base = path.join(root, name);
  const configHome = path.join(base, 'config');
  return {
    base,
    configHome,
    appConfig: path.join(configHome, identifier),
    configFile: path.join(configHome, identifier, 'config.json'),
    data: path.join(base, 'Mes données'),
  };
}

const SETTINGS = JSON.stringify(
  { schoolName: 'École des Lilas', teacherName: 'Mme Noël', password: '' },
  null,
  2,
);

// The data of a teacher who moved them: made by the program itself (schema, a classroom), then closed, so
// that data.sqlite stands alone.
let seed;
before(async () => {
  seed = machine('seed');
  fs.mkdirSync(seed.appConfig, { recursive: true });
  fs.mkdirSync(seed.data);
  fs.writeFileSync(seed.configFile, JSON.stringify({ dataPath: seed.data }));
  const app = await launchApp({ env: { XDG_CONFIG_HOME: seed.configHome } });
  try {
    await startupDone(app);
    const db = `sqlite:${path.join(seed.data, 'data.sqlite')}`;
    assert.equal((await app.invoke('plugin:sql|load', { db })).ok, true);
    const insert = await app.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO classroom VALUES ($1, $2, $3, 0)',
      values: ['00000000-0000-4000-8000-000000000001', 'Moyenne Section', 2025],
    });
    assert.equal(insert.ok, true, JSON.stringify(insert));
  } finally {
    await app.close();
  }
  fs.writeFileSync(path.join(seed.data, 'settings.json'), SETTINGS);
  fs.mkdirSync(path.join(seed.data, 'pictures'), { recursive: true });
  writePng(path.join(seed.data, 'pictures', 'ecole.png'), 4, 4, [10, 120, 200]);
  assert.deepEqual(fs.readdirSync(seed.data).sort(), ['data.sqlite', 'pictures', 'settings.json']);
});

/** A copy of the seed's machine, then the case's fault. */
function faultyMachine(name, fault) {
  const m = machine(name);
  fs.cpSync(seed.base, m.base, { recursive: true });
  fs.writeFileSync(m.configFile, JSON.stringify({ dataPath: m.data }));
  fault(m);
  return m;
}

/** The notification texts shown, and the close buttons of the lasting ones. */
const shown = (app) => texts(app, '.q-notification__message');

async function waitShown(app, check, what) {
  return waitFor(async () => (await shown(app)).find(check), { timeout: 30000, what });
}

const damaged = (m) => {
  const file = path.join(m.data, 'data.sqlite');
  const bytes = fs.readFileSync(file);
  // The schema's page, past the file header: SQLite finds the file malformed at its first read.
  bytes.fill(0xa5, 100, 4096);
  fs.writeFileSync(file, bytes);
};

// Starts that fail: the spinner stays, the two texts of a failed start show, and beside them a notice
// naming the file or folder and its fault stays until closed. Nothing is written anywhere.
const FAILED_STARTS = [
  {
    name: 'config.json holding JSON of another type',
    fault: (m) => fs.writeFileSync(m.configFile, '[]'),
    says: (m) =>
      `Le fichier de configuration « ${m.configFile} » ne désigne aucun dossier de données ; il a été ` +
      `laissé tel quel. Si vos données sont dans un dossier, ${POINT_AT_DATA}`,
  },
  {
    name: 'a data folder that is gone (the USB key unplugged)',
    fault: (m) =>
      fs.writeFileSync(m.configFile, JSON.stringify({ dataPath: path.join(m.base, 'CLE', 'Kerbelle') })),
    says: (m) =>
      `Le dossier de données « ${path.join(m.base, 'CLE', 'Kerbelle')} » est introuvable : la clé USB est-elle ` +
      'branchée ? Détail technique : error returned from database: (code: 14) unable to open database file',
  },
  {
    name: 'a damaged data.sqlite',
    fault: damaged,
    says: (m) =>
      `Le fichier de données « ${path.join(m.data, 'data.sqlite')} » n'a pas pu être ouvert. Le fichier ` +
      'data.sqlite est endommagé. Détail technique : error returned from database: (code: 11) database disk ' +
      'image is malformed',
  },
  {
    name: 'a data.sqlite that is no database',
    fault: (m) => fs.writeFileSync(path.join(m.data, 'data.sqlite'), 'Anna, Léo, Zoé\n'.repeat(300)),
    says: (m) =>
      `Le fichier de données « ${path.join(m.data, 'data.sqlite')} » n'a pas pu être ouvert. Le fichier ` +
      "data.sqlite n'est pas une base de données, ou il est endommagé. Détail technique : error returned " +
      'from database: (code: 26) file is not a database',
  },
];

for (const { name, fault, says } of FAILED_STARTS) {
  test(`a start with ${name} says which file and why, keeps the spinner and writes nothing`, async () => {
    const m = faultyMachine(name.replace(/\W+/g, '-'), fault);
    const before = files(m.base);
    const app = await launchApp({ env: { XDG_CONFIG_HOME: m.configHome } });
    try {
      const text = says(m);
      await waitShown(app, (t) => t === text, `the notice "${text}"`);
      await waitShown(app, (t) => t === FAILED, 'the failed start');
      assert.notEqual(await app.evaluate(async () => document.getElementById('loading-spinner')), null);
      // The notice outlasts the others (5 s), until the teacher closes it.
      await waitFor(
        async () => {
          const now = await shown(app);
          return !now.includes(FAILED);
        },
        { timeout: 30000, what: 'the texts of a failed start to go' },
      );
      assert.ok((await shown(app)).includes(text));
      assert.ok((await app.readLog()).includes(text), 'the notice is in the log, technical text included');
      await app.evaluate(async () => document.querySelector('.q-notification [aria-label="Fermer"]').click());
      await waitFor(async () => !(await shown(app)).includes(text), { what: 'the notice to close' });
    } finally {
      await app.close();
    }
    assert.deepEqual(files(m.base), before);
  });
}

// Starts that go on: what could not be read is kept aside with its bytes, the rest is left as it was, and
// one lasting notice says it.
test('a config.json cut short or emptied is kept aside, a first start follows, and the moved data are untouched', async () => {
  for (const [name, broken] of [
    ['cut', `{"dataPath": "${path.join(root, 'cut', 'Mes donn')}`],
    ['empty', ''],
  ]) {
    const m = faultyMachine(name, (m) => fs.writeFileSync(m.configFile, broken));
    const data = files(m.data);
    const app = await launchApp({ env: { XDG_CONFIG_HOME: m.configHome } });
    let kept;
    try {
      await startupDone(app);
      kept = fs.readdirSync(m.appConfig).filter((f) => f.startsWith('config.json.'));
      assert.equal(kept.length, 1, String(kept));
      assert.match(kept[0], /^config\.json\.unreadable-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d$/);
      const text =
        `La configuration n'a pas pu être lue : le fichier config.json était illisible. Il a été conservé ` +
        `sous « ${path.join(m.appConfig, kept[0])} ». Kerbelle utilise maintenant le dossier « ${m.appConfig} » ; ` +
        `vos données sont peut-être dans un autre dossier : ${POINT_AT_DATA}`;
      await waitShown(app, (t) => t === text, `the notice "${text}"`);
      assert.equal((await shown(app)).filter((t) => t === text).length, 1);
      // The first start of the configuration folder: its classroom creation.
      await waitFor(async () => (await texts(app, '.q-dialog .text-h6')).includes('Créer une classe'), {
        what: 'the classroom creation',
      });
    } finally {
      await app.close();
    }
    assert.equal(fs.readFileSync(path.join(m.appConfig, kept[0]), 'utf8'), broken);
    assert.equal(fs.readFileSync(m.configFile, 'utf8'), `{\n  "dataPath": "${m.appConfig}"\n}`);
    assert.deepEqual(files(m.data), data);
  }
});

test('an unreadable settings.json is kept aside, the defaults take its place, and it is said once', async () => {
  const broken = '{\n  "schoolName": "École des Li';
  const m = faultyMachine('settings', (m) => fs.writeFileSync(path.join(m.data, 'settings.json'), broken));
  const others = () => {
    const all = files(m.data);
    delete all[path.join(m.data, 'settings.json')];
    for (const f of Object.keys(all)) if (f.includes('settings.json.unreadable-')) delete all[f];
    return all;
  };
  const before = { ...files(m.appConfig), ...others() };
  let app = await launchApp({ env: { XDG_CONFIG_HOME: m.configHome } });
  try {
    await startupDone(app);
    const kept = fs.readdirSync(m.data).filter((f) => f.startsWith('settings.json.'));
    assert.equal(kept.length, 1, String(kept));
    const text =
      `Le fichier de réglages « ${path.join(m.data, 'settings.json')} » était illisible : les réglages par ` +
      `défaut le remplacent. L'ancien fichier est conservé sous « ${path.join(m.data, kept[0])} ».`;
    await waitShown(app, (t) => t === text, `the notice "${text}"`);
    assert.equal(fs.readFileSync(path.join(m.data, kept[0]), 'utf8'), broken);
    await waitFor(() => JSON.parse(fs.readFileSync(path.join(m.data, 'settings.json'), 'utf8')).schoolName, {
      what: 'the defaults written',
    });
    // The classroom of the moved data opens: only the settings were lost, and kept.
    await waitFor(async () => (await app.evaluate(async () => location.pathname)) !== '/', {
      what: 'the classroom',
    });
  } finally {
    await app.close();
  }
  assert.deepEqual({ ...files(m.appConfig), ...others() }, before);

  app = await launchApp({ env: { XDG_CONFIG_HOME: m.configHome } });
  try {
    await startupDone(app);
    await waitFor(async () => (await app.evaluate(async () => location.pathname)) !== '/', {
      what: 'the classroom',
    });
    assert.deepEqual(
      (await shown(app)).filter((t) => t.includes('settings.json')),
      [],
    );
  } finally {
    await app.close();
  }
});
