// The settings dialog against the real shell: settings.json on disk, the database through the bridge,
// the password hash made by the host.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';

import { AppDatabase } from '../data/database/app-database';
import { useSchoolStore } from '../data/stores/school';
import { SETTINGS_NOT_READ, useSettingsStore } from '../data/stores/settings';
import type { Bus } from '../app/bus';
import SettingsDialog from './SettingsDialog.vue';
import { startBridgeHost, type BridgeHost } from './testing/bridge-host';
import { mountDialog, settle } from './testing/mount';

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex').toUpperCase();
const SETTINGS = { schoolName: 'Les Lilas', teacherName: 'Anne', help: {}, password: '' };

let host: BridgeHost;
let wrapper: VueWrapper | undefined;
let bus: Bus;
let folder: string;
let tests = 0;

beforeAll(async () => {
  host = await startBridgeHost();
});
afterAll(async () => {
  expect(await host.bridge.stop()).toBe(0);
});

beforeEach(async () => {
  await AppDatabase.close();
  folder = join(host.bridge.dirs.home, `data-${++tests}`);
  mkdirSync(folder, { recursive: true });
  mkdirSync(host.bridge.dirs.appConfig, { recursive: true });
  writeFileSync(join(host.bridge.dirs.appConfig, 'config.json'), JSON.stringify({ dataPath: folder }));
  writeFileSync(settingsFile(), JSON.stringify(SETTINGS));
});

