// The update notice against the real shell: settings.json on disk, the store's start-up load, the
// application version; the update server's two commands are answered by the test.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';

import { AppDatabase } from '../data/database/app-database';
import { useSettingsStore } from '../data/stores/settings';
import { listen } from '../shell/event';
import NewVersionDialog from './NewVersionDialog.vue';
import { startBridgeHost, type BridgeHost } from './testing/bridge-host';
import { mountDialog, settle } from './testing/mount';
import {
  NO_VERSION_IN_REPLY,
  UPDATE_CHECK_DELAY,
  UPDATE_CHECK_INTERVAL,
  UPDATE_SERVER_URL,
} from './update-check';

const NOW = Date.UTC(2026, 11, 16, 10, 0, 0);
const SETTINGS = { schoolName: 'Les Lilas', help: { classroom: false }, printModel: 'table' };

let host: BridgeHost;
let wrapper: VueWrapper | undefined;
let folder: string;
let tests = 0;
const reported: string[] = [];

beforeAll(async () => {
  host = await startBridgeHost();
  await listen<string>('notify-error', (event) => void reported.push(event.payload));
});
afterAll(async () => {
  expect(await host.bridge.stop()).toBe(0);
});

beforeEach(async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(NOW);
  await AppDatabase.close();
  folder = join(host.bridge.dirs.home, `data-${++tests}`);
  mkdirSync(folder, { recursive: true });
  mkdirSync(host.bridge.dirs.appConfig, { recursive: true });
  writeFileSync(join(host.bridge.dirs.appConfig, 'config.json'), JSON.stringify({ dataPath: folder }));
  writeFileSync(settingsFile(), JSON.stringify(SETTINGS, null, 2));
  host.calls.length = 0;
  reported.length = 0;
  host.answers = {
    get_version: () => 'v1.2.6\n',
    get_changelog: () => '## 1.2.6\n* Nouveau\n',
    'plugin:shell|open': () => null,
  };
});

afterEach(async () => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.useRealTimers();
});

const settingsFile = () => join(folder, 'settings.json');
const storedSettings = () => JSON.parse(readFileSync(settingsFile(), 'utf8'));
const called = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).length;

async function mountNotice({ load = true } = {}) {
  const mounted = mountDialog(NewVersionDialog);
  wrapper = mounted.wrapper;
  earlier = new Set(document.querySelectorAll('.q-notification'));
  const store = useSettingsStore();
  const loaded = load ? store.loadConfig() : undefined;
  await loaded?.catch(() => undefined);
  await vi.waitFor(() => expect(called('get_changelog')).toBe(1));
  return { ...mounted, store };
}

async function afterDelay(): Promise<void> {
  await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY);
  await settle(10);
}

// The kit keeps one node of toasts for the whole run: those of earlier tests are left out.
let earlier = new Set<Element>();

function toasts(): { text: string; colour: string }[] {
  return [...document.querySelectorAll('.q-notification')]
    .filter((n) => !earlier.has(n))
    .map((n) => ({
      text: n.querySelector('.q-notification__message')!.textContent!,
      colour: [...n.classList].find((c) => c.startsWith('bg-'))!.slice(3),
    }));
}

const card = () => document.querySelector('.q-dialog .q-card');

