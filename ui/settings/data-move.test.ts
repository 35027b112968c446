// @vitest-environment node
// Moving the data folder and switching to another, through the real shell and real files; only the
// restart is answered by the test, so that the page lives on to be looked at.
import {
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';

import { AppDatabase } from '../data/database/app-database';
import { useSettingsStore } from '../data/stores/settings';
import { listen } from '../shell/event';
import { canBecomeOthers, SKIP_REASON, TEACHERS } from '../shell/testing/accounts.mjs';
import { otherProgramHolding, type OtherProgram } from '../shell/testing/other-program.mjs';
import { chooseFolder, moveDataFolder, switchToFolder } from './data-move';
import { startBridgeHost, type BridgeHost } from './testing/bridge-host';

const home = mkdtempSync(join(tmpdir(), 'kerbelle-move-'));
const appConfig = join(home, '.config', 'fr.kerbelle-app');
const configFile = join(appConfig, 'config.json');
const place = (name: string) => join(home, name);

let host: BridgeHost;
const reported: string[] = [];
let tests = 0;
let source: string;
let classroomId: string;

beforeAll(async () => {
  mkdirSync(place('vide'));
  mkdirSync(place('occupé'));
  host = await startBridgeHost({
    home,
    // The folder chooser's answers, in the order of the chooser test.
    env: {
      KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([null, appConfig, place('vide'), place('occupé')]),
    },
  });
  host.answers['plugin:process|restart'] = () => null;
  await listen<string>('notify-error', (event) => void reported.push(event.payload));
});

afterAll(async () => {
  expect(await host.bridge.stop()).toBe(0);
  rmSync(home, { recursive: true, force: true });
});

/** A start on its own data folder, holding one classroom. */
async function startOn(folder: string): Promise<void> {
  mkdirSync(join(folder, 'pictures'), { recursive: true });
  mkdirSync(appConfig, { recursive: true });
  rmSync(configFile, { recursive: true, force: true });
  await AppDatabase.close();
  setActivePinia(createPinia());
  writeFileSync(configFile, JSON.stringify({ dataPath: folder }));
  // Present already, so that the start-up writes nothing behind the test's back.
  writeFileSync(join(folder, 'settings.json'), '{"schoolName": "Les Lilas"}');
  await useSettingsStore().loadConfig();
  const db = await AppDatabase.get();
  classroomId = await db.createClassroom('Les Lilas', 2026, { title: 'vide', skills: [] });
  writeFileSync(join(folder, 'pictures', 'a.png'), 'picture');
  host.calls.length = 0;
  reported.length = 0;
}

const restarts = () => host.calls.filter((c) => c.cmd === 'plugin:process|restart').length;
const listing = (folder: string) => readdirSync(folder).sort();
/** The folder's entries without the side files of an open database. */
const items = (folder: string) => listing(folder).filter((name) => !/^data\.sqlite-(wal|shm)$/.test(name));
const classroomsNow = async () => (await (await AppDatabase.get()).getClassrooms()).map((c) => c.id);

beforeEach(async () => {
  source = place(`données-${++tests}`);
  await startOn(source);
});

describe('chooseFolder', () => {
  it('offers nothing for a cancel or the data folder, a move for a folder without data, a choice otherwise', async () => {
    mkdirSync(place('occupé'), { recursive: true });
    writeFileSync(join(place('occupé'), 'data.sqlite'), '');
    useSettingsStore().dataPath = appConfig;
    expect(await chooseFolder()).toEqual({ kind: 'none' });
    expect(await chooseFolder()).toEqual({ kind: 'none' });
    expect(await chooseFolder()).toEqual({ kind: 'move', folder: place('vide') });
    expect(await chooseFolder()).toEqual({ kind: 'overwrite-or-use', folder: place('occupé') });
    expect(host.calls.filter((c) => c.cmd === 'plugin:dialog|open').map((c) => c.args)).toEqual(
      Array(4).fill({ directory: true, multiple: false }),
    );
  });
});

describe('moveDataFolder', () => {
  it('moves the three items, names the folder in config.json and restarts, leaving no side file', async () => {
    const target = place(`cible-${tests}`);
    mkdirSync(target);
    await moveDataFolder(target);
    expect(restarts()).toBe(1);
    expect(reported).toEqual([]);
    expect(readFileSync(configFile, 'utf8')).toBe(JSON.stringify({ dataPath: target }));
    expect(listing(target)).toEqual(['data.sqlite', 'pictures', 'settings.json']);
    expect(listing(source)).toEqual([]);
    expect(readFileSync(join(target, 'pictures', 'a.png'), 'utf8')).toBe('picture');
  });

  it.each([
    {
      why: 'the same folder with a trailing separator',
      target: () => `${source}/`,
      text: 'déjà le dossier des données',
    },
    { why: 'its pictures folder', target: () => join(source, 'pictures'), text: '« pictures »' },
    {
      why: 'a folder inside it',
      target: () => join(source, 'pictures', '..', 'sous'),
      text: "à l'intérieur",
    },
    {
      why: 'a folder that does not exist',
      target: () => place('nulle-part'),
      text: 'No such file or directory',
    },
  ])('refuses $why, removes nothing and opens the database again', async ({ target, text }) => {
    mkdirSync(join(source, 'sous'));
    const before = items(source);
    await moveDataFolder(target());
    expect(reported).toHaveLength(1);
    expect(reported[0]).toContain(text);
    expect(restarts()).toBe(0);
    expect(items(source)).toEqual(before);
    expect(readFileSync(configFile, 'utf8')).toBe(JSON.stringify({ dataPath: source }));
    expect(await classroomsNow()).toEqual([classroomId]);
  });

  it('puts the data back when config.json cannot be written, and goes on with them', async () => {
    const target = place(`cible-${tests}`);
    mkdirSync(target);
    // A folder in place of config.json: the file cannot be replaced.
    rmSync(configFile);
    mkdirSync(configFile);
    await moveDataFolder(target);
    expect(restarts()).toBe(0);
    expect(reported).toHaveLength(1);
    expect(useSettingsStore().dataPath).toBe(source);
    expect(items(source)).toEqual(['data.sqlite', 'pictures', 'settings.json']);
    expect(listing(target)).toEqual([]);
    expect(await classroomsNow()).toEqual([classroomId]);
  });
});

describe('switchToFolder', () => {
  it('names the folder in config.json, indented, restarts, and leaves the data folder as it was', async () => {
    const before = items(source);
    await switchToFolder(place('occupé'));
    expect(restarts()).toBe(1);
    expect(readFileSync(configFile, 'utf8')).toBe(`{\n  "dataPath": "${place('occupé')}"\n}`);
    expect(items(source), JSON.stringify([items(source), before])).toEqual(before);
    expect(existsSync(join(source, 'data.sqlite'))).toBe(true);
  });

  it('shows why config.json could not be written, and does not restart', async () => {
    rmSync(configFile);
    mkdirSync(configFile);
    await switchToFolder(place('occupé'));
    await expect.poll(() => reported).toHaveLength(1);
    expect(restarts()).toBe(0);
  });
});

describe('"Utiliser" on a folder whose items are not what Kerbelle keeps', () => {
  const keepsNot = (found: string, want: string) =>
    `n'est pas ${want} mais ${found}, et Kerbelle ne garde ${
      want === 'un dossier' ? 'les photos que dans un dossier' : 'ses données que dans un fichier ordinaire'
    } de ce nom : Kerbelle continue avec le dossier actuel. Retirez-le de ce dossier ou mettez à sa place ${
      want === 'un dossier' ? 'le dossier des photos' : 'le fichier'
    } de Kerbelle qui porte ce nom, puis choisissez de nouveau ce dossier.`;
  it.each([
    {
      item: 'pictures',
      what: 'a link',
      make: (p: string) => symlinkSync(place('ailleurs'), p),
      told:
        "est un lien symbolique, et Kerbelle ne garde pas ses données au bout d'un lien : Kerbelle continue " +
        'avec le dossier actuel. Mettez à la place de ce lien le fichier ou le dossier vers lequel il mène, ' +
        'puis choisissez de nouveau ce dossier.',
    },
    {
      item: 'data.sqlite',
      what: 'a named pipe',
      make: (p: string) => execFileSync('mkfifo', [p]),
      told: keepsNot('un fichier spécial du système', 'un fichier ordinaire'),
      detail: 'named pipe (FIFO)',
    },
    {
      item: 'settings.json',
      what: 'a folder',
      make: (p: string) => mkdirSync(p),
      told: keepsNot('un dossier', 'un fichier ordinaire'),
    },
    {
      item: 'pictures',
      what: 'a file',
      make: (p: string) => writeFileSync(p, 'not a folder'),
      told: keepsNot('un fichier', 'un dossier'),
    },
  ])('refuses $item as $what, naming it, without a restart', async ({ item, make, told, detail }) => {
    const folder = place(`refusé-${tests}`);
    mkdirSync(folder);
    if (item !== 'data.sqlite') writeFileSync(join(folder, 'data.sqlite'), '');
    make(join(folder, item));
    await switchToFolder(folder);
    await expect.poll(() => reported).toHaveLength(1);
    const path = join(folder, item);
    expect(reported[0]).toBe(`« ${path} » ${told}${detail ? ` Détail technique : ${detail} : ${path}` : ''}`);
    expect(restarts()).toBe(0);
    expect(readFileSync(configFile, 'utf8')).toBe(JSON.stringify({ dataPath: source }));
  });
});

describe('a folder whose data another program holds', () => {
  const held = place('tenu');
  let other: OtherProgram;
  const heldFiles = () =>
    Object.fromEntries(listing(held).map((name) => [name, readFileSync(join(held, name), 'utf8')]));

  beforeAll(async () => {
    mkdirSync(held);
    writeFileSync(join(held, 'data.sqlite'), 'their data');
    writeFileSync(join(held, 'settings.json'), '{"schoolName": "Les Roses"}');
    other = await otherProgramHolding(held);
  });
  afterAll(() => other.stop());

  it('"Utiliser" says so in French and keeps config.json, without a restart', async () => {
    await switchToFolder(held);
    await expect.poll(() => reported).toHaveLength(1);
    expect(reported[0]).toBe(
      'Les données du dossier choisi sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre ' +
        "compte de cet ordinateur) : Kerbelle continue avec le dossier actuel. Fermez cet autre Kerbelle avant d'utiliser ces données.",
    );
    expect(restarts()).toBe(0);
    expect(readFileSync(configFile, 'utf8')).toBe(JSON.stringify({ dataPath: source }));
  });

  it('"Écraser" is refused before anything is removed, and the database opens again', async () => {
    const before = heldFiles();
    const sourceBefore = items(source);
    await moveDataFolder(held);
    expect(reported).toEqual([
      'Les données du dossier choisi sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre ' +
        "compte de cet ordinateur) : rien n'a été déplacé ni effacé. Fermez cet autre Kerbelle avant de remplacer ses données.",
    ]);
    expect(restarts()).toBe(0);
    expect(heldFiles()).toEqual(before);
    expect(items(source)).toEqual(sourceBefore);
    expect(await classroomsNow()).toEqual([classroomId]);
  });
});

describe('a folder that holds a picture of another account', () => {
  const skip = !canBecomeOthers;
  if (skip) console.warn(`SKIPPED "a folder that holds a picture of another account": ${SKIP_REASON}`);

  it.skipIf(skip)(
    '"Écraser" names the picture and removes nothing, not even this account’s own items',
    async () => {
      const shared = place('partagé');
      mkdirSync(join(shared, 'pictures'), { recursive: true });
      writeFileSync(join(shared, 'data.sqlite'), 'old data');
      writeFileSync(join(shared, 'pictures', 'b.png'), "bruno's picture");
      chownSync(join(shared, 'pictures', 'b.png'), TEACHERS.bruno, TEACHERS.group);
      const sourceBefore = items(source);

      await moveDataFolder(shared);
      expect(reported).toEqual([
        `Le fichier « ${join(shared, 'pictures', 'b.png')} » appartient à un autre compte de cet ordinateur : ` +
          "rien n'a été déplacé ni effacé. Seul ce compte peut remplacer ses données.",
      ]);
      expect(restarts()).toBe(0);
      expect(readFileSync(join(shared, 'data.sqlite'), 'utf8')).toBe('old data');
      expect(readFileSync(join(shared, 'pictures', 'b.png'), 'utf8')).toBe("bruno's picture");
      expect(items(source)).toEqual(sourceBefore);
      expect(await classroomsNow()).toEqual([classroomId]);
    },
  );
});
