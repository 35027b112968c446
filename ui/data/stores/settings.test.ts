// @vitest-environment node
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { smallDisk, smallDiskSkip } from '../../e2e/small-disk.mjs';
import { eventually, openShell, readText, type OpenShell } from './shell-fixture';

// settings.json as a first start writes it, character for character.
const DEFAULT_SETTINGS_TEXT = `{
  "schoolName": "École Maternelle",
  "schoolPicture": "",
  "showCover": true,
  "showLegend": true,
  "showEvaluation": true,
  "printModel": "list-by-domain",
  "startPeriod": "Septembre",
  "endPeriod": "Juin",
  "showProgression": true,
  "signatureDirection": "",
  "directionName": "",
  "signatureTeacher": "",
  "teacherName": "",
  "signatureGrayFilter": false,
  "coverDecoration": "frame",
  "coverItems": [
    {
      "item": "title",
      "label": "Titre",
      "show": true
    },
    {
      "item": "school",
      "label": "École",
      "show": true
    },
    {
      "item": "school_picture",
      "label": "Photo",
      "show": true
    },
    {
      "item": "classroom",
      "label": "Classe",
      "show": true
    },
    {
      "item": "student",
      "label": "Élève",
      "show": true
    },
    {
      "item": "year",
      "label": "Annéee",
      "show": true
    }
  ],
  "password": "",
  "help": {}
}`;

const FAILED = "Impossible d'initialiser la configuration";
const FIRST_START_FAILED = "Problème lors de l'initialisation des fichiers de configuration.";

let home: string;
let shell: OpenShell | undefined;

beforeEach(() => {
  home = mkdtempSync(join(tmpdir(), 'kerbelle-store-'));
});

afterEach(async () => {
  await shell?.bridge.stop();
  shell = undefined;
  rmSync(home, { recursive: true, force: true });
});

/** A new start of the program on the same machine. */
async function start(env: Record<string, string> = {}): Promise<OpenShell> {
  await shell?.bridge.stop();
  shell = await openShell(home, env);
  return shell;
}

const configDir = () => join(home, '.config', 'fr.kerbelle-app');
const configFile = () => join(configDir(), 'config.json');

/** The folder's entries, without the database's own side files while it is open. */
function entries(folder: string): string[] {
  return readdirSync(folder)
    .filter((name) => !/^data\.sqlite-(wal|shm)$/.test(name))
    .sort();
}

async function firstStart(): Promise<OpenShell> {
  const s = await start();
  await s.useSettingsStore().loadConfig();
  return s;
}