afterEach(() => {
  vi.restoreAllMocks();
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

const settingsFile = () => join(folder, 'settings.json');
const stored = () => JSON.parse(readFileSync(settingsFile(), 'utf8'));

async function mountSettings(stored: Record<string, unknown> = SETTINGS) {
  writeFileSync(settingsFile(), JSON.stringify(stored));
  const mounted = mountDialog(SettingsDialog);
  wrapper = mounted.wrapper;
  bus = mounted.bus;
  await useSettingsStore().loadConfig();
}

async function openDialog(): Promise<void> {
  bus.emit('show-settings');
  await settle(10);
}

const shown = () => document.querySelector('.q-dialog .q-card') !== null;

function field(label: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>('.q-dialog .q-field')].find(
    (f) => f.querySelector('.q-field__label')?.textContent === label,
  );
}

async function type(label: string, text: string): Promise<void> {
  const input = field(label)!.querySelector<HTMLInputElement | HTMLTextAreaElement>('input, textarea')!;
  input.value = text;
  input.dispatchEvent(new Event('input'));
  await settle();
}

function button(caption: string): HTMLElement {
  return [...document.querySelectorAll<HTMLElement>('.q-dialog .q-btn')].find(
    // After the icon's name.
    (b) => b.textContent?.trim().endsWith(caption),
  )!;
}

async function press(caption: string): Promise<void> {
  button(caption).click();
  await settle(20);
}

const tabLabels = () =>
  [...document.querySelectorAll('.q-dialog .q-tab .q-tab__label')].map((l) => l.textContent);

async function showTab(label: string): Promise<void> {
  [...document.querySelectorAll<HTMLElement>('.q-dialog .q-tab')]
    .find((t) => t.querySelector('.q-tab__label')?.textContent === label)!
    .click();
  await settle(20);
}

describe('working copy and save', () => {
  it('drops edits on "Annuler" and shows the stored values at the next opening', async () => {
    await mountSettings();
    await openDialog();
    await type("Nom de l'école", '');
    expect(field("Nom de l'école")!.textContent).toContain('Le nom ne peut pas être vide');
    await press('Annuler');
    expect(shown()).toBe(false);
    expect(useSettingsStore().settings.schoolName).toBe('Les Lilas');
    await openDialog();
    expect(field("Nom de l'école")!.querySelector('textarea')!.value).toBe('Les Lilas');
    expect(stored()).toEqual(SETTINGS);
  });

  it('saves its own keys over what others wrote meanwhile, and closes', async () => {
    await mountSettings();
    await openDialog();
    const store = useSettingsStore();
    store.hideHelp('classroom');
    store.setLastUpdateCheck(1234);
    store.settings.printModel = 'table';
    await type("Nom de l'école", 'École des Pins');
    await press('Sauvegarder');
    // Closed once the file is written.
    await expect.poll(shown).toBe(false);
    await expect.poll(stored).toEqual({
      ...SETTINGS,
      schoolName: 'École des Pins',
      help: { classroom: false },
      lastUpdateCheck: 1234,
      printModel: 'table',
    });
    expect(store.settings.schoolName).toBe('École des Pins');
  });
});

describe('archives', () => {
  it('shows the tab while a classroom is archived, and unarchiving takes it away', async () => {
    await mountSettings();
    const db = await AppDatabase.get();
    const kept = await db.createClassroom('Petits', 2025, { title: 'vide', skills: [] });
    await openDialog();
    expect(tabLabels()).toEqual(['École', 'Signature', 'Avancée', 'Sécurité']);
    await press('Annuler');

    const old = await db.createClassroom('Moyens', 2024, { title: 'vide', skills: [] });
    await db.setClassroomArchiveState(old, true);
    await openDialog();
    expect(tabLabels()).toEqual(['École', 'Signature', 'Archives', 'Avancée', 'Sécurité']);
    await showTab('Archives');
    const item = document.querySelector('.q-dialog .q-list .q-item')!;
    expect(item.textContent).toContain('Moyens');
    expect(item.querySelector('.q-item__label--caption')!.textContent).toBe('2024');
    item.querySelector<HTMLElement>('.q-btn')!.click();
    await expect.poll(tabLabels).toEqual(['École', 'Signature', 'Avancée', 'Sécurité']);
    expect((await db.getClassrooms()).map((c) => c.id).sort()).toEqual([kept, old].sort());
    expect(
      useSchoolStore()
        .classrooms.map((c) => c.id)
        .sort(),
    ).toEqual([kept, old].sort());
  });
});

describe('password', () => {
  it('sets a first password, then asks for it to change it, and forgets the typed texts', async () => {
    await mountSettings();
    await openDialog();
    await showTab('Sécurité');
    expect(document.querySelector('.q-dialog .q-tab-panel p')!.textContent).toBe('Définir un mot de passe');
    expect(field('Ancien mot de passe')).toBeUndefined();
    await type('Mot de passe', 'École2024');
    await type('Validation', 'école2024');
    expect(field('Validation')!.classList.contains('q-field--error')).toBe(true);
    await press('Sauvegarder');
    expect(shown()).toBe(true);
    expect(stored()).toEqual(SETTINGS);

    await type('Validation', 'École2024');
    await press('Sauvegarder');
    // Closed once the file is written.
    await expect.poll(shown).toBe(false);
    await expect.poll(() => stored().password).toBe(sha256('École2024'));

    await openDialog();
    expect(document.querySelector('.q-dialog .q-tab-panel p')!.textContent).toBe('Changer de mot de passe');
    for (const label of ['Ancien mot de passe', 'Mot de passe', 'Validation']) {
      expect(field(label)!.querySelector('input')!.value).toBe('');
      expect(field(label)!.querySelector('input')!.type).toBe('password');
    }
    await type('Ancien mot de passe', 'École2025');
    await type('Mot de passe', 'Pins');
    await type('Validation', 'Pins');
    await press('Sauvegarder');
    expect(shown()).toBe(true);
    expect(field('Ancien mot de passe')!.classList.contains('q-field--error')).toBe(true);
    expect(stored().password).toBe(sha256('École2024'));

    await type('Ancien mot de passe', 'École2024');
    await press('Sauvegarder');
    // Closed once the file is written.
    await expect.poll(shown).toBe(false);
    await expect.poll(() => stored().password).toBe(sha256('Pins'));
    await openDialog();
    expect(field('Ancien mot de passe')!.classList.contains('q-field--error')).toBe(false);
    expect(field('Ancien mot de passe')!.querySelector('input')!.value).toBe('');
  });

  it('keeps the stored password when both texts are empty', async () => {
    await mountSettings({ ...SETTINGS, password: sha256('x') });
    await openDialog();
    await type("Nom de l'école", 'Autre');
    await press('Sauvegarder');
    await expect.poll(stored).toEqual({ ...SETTINGS, schoolName: 'Autre', password: sha256('x') });
  });
});

describe('a save that is not written', () => {
  const notices = () =>
    host.calls
      .map((c) => c.args as Record<string, unknown>)
      .filter((args) => args.event === 'notify-error')
      .map((args) => args.payload);

  it('after a failed start: refused in French, the dialog open with its edits, settings.json as it was', async () => {
    writeFileSync(join(folder, 'data.sqlite'), 'Pas une base SQLite. '.repeat(100));
    const before = readFileSync(settingsFile());
    const mounted = mountDialog(SettingsDialog);
    wrapper = mounted.wrapper;
    bus = mounted.bus;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(useSettingsStore().loadConfig()).rejects.toThrow(
      "Impossible d'initialiser la configuration",
    );
    host.calls.length = 0;
    await openDialog();
    await type("Nom de l'école", 'École des Pins');
    await press('Sauvegarder');
    await expect.poll(notices).toEqual([SETTINGS_NOT_READ]);
    expect(shown()).toBe(true);
    expect(field("Nom de l'école")!.querySelector('textarea')!.value).toBe('École des Pins');
    expect(readFileSync(settingsFile())).toEqual(before);
    // No database was asked for its archived classrooms.
    expect(host.calls.filter((c) => c.cmd.startsWith('plugin:sql'))).toEqual([]);
  });

  it('on a failed write: told with the shell’s text, open with the edits and passwords; saved again, stored', async () => {
    await mountSettings();
    await openDialog();
    await type("Nom de l'école", 'École des Pins');
    await showTab('Sécurité');
    await type('Mot de passe', 'École2024');
    await type('Validation', 'École2024');
    rmSync(folder, { recursive: true });
    host.calls.length = 0;
    await press('Sauvegarder');
    await expect.poll(notices).toHaveLength(1);
    expect(notices()[0]).toMatch(
      /^Les paramètres n'ont pas pu être enregistrés\. .*No such file or directory/,
    );
    expect(shown()).toBe(true);
    expect(field('Mot de passe')!.querySelector('input')!.value).toBe('École2024');
    // Nothing unsaved stands in the store: no old password is asked for on "Sécurité".
    expect(useSettingsStore().settings).toEqual(SETTINGS);
    expect(field('Ancien mot de passe')).toBeUndefined();

    // The typed passwords still count as a first password: no old one is asked for.
    mkdirSync(folder);
    await press('Sauvegarder');
    await expect.poll(shown).toBe(false);
    expect(stored()).toEqual({ ...SETTINGS, schoolName: 'École des Pins', password: sha256('École2024') });
  });
});
