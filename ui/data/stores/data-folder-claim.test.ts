// @vitest-environment node
// Two programs whose config.json names one data folder (two accounts sharing it, or "Utiliser" pointed at
// another account's folder), each a real bridge with configuration folders of its own.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { openShell, type OpenShell } from './shell-fixture';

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