describe('automatic check', () => {
  it('runs 6 s after the version is known and shows both versions with the rewritten changelog', async () => {
    await mountNotice();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY / 2);
    expect(called('get_version')).toBe(0);
    await afterDelay();
    expect(called('get_version')).toBe(1);
    await vi.waitFor(() => expect(card()).not.toBeNull());
    expect(card()!.querySelector('.text-h6')!.textContent).toBe(' Mise à jour disponible ');
    expect([...card()!.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      ' Une nouvelle version est disponible : 1.2.6',
      ' Version actuelle : 1.2.5',
    ]);
    expect(card()!.querySelector('textarea')!.value).toBe('1.2.6 :\n- Nouveau\n');
    await vi.waitFor(() =>
      expect(storedSettings()).toEqual({ ...SETTINGS, lastUpdateCheck: expect.any(Number) }),
    );
  });

  it('waits for the settings to be read before it records its time with them', async () => {
    const { store } = await mountNotice({ load: false });
    await afterDelay();
    expect(called('get_version')).toBe(0);
    await store.loadConfig();
    await vi.waitFor(() => expect(called('get_version')).toBe(1));
    await vi.waitFor(() =>
      expect(storedSettings()).toEqual({ ...SETTINGS, lastUpdateCheck: expect.any(Number) }),
    );
  });

  it('neither checks nor writes when the settings could not be read', async () => {
    writeFileSync(join(host.bridge.dirs.appConfig, 'config.json'), '{"dataPath": ""}');
    const before = readFileSync(settingsFile(), 'utf8');
    const { store } = await mountNotice();
    expect(store.configState).toBe('failed');
    await afterDelay();
    await afterDelay();
    expect(called('get_version')).toBe(0);
    expect(readFileSync(settingsFile(), 'utf8')).toBe(before);
  });

  it.each([
    { last: NOW - UPDATE_CHECK_INTERVAL, runs: true },
    // The page's clock moves on with the test's: the exact edge is the unit tests'.
    { last: NOW - UPDATE_CHECK_INTERVAL / 2, runs: false },
    { last: NOW + 60_000, runs: false },
    { last: 'pas une date', runs: true },
  ])('with the last check at $last: runs $runs', async ({ last, runs }) => {
    writeFileSync(settingsFile(), JSON.stringify({ ...SETTINGS, lastUpdateCheck: last }));
    await mountNotice();
    await afterDelay();
    expect(called('get_version')).toBe(runs ? 1 : 0);
  });

  it('says nothing and records nothing when the server fails or names no version', async () => {
    for (const answer of [
      () => Promise.reject('Erreur réseau : connexion refusée'),
      () => 'Service indisponible',
    ]) {
      host.answers.get_version = answer;
      const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await mountNotice();
      await afterDelay();
      expect(called('get_version')).toBe(1);
      expect(error).toHaveBeenCalledWith('Failed to check for updates:', expect.any(String));
      expect(storedSettings()).toEqual(SETTINGS);
      expect(card()).toBeNull();
      expect(toasts()).toEqual([]);
      error.mockRestore();
      wrapper!.unmount();
      wrapper = undefined;
      host.calls.length = 0;
      await AppDatabase.close();
    }
  });
});

describe('forced check', () => {
  it('with the same version: "Aucune mise à jour disponible", the changelog reloaded, the time recorded', async () => {
    host.answers.get_version = () => '1.2.5\r\n';
    const { bus } = await mountNotice();
    bus.emit('force-check-update');
    await vi.waitFor(() =>
      expect(toasts()).toEqual([{ text: 'Aucune mise à jour disponible', colour: 'secondary' }]),
    );
    expect(called('get_changelog')).toBe(2);
    expect(card()).toBeNull();
    await vi.waitFor(() => expect(storedSettings().lastUpdateCheck).toBeGreaterThanOrEqual(NOW));
  });

  it.each([
    {
      why: 'the server fails',
      answer: () => Promise.reject('Erreur réseau : 404 Not Found'),
      reason: 'Erreur réseau : 404 Not Found',
    },
    { why: 'the reply names no version', answer: () => 'Bienvenue', reason: NO_VERSION_IN_REPLY },
  ])('when $why: two red toasts, nothing recorded, nothing reloaded', async ({ answer, reason }) => {
    host.answers.get_version = answer;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { bus } = await mountNotice();
    bus.emit('force-check-update');
    await vi.waitFor(() => expect(reported).toEqual([reason]));
    expect(toasts()).toEqual([
      { text: `Erreur lors de la vérification des mises à jour : ${reason}`, colour: 'negative' },
    ]);
    expect(called('get_changelog')).toBe(1);
    expect(card()).toBeNull();
    expect(storedSettings()).toEqual(SETTINGS);
    vi.mocked(console.error).mockRestore();
  });
});

describe('changelog and download', () => {
  it('keeps the last changelog and says so when it cannot be fetched', async () => {
    host.answers.get_changelog = () => Promise.reject('Erreur réseau : délai dépassé');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await mountNotice();
    await vi.waitFor(() =>
      expect(toasts()).toEqual([{ text: 'Impossible de récupérer le changelog', colour: 'negative' }]),
    );
    vi.mocked(console.error).mockRestore();
  });

  it('"Télécharger" opens the Linux package and leaves the notice open; a refusal is told', async () => {
    await mountNotice();
    await afterDelay();
    await vi.waitFor(() => expect(card()).not.toBeNull());
    const download = [...card()!.querySelectorAll<HTMLElement>('.q-btn')].find((b) =>
      b.textContent!.includes('Télécharger'),
    )!;
    download.click();
    await vi.waitFor(() => expect(called('plugin:shell|open')).toBe(1));
    expect(host.calls.find((c) => c.cmd === 'plugin:shell|open')!.args).toEqual({
      url: `${UPDATE_SERVER_URL}/downloads/kerbelle_1.2.6_amd64.deb`,
    });
    host.answers['plugin:shell|open'] = () => Promise.reject('refused');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    download.click();
    await vi.waitFor(() =>
      expect(toasts()).toEqual([{ text: "Impossible d'ouvrir l'URL de téléchargement", colour: 'negative' }]),
    );
    expect(card()).not.toBeNull();
    vi.mocked(console.error).mockRestore();
  });
});
