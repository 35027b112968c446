// @vitest-environment node
// Two programs whose config.json names one data folder (two accounts sharing it, or "Utiliser" pointed at
// another account's folder), each a real bridge with configuration folders of its own.
import {
  chmodSync,
  chownSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { asAccount, canBecomeOthers, SKIP_REASON, TEACHERS } from '../../shell/testing/accounts.mjs';
import { otherProgramHolding, type OtherProgram } from '../../shell/testing/other-program.mjs';
import { readerLocking } from '../../shell/testing/reader-lock.mjs';
import { eventually, openShell, type OpenShell } from './shell-fixture';

const FAILED = "Impossible d'initialiser la configuration";
const IN_USE =
  'Ces données sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ' +
  'ordinateur) : fermez-le, puis ouvrez Kerbelle de nouveau.';

let root: string;
const open: OpenShell[] = [];

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'kerbelle-claim-'));
});

afterEach(async () => {
  for (const shell of open.splice(0)) await shell.bridge.stop();
  rmSync(root, { recursive: true, force: true });
});

/** A start of the program of the account `name`, whose config.json names `dataFolder` when given. */
async function start(name: string, dataFolder?: string): Promise<OpenShell> {
  const home = join(root, name);
  if (dataFolder !== undefined) {
    const config = join(home, '.config', 'fr.kerbelle-app');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, 'config.json'), JSON.stringify({ dataPath: dataFolder }));
  }
  const shell = await openShell(home);
  open.push(shell);
  return shell;
}

/** Every file of the folder with its bytes. */
function snapshot(folder: string): Record<string, string> {
  const found: Record<string, string> = {};
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isFile())
      found[join(entry.parentPath, entry.name)] = readFileSync(join(entry.parentPath, entry.name), 'base64');
  }
  return found;
}

it('a second program on the data folder says so in French, writes nothing there, and starts once the first has ended', async () => {
  const first = await start('anne');
  const firstStore = first.useSettingsStore();
  await firstStore.loadConfig();
  const folder = firstStore.dataPath;
  await firstStore.setSettings({ ...firstStore.settings, schoolName: 'École des Lilas' });
  await (await first.AppDatabase.get()).createClassroom('Les Lilas', 2026, { title: 'vide', skills: [] });
  const before = snapshot(folder);

  const second = await start('bruno', folder);
  const secondStore = second.useSettingsStore();
  await expect(secondStore.loadConfig()).rejects.toThrow(FAILED);
  expect(secondStore.startupNotices).toEqual([
    `Le fichier de données « ${join(folder, 'data.sqlite')} » n'a pas pu être ouvert. ${IN_USE}`,
  ]);
  // The settings save that used to overwrite the first program's school name.
  await expect(
    secondStore.setSettings({ ...secondStore.settings, schoolName: 'École des Roses' }),
  ).rejects.toThrow();
  expect(snapshot(folder)).toEqual(before);

  // The first goes on with its data and its settings.
  await firstStore.setSettings({ ...firstStore.settings, teacherName: 'Mme Noël' });
  expect(JSON.parse(readFileSync(join(folder, 'settings.json'), 'utf8'))).toMatchObject({
    schoolName: 'École des Lilas',
    teacherName: 'Mme Noël',
  });
  expect((await (await first.AppDatabase.get()).getClassrooms()).map((c) => c.name)).toEqual(['Les Lilas']);

  await first.bridge.stop();
  open.splice(open.indexOf(first), 1);
  await second.bridge.stop();
  open.splice(open.indexOf(second), 1);
  const again = await start('bruno');
  await again.useSettingsStore().loadConfig();
  expect(again.useSettingsStore().settings.schoolName).toBe('École des Lilas');
  expect((await (await again.AppDatabase.get()).getClassrooms()).map((c) => c.name)).toEqual(['Les Lilas']);
});

it('a second load in the same program, as a reload makes, starts on the folder it holds', async () => {
  const shell = await start('anne');
  await shell.useSettingsStore().loadConfig();
  const pinia = await import('pinia');
  pinia.setActivePinia(pinia.createPinia());
  await shell.useSettingsStore().loadConfig();
  expect(shell.useSettingsStore().configState).toBe('loaded');
  expect(shell.useSettingsStore().startupNotices).toEqual([]);
});

it.each([
  ['no config.json', undefined],
  ['a config.json cut short', '{"dataPath": "/media/cl'],
])('a first start, %s, whose folder another program holds, writes nothing there', async (_, config) => {
  // The configuration folder of an account whose config.json is gone or unreadable, its data still there and
  // held.
  const folder = join(root, 'anne', '.config', 'fr.kerbelle-app');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'data.sqlite'), '');
  if (config !== undefined) writeFileSync(join(folder, 'config.json'), config);
  const before = snapshot(folder);
  const other = await otherProgramHolding(folder);
  try {
    const shell = await start('anne');
    await expect(shell.useSettingsStore().loadConfig()).rejects.toThrow(FAILED);
    expect(shell.useSettingsStore().startupNotices).toEqual([
      `Les fichiers de configuration n'ont pas pu être créés dans « ${folder} ». ${IN_USE}`,
    ]);
    expect(snapshot(folder)).toEqual(before);
  } finally {
    await other.stop();
  }
});