describe('loadConfig', () => {
  it('sets up a machine without the configuration folder', async () => {
    const s = await start();
    expect(s.bridge.dirs.appConfig).toBe(configDir());
    expect(existsSync(configDir())).toBe(false);
    const store = s.useSettingsStore();
    expect(await store.readConfig()).toBe(true);
    await store.loadConfig();

    expect(statSync(join(configDir(), 'pictures')).isDirectory()).toBe(true);
    expect(readText(configFile())).toBe(`{\n  "dataPath": "${configDir()}"\n}`);
    const bytes = readFileSync(join(configDir(), 'settings.json'));
    expect(bytes[0]).toBe('{'.charCodeAt(0)); // no byte-order mark
    expect(bytes.toString('utf8')).toBe(DEFAULT_SETTINGS_TEXT);
    expect(entries(configDir())).toEqual(['config.json', 'data.sqlite', 'pictures', 'settings.json']);

    expect(store.dataPath).toBe(configDir());
    expect(s.DataFolder.dataPath).toBe(`${configDir()}/`);
    expect(store.settings).toEqual(JSON.parse(DEFAULT_SETTINGS_TEXT));
    expect(store.usePassword).toBe(false);

    const db = await s.Database.load(`sqlite:${join(configDir(), 'data.sqlite')}`);
    const tables = await db.select<{ name: string }[]>(
      "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
    );
    expect(tables.map((t) => t.name)).toEqual([
      'classroom',
      'classroom_skill',
      'settings',
      'student',
      'student_skill',
    ]);
    expect(await db.select("SELECT value FROM settings WHERE id='version'")).toEqual([{ value: '2' }]);
    expect(s.notices).toEqual([]);
  });

  it('reads both files as they stand at a later start and writes neither', async () => {
    await firstStart();
    const partial = '{\n  "schoolName": "Les Lilas",\n  "password": "AB",\n  "fromANewerVersion": [1, 2]\n}';
    writeFileSync(join(configDir(), 'settings.json'), partial);
    const configBefore = readText(configFile());

    const s = await start();
    const store = s.useSettingsStore();
    expect(await store.readConfig()).toBe(false);
    await store.loadConfig();
    expect(store.settings).toStrictEqual({
      schoolName: 'Les Lilas',
      password: 'AB',
      fromANewerVersion: [1, 2],
    });
    expect(store.usePassword).toBe(true);
    expect(readText(join(configDir(), 'settings.json'))).toBe(partial);
    expect(readText(configFile())).toBe(configBefore);
  });

  it.each([
    ['holds something other than JSON', 'dataPath = /somewhere'],
    ['was deleted', null],
  ])('starts afresh when config.json %s, touching no data', async (_case, content) => {
    await firstStart();
    const mine = '{"schoolName":"Les Lilas"}';
    writeFileSync(join(configDir(), 'settings.json'), mine);
    const other = join(home, 'ailleurs');
    mkdirSync(other);
    writeFileSync(join(other, 'settings.json'), 'other settings');
    if (content === null) rmSync(configFile());
    else writeFileSync(configFile(), content);

    const s = await start();
    await s.useSettingsStore().loadConfig();
    expect(readText(configFile())).toBe(`{\n  "dataPath": "${configDir()}"\n}`);
    expect(readText(join(configDir(), 'settings.json'))).toBe(mine);
    expect(s.useSettingsStore().settings).toStrictEqual({ schoolName: 'Les Lilas' });
    expect(readText(join(other, 'settings.json'))).toBe('other settings');
    expect(entries(other)).toEqual(['settings.json']);
  });

  it.each([
    ['an object without dataPath', '{"path":"/x"}'],
    ['a dataPath that is not text', '{"dataPath":3}'],
    ['an empty dataPath', '{"dataPath":""}'],
    ['null', 'null'],
  ])('fails on a config.json holding %s, and leaves it', async (_case, content) => {
    mkdirSync(configDir(), { recursive: true });
    writeFileSync(configFile(), content);
    const s = await start();
    await expect(s.useSettingsStore().loadConfig()).rejects.toThrow(FAILED);
    await eventually(() => s.notices.length === 1, 'shown');
    expect(s.notices).toEqual([FAILED]);
    expect(readText(configFile())).toBe(content);
    expect(entries(configDir())).toEqual(['config.json']);
  });

  it('tells both texts when the first start cannot write its files', async () => {
    writeFileSync(join(home, 'not-a-folder'), '');
    const s = await start({ XDG_CONFIG_HOME: join(home, 'not-a-folder') });
    await expect(s.useSettingsStore().loadConfig()).rejects.toThrow(FAILED);
    await eventually(() => s.notices.length === 2, 'shown');
    expect(s.notices).toEqual([FIRST_START_FAILED, FAILED]);
  });

  it.each([
    ['cut-off JSON', '{\n  "schoolName": "Les Li'],
    ['null', 'null'],
    ['a text', '"École"'],
    ['a list', '[]'],
  ])(
    'keeps a settings.json holding %s under a dated name, then writes the defaults',
    async (_case, broken) => {
      await firstStart();
      writeFileSync(join(configDir(), 'settings.json'), broken);

      const s = await start();
      const before = Date.now();
      await s.useSettingsStore().loadConfig();
      expect(s.useSettingsStore().settings).toEqual(JSON.parse(DEFAULT_SETTINGS_TEXT));
      expect(readText(join(configDir(), 'settings.json'))).toBe(DEFAULT_SETTINGS_TEXT);
      const kept = entries(configDir()).filter((name) => name.startsWith('settings.json.'));
      expect(kept).toHaveLength(1);
      const stamp = /^settings\.json\.unreadable-(\d{4}-\d\d-\d\dT\d\d)-(\d\d)-(\d\d)$/.exec(kept[0]);
      expect(stamp).not.toBeNull();
      const keptAt = Date.parse(`${stamp![1]}:${stamp![2]}:${stamp![3]}Z`);
      expect(Math.abs(keptAt - before)).toBeLessThan(60_000);
      expect(readText(join(configDir(), kept[0]))).toBe(broken);
    },
  );

  it('writes the defaults when settings.json is missing', async () => {
    await firstStart();
    rmSync(join(configDir(), 'settings.json'));
    const s = await start();
    await s.useSettingsStore().loadConfig();
    // Written by the time the start-up has ended.
    expect(readText(join(configDir(), 'settings.json'))).toBe(DEFAULT_SETTINGS_TEXT);
    expect(entries(configDir()).filter((name) => name.startsWith('settings.json.'))).toEqual([]);
  });

  it('completes the schema of a database file that a cut-short first start left without tables', async () => {
    const s = await start();
    mkdirSync(configDir(), { recursive: true });
    const file = join(configDir(), 'data.sqlite');
    const empty = await s.Database.load(`sqlite:${file}`);
    expect(await empty.select("SELECT name FROM sqlite_master WHERE type='table'")).toEqual([]);
    await empty.close();

    const next = await start();
    await next.useSettingsStore().loadConfig();
    const db = await next.Database.load(`sqlite:${file}`);
    expect(await db.select("SELECT value FROM settings WHERE id='version'")).toEqual([{ value: '2' }]);
    expect(await db.select('SELECT COUNT(*) AS n FROM student_skill')).toEqual([{ n: 0 }]);
    expect(next.notices).toEqual([]);
  });

  it('records a moved data folder on one line, and the next start uses it', async () => {
    const s = await firstStart();
    const moved = join(home, 'Mes données');
    mkdirSync(moved);
    const store = s.useSettingsStore();
    await store.updateDataPath(moved);
    expect(readText(configFile())).toBe(`{"dataPath":"${moved}"}`);
    expect(store.dataPath).toBe(moved);
    expect(s.DataFolder.dataPath).toBe(`${configDir()}/`);

    const next = await start();
    const nextStore = next.useSettingsStore();
    expect(await nextStore.readConfig()).toBe(false);
    await nextStore.loadConfig();
    expect(nextStore.dataPath).toBe(moved);
    expect(next.DataFolder.dataPath).toBe(`${moved}/`);
    expect(next.AppDatabase.getDbFilePath()).toBe(join(moved, 'data.sqlite'));
    expect(existsSync(join(moved, 'data.sqlite'))).toBe(true);
    await eventually(() => readText(join(moved, 'settings.json')) === DEFAULT_SETTINGS_TEXT, 'written');
    expect(readText(configFile())).toBe(`{"dataPath":"${moved}"}`);
  });
});

