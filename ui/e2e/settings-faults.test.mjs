// Settings that cannot be written, in the real window and on real files: a save after a start that failed,
// a save and a picture import on a full disk and on a read-only folder (a small file system that the
// program sees), and the lock screen's field emptied by its clear icon.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { identifier, launchApp, smallDisk, smallDiskSkip, waitFor, writePng } from './harness.mjs';
import { quietEnv, reloadFromEntry, startupDone } from './pupil-screens.mjs';
import { Key, dialogOpen, element, notifications, press, typeInto } from './screens.mjs';

const HASH = createHash('sha256').update('École2024', 'utf8').digest('hex').toUpperCase();

/** A teacher's settings file, every key set, as the program writes it. */
const settingsText = (password, schoolPicture = 'pictures/0c6bd8c4-5f7e-4b43-9d2e-5c8a3c1f2b10.png') =>
  JSON.stringify(
    {
      schoolName: 'École des Pins',
      schoolPicture,
      showCover: false,
      showLegend: true,
      showEvaluation: true,
      printModel: 'list-by-domain',
      startPeriod: 'Janvier',
      endPeriod: 'Juin',
      showProgression: true,
      signatureDirection: 'pictures/6a1f0e2d-3b4c-4d5e-8f60-718293a4b5c6.png',
      directionName: 'Mme Durand',
      signatureTeacher: '',
      teacherName: 'Anne Noël',
      signatureGrayFilter: true,
      coverDecoration: 'frame',
      coverItems: [
        { item: 'title', label: 'Titre', show: true },
        { item: 'school', label: 'École', show: false },
        { item: 'year', label: 'Annéee', show: true },
      ],
      password,
      help: { createClassroom: false },
      lastUpdateCheck: 1_765_000_000_000,
    },
    null,
    2,
  );

/** A folder of its own for XDG_CONFIG_HOME, holding the program's files before it starts. */
function machine(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-settings-faults-'));
  const configHome = path.join(root, 'config');
  const appConfig = path.join(configHome, identifier);
  fs.mkdirSync(appConfig, { recursive: true });
  // Not a first start: config.json names the folder.
  files = { 'config.json': JSON.stringify({ dataPath: appConfig }), ...files };
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(appConfig, name), content);
  return { root, configHome, appConfig };
}

const openSettings = async (app) => {
  await press(app, '.q-header .q-btn');
  await press(app, '.q-menu .q-item', 'Paramètres');
  await waitFor(() => dialogOpen(app, 'Paramètres'), { what: 'the settings dialog' });
};

/** Waits for a notification that `check` accepts and returns its text. */
const notified = (app, check, what) =>
  waitFor(async () => (await notifications(app)).find(check), { timeout: 20000, what });

const schoolName = (app) =>
  app.evaluate(
    async () =>
      /** @type {HTMLTextAreaElement | null} */ (document.querySelector('.q-dialog .q-textarea textarea'))
        ?.value ?? null,
  );

/** Every file under `folder` with its content's digest, the database's side files left out. */
function files(folder, prefix = '') {
  const out = {};
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const name = path.join(prefix, entry.name);
    if (entry.isDirectory()) Object.assign(out, files(path.join(folder, entry.name), name));
    else if (!/^data\.sqlite-(wal|shm)$/.test(entry.name))
      out[name] = createHash('sha256')
        .update(fs.readFileSync(path.join(folder, entry.name)))
        .digest('hex');
  }
  return out;
}

describe('a settings save after a start that failed', () => {
  const m = machine({
    'settings.json': settingsText(HASH),
    'data.sqlite': Buffer.from('Ceci n’est pas une base SQLite, mais un fichier abîmé. '.repeat(40)),
  });
  after(() => fs.rmSync(m.root, { recursive: true, force: true }));

  test('is refused in French, keeps the dialog and its edits, and leaves every file as it was', async () => {
    const before = files(m.appConfig);
    const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome } });
    try {
      await notified(app, (n) => n === "Impossible d'initialiser la configuration", 'the failed start');
      await openSettings(app);
      await typeInto(app, '.q-dialog .q-textarea', 'Les Lilas');
      await press(app, '.q-dialog .q-btn', 'Sauvegarder');
      await notified(
        app,
        (n) =>
          n.startsWith("Les paramètres n'ont pas été enregistrés : le démarrage a échoué avant de les lire"),
        'the refusal',
      );
      assert.equal(await dialogOpen(app, 'Paramètres'), true);
      assert.equal(await schoolName(app), 'Les Lilas');
      assert.deepEqual(files(m.appConfig), before);
    } finally {
      await app.close();
    }
  });
});