describe('a reader of data.sqlite', () => {
  it.each(['open-file-description', 'posix'] as const)(
    'with a %s read lock on the claim’s byte neither keeps the teacher out nor lets a second program in',
    async (kind) => {
      const first = await start('anne');
      await first.useSettingsStore().loadConfig();
      const folder = first.useSettingsStore().dataPath;
      await first.bridge.stop();
      open.splice(open.indexOf(first), 1);

      const reader = await readerLocking(join(folder, 'data.sqlite'), kind);
      try {
        const again = await start('anne');
        await again.useSettingsStore().loadConfig();
        expect(again.useSettingsStore().configState).toBe('loaded');
        expect(again.useSettingsStore().startupNotices).toEqual([]);

        const second = await start('bruno', folder);
        await expect(second.useSettingsStore().loadConfig()).rejects.toThrow(FAILED);
        expect(second.useSettingsStore().startupNotices).toEqual([
          `Le fichier de données « ${join(folder, 'data.sqlite')} » n'a pas pu être ouvert. ${IN_USE}`,
        ]);
      } finally {
        await reader.stop();
      }
    },
  );
});

describe('a group folder that holds another account’s data', () => {
  const skip = !canBecomeOthers;
  if (skip) console.warn(`SKIPPED "a group folder that holds another account’s data": ${SKIP_REASON}`);
  let shared: string;
  let bruno: OtherProgram | undefined;

  beforeEach(() => {
    if (skip) return;
    chmodSync(root, 0o755);
    // Bruno's data folder is the folder the two teachers share: his files are his alone.
    shared = join(root, 'partage');
    mkdirSync(join(shared, 'pictures'), { recursive: true });
    chownSync(shared, 0, TEACHERS.group);
    chmodSync(shared, 0o2775);
    writeFileSync(join(shared, 'data.sqlite'), "bruno's records");
    writeFileSync(join(shared, 'settings.json'), '{"schoolName": "Les Roses"}');
    writeFileSync(join(shared, 'pictures', 'a.png'), "bruno's picture");
    for (const name of ['data.sqlite', 'settings.json', 'pictures', 'pictures/a.png']) {
      chownSync(join(shared, name), TEACHERS.bruno, TEACHERS.group);
      chmodSync(join(shared, name), name === 'pictures' ? 0o700 : 0o600);
    }
  });
  afterEach(async () => {
    await bruno?.stop();
    bruno = undefined;
  });

  /** Anne's program on her own data, run as her account; her config.json names `dataFolder` when given. */
  async function anne(dataFolder?: string): Promise<OpenShell> {
    const home = join(root, 'anne');
    if (dataFolder !== undefined) {
      const config = join(home, '.config', 'fr.kerbelle-app');
      mkdirSync(config, { recursive: true });
      writeFileSync(join(config, 'config.json'), JSON.stringify({ dataPath: dataFolder }));
    }
    const shell = await openShell(home, {}, asAccount(TEACHERS.anne, home));
    open.push(shell);
    return shell;
  }

  it.skipIf(skip).each([true, false])(
    '"Écraser" and "Utiliser" are refused by the file’s name, his program running: %s, his files byte for byte as they were',
    async (running) => {
      if (running) bruno = await otherProgramHolding(shared, (home) => asAccount(TEACHERS.bruno, home));
      const before = snapshot(shared);
      const shell = await anne();
      await shell.useSettingsStore().loadConfig();
      const own = shell.useSettingsStore().dataPath;
      const { moveDataFolder, switchToFolder } = await import('../../settings/data-move');
      const told = (after: string) =>
        `Le fichier « ${join(shared, 'data.sqlite')} » appartient à un autre compte de cet ordinateur : ${after}`;

      await moveDataFolder(shared);
      await switchToFolder(shared);
      await eventually(() => shell.notices.length === 2, 'told twice');
      expect(shell.notices).toEqual([
        told("rien n'a été déplacé ni effacé. Seul ce compte peut remplacer ses données."),
        told('Kerbelle continue avec le dossier actuel.'),
      ]);
      expect(snapshot(shared)).toEqual(before);
      expect(readdirSync(own).sort()).toEqual(
        expect.arrayContaining(['config.json', 'data.sqlite', 'pictures', 'settings.json']),
      );
      expect(JSON.parse(readFileSync(join(own, 'config.json'), 'utf8'))).toEqual({ dataPath: own });
    },
  );

  it.skipIf(skip)(
    'a start on his folder tells that the file is another account’s, not a read-only disk',
    async () => {
      const shell = await anne(shared);
      const store = shell.useSettingsStore();
      await expect(store.loadConfig()).rejects.toThrow(FAILED);
      expect(store.startupNotices).toEqual([
        `Le fichier de données « ${join(shared, 'data.sqlite')} » n'a pas pu être ouvert. Il appartient à un autre ` +
          "compte de cet ordinateur, qui ne permet pas à celui-ci d'y écrire : ouvrez Kerbelle depuis le compte à " +
          'qui sont ces données.',
      ]);
    },
  );
});