describe('start-up faults told to the teacher', () => {
  const moved = () => join(home, 'Mes données');

  /** A machine whose data were moved to another folder, then that start's files as the next start finds them. */
  async function movedData(): Promise<void> {
    const s = await firstStart();
    mkdirSync(moved());
    await s.useSettingsStore().updateDataPath(moved());
    const next = await start();
    await next.useSettingsStore().loadConfig();
    await eventually(() => readText(join(moved(), 'settings.json')) !== undefined, 'written');
    writeFileSync(join(moved(), 'settings.json'), '{"schoolName":"Les Lilas"}');
    await next.bridge.stop();
    shell = undefined;
  }

  /** Every file under `folder`, by path, with its bytes. */
  function files(folder: string): Record<string, string> {
    const found: Record<string, string> = {};
    for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true }))
      if (entry.isFile()) {
        const file = join(entry.parentPath, entry.name);
        found[file] = readFileSync(file).toString('base64');
      }
    return found;
  }

  it.each([
    ['cut short', '{"dataPath":"/home/anne/Mes donn'],
    ['emptied', ''],
  ])('keeps a config.json %s aside, starts afresh and says where the data may be', async (_case, broken) => {
    await movedData();
    const data = files(moved());
    writeFileSync(configFile(), broken);

    const s = await start();
    const store = s.useSettingsStore();
    await store.loadConfig();
    expect(store.dataPath).toBe(configDir());
    expect(readText(configFile())).toBe(`{\n  "dataPath": "${configDir()}"\n}`);
    const kept = entries(configDir()).filter((name) => name.startsWith('config.json.'));
    expect(kept).toEqual([
      expect.stringMatching(/^config\.json\.unreadable-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d$/),
    ]);
    expect(readText(join(configDir(), kept[0]))).toBe(broken);
    expect(store.startupNotices).toEqual([
      `La configuration n'a pas pu être lue : le fichier config.json était illisible. Il a été conservé sous ` +
        `« ${join(configDir(), kept[0])} ». Kerbelle utilise maintenant le dossier « ${configDir()} » ; vos ` +
        `données sont peut-être dans un autre dossier : désignez-le dans « Paramètres » › « Avancée » ` +
        `(« Déplacer les données », puis « Utiliser » s'il en contient déjà).`,
    ]);
    expect(files(moved())).toEqual(data);
    expect(s.notices).toEqual([]);
  });

  it('starts afresh without a word when there was no config.json', async () => {
    const s = await start();
    await s.useSettingsStore().loadConfig();
    expect(s.useSettingsStore().startupNotices).toEqual([]);
  });

  it.each<{ why: string; fault: () => string; says: (dir: string) => string }>([
    {
      why: 'a data folder that is gone (a USB key unplugged)',
      fault: () => join(home, 'media', 'CLE', 'Kerbelle'),
      says: (dir) =>
        `Le dossier de données « ${dir} » est introuvable : la clé USB est-elle branchée ? Détail technique : ` +
        'error returned from database: (code: 14) unable to open database file',
    },
    {
      why: 'a file named as the data folder',
      fault: () => {
        writeFileSync(join(home, 'notes.txt'), 'mes notes');
        return join(home, 'notes.txt');
      },
      says: (dir) =>
        `« ${dir} », que la configuration désigne comme dossier de données, est un fichier et non un dossier. ` +
        'Détail technique : error returned from database: (code: 14) unable to open database file',
    },
    {
      why: 'a file where a folder above the data folder should be',
      fault: () => {
        writeFileSync(join(home, 'Documents'), 'mes notes');
        return join(home, 'Documents', 'Kerbelle');
      },
      says: (dir) =>
        `Le dossier de données « ${dir} » ne peut pas exister : « ${join(home, 'Documents')} » est un fichier ` +
        'et non un dossier. Détail technique : error returned from database: (code: 14) unable to open database file',
    },
    {
      why: 'a damaged data.sqlite',
      fault: () => {
        const file = join(moved(), 'data.sqlite');
        const bytes = readFileSync(file);
        bytes.fill(0xa5, 100, 4096);
        writeFileSync(file, bytes);
        return moved();
      },
      says: (dir) =>
        `Le fichier de données « ${join(dir, 'data.sqlite')} » n'a pas pu être ouvert. Le fichier data.sqlite ` +
        'est endommagé. Détail technique : error returned from database: (code: 11) database disk image is malformed',
    },
    {
      why: 'a data.sqlite that is no database',
      fault: () => {
        writeFileSync(join(moved(), 'data.sqlite'), 'Liste des élèves : Anna, Léo\n'.repeat(50));
        return moved();
      },
      says: (dir) =>
        `Le fichier de données « ${join(dir, 'data.sqlite')} » n'a pas pu être ouvert. Le fichier data.sqlite ` +
        "n'est pas une base de données, ou il est endommagé. Détail technique : error returned from database: " +
        '(code: 26) file is not a database',
    },
  ])(
    'tells which file or folder fails the start, and how, for $why, writing nothing',
    async ({ fault, says }) => {
      await movedData();
      const dir = fault();
      writeFileSync(configFile(), JSON.stringify({ dataPath: dir }));
      const before = { ...files(configDir()), ...files(moved()) };

      const s = await start();
      const store = s.useSettingsStore();
      await expect(store.loadConfig()).rejects.toThrow(FAILED);
      expect(store.startupNotices).toEqual([says(dir)]);
      await eventually(() => s.notices.length === 1, 'shown');
      expect(s.notices).toEqual([FAILED]);
      await s.bridge.stop();
      shell = undefined;
      expect({ ...files(configDir()), ...files(moved()) }).toEqual(before);
      expect(existsSync(join(home, 'media'))).toBe(false);
    },
  );

  it('tells a config.json naming no folder, and leaves it', async () => {
    mkdirSync(configDir(), { recursive: true });
    writeFileSync(configFile(), '[]');
    const s = await start();
    const store = s.useSettingsStore();
    await expect(store.loadConfig()).rejects.toThrow(FAILED);
    expect(store.startupNotices).toEqual([
      `Le fichier de configuration « ${configFile()} » ne désigne aucun dossier de données ; il a été laissé ` +
        'tel quel. Si vos données sont dans un dossier, désignez-le dans « Paramètres » › « Avancée » ' +
        "(« Déplacer les données », puis « Utiliser » s'il en contient déjà).",
    ]);
    expect(readText(configFile())).toBe('[]');
  });

  it('says once that an unreadable settings.json gave way to the defaults, and where it was kept', async () => {
    await firstStart();
    writeFileSync(join(configDir(), 'settings.json'), '{"schoolName": "Les Li');
    const s = await start();
    await s.useSettingsStore().loadConfig();
    const kept = entries(configDir()).filter((name) => name.startsWith('settings.json.'));
    expect(s.useSettingsStore().startupNotices).toEqual([
      `Le fichier de réglages « ${join(configDir(), 'settings.json')} » était illisible : les réglages par ` +
        `défaut le remplacent. L'ancien fichier est conservé sous « ${join(configDir(), kept[0])} ».`,
    ]);
    await eventually(
      () => readText(join(configDir(), 'settings.json')) === DEFAULT_SETTINGS_TEXT,
      'rewritten',
    );

    const next = await start();
    await next.useSettingsStore().loadConfig();
    expect(next.useSettingsStore().startupNotices).toEqual([]);
  });
});