describe('a disk that refuses the writes', () => {
  const photos = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-photos-'));
  const photo = path.join(photos, 'tableau.png');
  writePng(photo, 40, 30, [200, 40, 40]);
  after(() => fs.rmSync(photos, { recursive: true, force: true }));

  for (const fault of [
    { name: 'full', make: (disk) => disk.fill(), cause: 'No space left on device' },
    {
      name: 'read-only',
      make: (disk) => disk.readOnly(path.join('config', identifier)),
      cause: 'Read-only file system',
    },
  ]) {
    test(
      `${fault.name}: the save keeps the dialog open, the import says so, no file changes`,
      { skip: smallDiskSkip() },
      async () => {
        const disk = await smallDisk({ size: 8 * 1024 * 1024 });
        const dataFolder = path.join(disk.path, 'config', identifier);
        fs.mkdirSync(disk.file('config', identifier), { recursive: true });
        fs.writeFileSync(
          disk.file('config', identifier, 'config.json'),
          JSON.stringify({ dataPath: dataFolder }),
        );
        // No school picture: the field offers its import button.
        fs.writeFileSync(disk.file('config', identifier, 'settings.json'), settingsText('', ''));
        let app;
        try {
          app = await launchApp({
            env: {
              ...quietEnv,
              XDG_CONFIG_HOME: path.join(disk.path, 'config'),
              KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([photo]),
            },
            smallDisk: disk,
          });
          await startupDone(app);
          // A classroom, so that no creation dialog stands over the menu.
          const inserted = await app.invoke('plugin:sql|execute', {
            db: `sqlite:${path.join(dataFolder, 'data.sqlite')}`,
            query: "INSERT INTO classroom VALUES ('c1', 'Les Lilas', 2026, 0)",
            values: [],
          });
          assert.equal(inserted.ok, true, JSON.stringify(inserted));
          await reloadFromEntry(app);

          const before = files(disk.file('config', identifier));
          fault.make(disk);
          await openSettings(app);
          await typeInto(app, '.q-dialog .q-textarea', 'Les Lilas');
          await press(app, '.q-dialog .q-btn', 'Sauvegarder');
          const saveNotice = await notified(
            app,
            (n) => n.startsWith("Les paramètres n'ont pas pu être enregistrés. "),
            'the failed save',
          );
          assert.ok(saveNotice.includes(fault.cause), saveNotice);
          assert.equal(await dialogOpen(app, 'Paramètres'), true);
          assert.equal(await schoolName(app), 'Les Lilas');

          await press(app, '.q-dialog .picture-add');
          const importNotice = await notified(
            app,
            (n) => n.startsWith("La photo n'a pas pu être importée. "),
            'the failed import',
          );
          assert.ok(importNotice.includes(fault.cause), importNotice);
          // Its cause opens a sentence of its own, and names the place once.
          assert.match(importNotice, /^La photo n'a pas pu être importée\. [A-Z]/, importNotice);
          assert.equal(importNotice.split('/pictures').length, 2, importNotice);
          // The field is back to its buttons, with no picture taken.
          await element(app, '.q-dialog .picture-add');
          assert.equal(await dialogOpen(app, 'Paramètres'), true);

          // An empty pictures folder may stand on the full disk (a folder takes no room there); no file more.
          assert.deepEqual(files(disk.file('config', identifier)), before);
          assert.equal(
            fs.readFileSync(disk.file('config', identifier, 'settings.json'), 'utf8'),
            settingsText('', ''),
          );
        } finally {
          await app?.close();
          await disk.close();
        }
      },
    );
  }
});

describe('the lock screen', () => {
  const m = machine({ 'settings.json': settingsText(HASH) });
  after(() => fs.rmSync(m.root, { recursive: true, force: true }));

  test('a field emptied by its clear icon, then Enter, is marked like a wrong password, in French', async () => {
    const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: m.configHome } });
    try {
      await waitFor(() => dialogOpen(app, 'Connexion'), { timeout: 30000, what: 'the lock' });
      // Every notice shown from now on, also one gone before the end.
      await app.evaluate(async () => {
        window.__notices = [];
        new MutationObserver(() => {
          for (const m of document.querySelectorAll('.q-notification__message'))
            if (!window.__notices.includes(m.textContent)) window.__notices.push(m.textContent);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      const marked = () =>
        app.evaluate(async () =>
          document.querySelector('.q-dialog .q-field')?.classList.contains('q-field--error'),
        );
      const field = await typeInto(app, '.q-dialog .q-field', 'faux');
      await press(app, '.q-dialog .q-field__focusable-action');
      assert.equal(await field.getAttribute('value'), '');
      await field.sendKeys(Key.ENTER);
      await waitFor(marked, { what: 'the mark' });
      assert.equal(await dialogOpen(app, 'Connexion'), true);

      await typeInto(app, '.q-dialog .q-field', 'École2024');
      await field.sendKeys(Key.ENTER);
      await startupDone(app);
      // Nothing that the host would have said in English about an argument was shown, then or since.
      const notices = await app.evaluate(async () => window.__notices);
      assert.deepEqual(
        notices.filter((n) => /invalid|strToHash|get_sha256_hash|expected/.test(n)),
        [],
      );
    } finally {
      await app.close();
    }
  });

  test('a stored password that no text can give is told as a damaged setting, the file left as it is', async () => {
    const damaged = machine({ 'settings.json': settingsText(123) });
    const settingsFile = path.join(damaged.appConfig, 'settings.json');
    const before = fs.readFileSync(settingsFile, 'utf8');
    const app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: damaged.configHome } });
    try {
      await waitFor(() => dialogOpen(app, 'Connexion'), { timeout: 30000, what: 'the lock' });
      const shown = await app.evaluate(async () => ({
        told: document.querySelector('.q-dialog [role="alert"]')?.textContent.trim() ?? null,
        fields: document.querySelectorAll('.q-dialog input').length,
        spinner: document.getElementById('loading-spinner') !== null,
      }));
      assert.deepEqual(shown, {
        told:
          `Le réglage du mot de passe est endommagé dans « ${settingsFile} » : ` +
          "aucun mot de passe ne peut l'ouvrir. Kerbelle reste verrouillé et ne modifie pas ce fichier : " +
          'remettez-en une copie de sauvegarde, ou faites-en retirer la valeur « password » pour ouvrir Kerbelle ' +
          'sans mot de passe.',
        fields: 0,
        spinner: true,
      });
      await notified(app, (n) => n === shown.told, 'the notice');
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), before);
    } finally {
      await app.close();
      fs.rmSync(damaged.root, { recursive: true, force: true });
    }
  });
});