describe('settings actions', () => {
  const settingsFile = () => join(configDir(), 'settings.json');
  const saved = () => JSON.parse(readText(settingsFile())!);

  it('hides a help banner for good', async () => {
    const s = await firstStart();
    const store = s.useSettingsStore();
    expect(store.showHelp('classroom-help')).toBe(true);
    expect(store.showHelp('constructor')).toBe(true);
    delete store.settings.help;
    expect(store.showHelp('classroom-help')).toBe(true);
    store.hideHelp('classroom-help');
    expect(store.showHelp('classroom-help')).toBe(false);
    await eventually(() => saved().help?.['classroom-help'] === false, 'saved');
    expect(saved().help).toEqual({ 'classroom-help': false });
  });

  it.each([
    ['a text', 'caché'],
    ['a number', 3],
    ['true', true],
    ['a list', ['x']],
  ])('hides a help banner when the file holds %s as `help`', async (_, help) => {
    const s = await firstStart();
    const store = s.useSettingsStore();
    store.settings.help = help as unknown as Record<string, boolean>;
    expect(store.showHelp('0')).toBe(true);
    expect(() => store.hideHelp('classroom-help')).not.toThrow();
    expect(store.showHelp('classroom-help')).toBe(false);
    await eventually(() => saved().help?.['classroom-help'] === false, 'saved');
    expect(saved().help).toEqual({ 'classroom-help': false });
  });

  it('replaces the settings with or without writing them', async () => {
    const s = await firstStart();
    const store = s.useSettingsStore();
    const changed = { ...store.settings, schoolName: 'Les Lilas', teacherName: 'Mme Noël' };
    await store.setSettings(changed, true);
    expect(store.settings.schoolName).toBe('Les Lilas');
    expect(readText(settingsFile())).toBe(DEFAULT_SETTINGS_TEXT);
    await store.setSettings(changed);
    expect(readText(settingsFile())).toBe(JSON.stringify(changed, null, 2));
    expect(readText(settingsFile())).toContain('"teacherName": "Mme Noël"');
  });

  it.each([
    ['an empty text', ''],
    ['null', null],
    ['no key', undefined],
  ])('uses no password for %s', async (_case, password) => {
    const s = await firstStart();
    const store = s.useSettingsStore();
    const settings = { ...store.settings, password };
    if (password === undefined) delete settings.password;
    await store.setSettings(settings, true);
    expect(store.usePassword).toBe(false);
  });

  it('lands writes started together in the order they were asked for, leaving no temporary file', async () => {
    const s = await firstStart();
    const store = s.useSettingsStore();
    store.hideHelp('a');
    store.setLastUpdateCheck(1_700_000_000_000);
    store.hideHelp('b');
    await store.saveSettings();
    expect(saved().help).toEqual({ a: false, b: false });
    expect(saved().lastUpdateCheck).toBe(1_700_000_000_000);
    expect(entries(configDir())).toEqual(['config.json', 'data.sqlite', 'pictures', 'settings.json']);
  });

  it('leaves the previous file whole when the disk is full', async (context) => {
    const refusal = smallDiskSkip();
    if (refusal) {
      console.warn(`SKIPPED "leaves the previous file whole when the disk is full": ${refusal}`);
      context.skip();
    }
    // The bridge runs in the small disk's namespace, where the disk is mounted.
    const disk = await smallDisk({ size: '64k', folder: join(home, 'full') });
    try {
      shell = await openShell(home, {}, disk.enter);
      const s = shell;
      await s.useSettingsStore().loadConfig();
      await s.DataFolder.saveSettingsFile(disk.path, {
        ...s.useSettingsStore().settings,
        schoolName: 'Avant',
      });
      const before = readText(disk.file('settings.json'));
      expect(before).toContain('"schoolName": "Avant"');
      disk.fill();
      const huge = { ...s.useSettingsStore().settings, schoolName: 'x'.repeat(256 * 1024) };
      await expect(s.DataFolder.saveSettingsFile(disk.path, huge)).rejects.toBeTypeOf('string');
      expect(readText(disk.file('settings.json'))).toBe(before);
      expect(readdirSync(disk.file()).sort()).toEqual(['filler', 'settings.json']);
    } finally {
      await shell?.bridge.stop();
      shell = undefined;
      await disk.close();
    }
  });
});

type Store = ReturnType<OpenShell['useSettingsStore']>;
// Every way into settings.json: the dialog's and the print window's saves go through setSettings, the help
// banners and the answered update check through saveSettings.
const writers: [string, (store: Store) => Promise<unknown> | void][] = [
  ['setSettings', (store) => store.setSettings({ schoolName: 'Les Pins' } as never)],
  ['saveSettings', (store) => store.saveSettings()],
  ['hideHelp', (store) => store.hideHelp('classroom')],
  ['setLastUpdateCheck', (store) => store.setLastUpdateCheck(1_765_000_000_000)],
];

describe('writes that the store refuses or that fail', () => {
  const settingsFile = () => join(configDir(), 'settings.json');
  const TEACHERS = '{\n  "schoolName": "Les Lilas",\n  "teacherName": "Anne",\n  "coverItems": []\n}';

  it.each(writers)(
    'after a start that failed, %s writes nothing and says why in French',
    async (_name, write) => {
      await firstStart();
      // Ended first: its closing would fold the write-ahead log into the damaged file.
      await shell!.bridge.stop();
      shell = undefined;
      writeFileSync(settingsFile(), TEACHERS);
      writeFileSync(join(configDir(), 'data.sqlite'), 'Pas une base SQLite. '.repeat(100));
      const s = await start();
      const store = s.useSettingsStore();
      await expect(store.loadConfig()).rejects.toThrow(FAILED);
      await eventually(() => s.notices.length === 1, 'the failed start shown');
      const held = JSON.stringify(store.settings);

      const done = write(store);
      if (done) await expect(done).rejects.toThrow(s.SETTINGS_NOT_READ);
      await eventually(() => s.notices.length === 2, 'the refusal shown');
      expect(s.notices[1]).toBe(s.SETTINGS_NOT_READ);
      expect(readText(settingsFile())).toBe(TEACHERS);
      expect(entries(configDir())).toEqual(['config.json', 'data.sqlite', 'pictures', 'settings.json']);
      if (_name === 'setSettings') expect(JSON.stringify(store.settings)).toBe(held);
    },
  );

  // A rejection left unhandled (a second notice in the window) fails the run.
  it.each(writers)(
    'a write of %s that fails is told once, in French with the shell’s text',
    async (name, write) => {
      const s = await firstStart();
      const store = s.useSettingsStore();
      const before = JSON.parse(JSON.stringify(store.settings));
      rmSync(configDir(), { recursive: true });

      const done = write(store);
      if (done) await expect(done).rejects.toThrow(/^Les paramètres n'ont pas pu être enregistrés\. .+/);
      await eventually(() => s.notices.length === 1, 'shown');
      expect(s.notices[0]).toMatch(
        /^Les paramètres n'ont pas pu être enregistrés\. .*settings\.json.*No such file or directory/,
      );
      // Only the settings that were given are taken back; the in-place changes stay in memory.
      if (name === 'setSettings') expect(store.settings).toEqual(before);
    },
  );
});

describe('what the store promises at start-up', () => {
  const settingsFile = () => join(configDir(), 'settings.json');
  const BROKEN = '{"schoolName": "Les Li';

  /** Folders at every name setAsideUnreadable may give `file` for two minutes: renaming the file fails. */
  function blockSetAside(file: string): void {
    const now = Date.now();
    for (let second = -2; second <= 120; second++) {
      const stamp = new Date(now + second * 1000).toISOString().slice(0, 19).replace(/:/g, '-');
      mkdirSync(`${file}.unreadable-${stamp}`);
    }
  }

  it.each(writers)(
    'leaves an unreadable settings.json that could not be set aside as it is for the session: %s refused',
    async (_name, write) => {
      await firstStart();
      writeFileSync(settingsFile(), BROKEN);
      blockSetAside(settingsFile());
      const s = await start();
      const store = s.useSettingsStore();
      await store.loadConfig();
      expect(store.startupNotices).toEqual([
        expect.stringMatching(
          /^Le fichier de réglages « .+ » est illisible et n'a pas pu être mis de côté : les réglages par défaut servent pour cette fois, sans le remplacer\. Détail technique : failed to rename .+: Is a directory$/,
        ),
      ]);
      expect(store.settings).toEqual(JSON.parse(DEFAULT_SETTINGS_TEXT));

      for (let attempt = 1; attempt <= 2; attempt++) {
        const done = write(store);
        if (done) await expect(done).rejects.toThrow(s.SETTINGS_LEFT_AS_THEY_ARE);
        await eventually(() => s.notices.length === attempt, 'the refusal shown');
      }
      expect(s.notices).toEqual([s.SETTINGS_LEFT_AS_THEY_ARE, s.SETTINGS_LEFT_AS_THEY_ARE]);
      // Changes in memory stay possible; only the file is left alone.
      await store.setSettings({ ...store.settings, schoolName: 'Les Pins' }, true);
      expect(store.settings.schoolName).toBe('Les Pins');
      expect(readText(settingsFile())).toBe(BROKEN);
      expect(entries(configDir()).filter((name) => /^settings\.json\.[0-9a-f]+\.tmp$/.test(name))).toEqual(
        [],
      );
    },
  );

  it('tells a config.json kept aside when the first start that follows fails, then at the next start', async () => {
    await firstStart();
    await shell!.bridge.stop();
    shell = undefined;
    writeFileSync(configFile(), '{"dataPath":"/home/anne/Mes donn');
    // A file where the first start makes its pictures folder.
    const pictures = join(configDir(), 'pictures');
    rmSync(pictures, { recursive: true });
    writeFileSync(pictures, '');

    const s = await start();
    const store = s.useSettingsStore();
    await expect(store.loadConfig()).rejects.toThrow(FAILED);
    const [kept] = entries(configDir()).filter((name) => name.startsWith('config.json.'));
    const keptFile = join(configDir(), kept);
    expect(readText(keptFile)).toBe('{"dataPath":"/home/anne/Mes donn');
    const pointAtData =
      'vos données sont peut-être dans un autre dossier : désignez-le dans « Paramètres » › « Avancée » ' +
      "(« Déplacer les données », puis « Utiliser » s'il en contient déjà).";
    expect(store.startupNotices).toEqual([
      `La configuration n'a pas pu être lue : le fichier config.json était illisible. Il a été conservé sous ` +
        `« ${keptFile} » ; ${pointAtData}`,
      `Les fichiers de configuration n'ont pas pu être créés dans « ${configDir()} ». Un fichier se trouve là ` +
        `où un dossier est attendu. Détail technique : failed to create the folder ${pictures}: Not a directory`,
    ]);
    expect(existsSync(configFile())).toBe(false);

    rmSync(pictures);
    const next = await start();
    await next.useSettingsStore().loadConfig();
    expect(next.useSettingsStore().startupNotices).toEqual([
      `La configuration n'a pas pu être lue : le fichier config.json était illisible. Il a été conservé sous ` +
        `« ${keptFile} ». Kerbelle utilise maintenant le dossier « ${configDir()} » ; ${pointAtData}`,
    ]);
    expect(readText(configFile())).toBe(`{\n  "dataPath": "${configDir()}"\n}`);
    expect(readText(keptFile)).toBe('{"dataPath":"/home/anne/Mes donn');

    const third = await start();
    await third.useSettingsStore().loadConfig();
    expect(third.useSettingsStore().startupNotices).toEqual([]);
  });

  it('waits for the defaults to be written, and tells in French when they could not be', async (context) => {
    await firstStart();
    await shell!.bridge.stop();
    shell = undefined;
    rmSync(settingsFile());
    // An append-only folder takes new files but no rename: the database opens, the defaults cannot land.
    try {
      execFileSync('chattr', ['+a', configDir()], { stdio: 'ignore' });
    } catch {
      console.warn(
        'SKIPPED "waits for the defaults to be written…": an append-only folder needs root and a file system with chattr',
      );
      context.skip();
    }
    try {
      const s = await start();
      const store = s.useSettingsStore();
      await store.loadConfig();
      // Told once, and the start goes on with the defaults.
      await eventually(() => s.notices.length === 1, 'the failed write shown');
      expect(s.notices[0]).toMatch(
        /^Les paramètres n'ont pas pu être enregistrés\. failed to replace .*settings\.json: Operation not permitted$/,
      );
      expect(store.configState).toBe('loaded');
      expect(store.settings).toEqual(JSON.parse(DEFAULT_SETTINGS_TEXT));
      expect(store.startupNotices).toEqual([]);
      expect(existsSync(settingsFile())).toBe(false);
      await s.bridge.stop();
      shell = undefined;
    } finally {
      execFileSync('chattr', ['-a', configDir()]);
    }
  });
});
