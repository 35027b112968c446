// @vitest-environment node
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { openShell, type OpenShell } from '../data/stores/shell-fixture';

// The toast needs the component kit's page; no toast is expected here.
vi.mock('./notify', () => ({ notifyError: vi.fn() }));

let home: string;
let shell: OpenShell | undefined;

beforeEach(() => {
  home = mkdtempSync(join(tmpdir(), 'kerbelle-responder-'));
});

afterEach(async () => {
  await shell?.bridge.stop();
  shell = undefined;
  vi.restoreAllMocks();
  rmSync(home, { recursive: true, force: true });
});

const settingsFile = () => join(home, '.config', 'fr.kerbelle-app', 'settings.json');

/** A started program whose print window took its snapshot of the settings before the teacher changed them. */
async function startWithSnapshot() {
  shell = await openShell(home);
  const store = shell.useSettingsStore();
  await store.loadConfig();
  const snapshot = JSON.parse(JSON.stringify(store.settings));
  await store.setSettings({
    ...store.settings,
    password: 'A'.repeat(64),
    help: { classroom: false },
    lastUpdateCheck: 1_765_000_000_000,
  });
  const { saveSettingsFromPrint } = await import('./print-responder');
  return { store, snapshot, saveSettingsFromPrint };
}

// Each test starts a bridge and a first start of the program: seconds on a busy machine.
describe('saveSettingsFromPrint', { timeout: 30000 }, () => {
  it('keeps what changed in the main window since the print window opened', async () => {
    const { store, snapshot, saveSettingsFromPrint } = await startWithSnapshot();
    await saveSettingsFromPrint({ ...snapshot, showCover: false, startPeriod: 'Janvier' });

    const written = JSON.parse(readFileSync(settingsFile(), 'utf8'));
    expect(written.showCover).toBe(false);
    expect(written.startPeriod).toBe('Janvier');
    expect(written.password).toBe('A'.repeat(64));
    expect(written.help).toEqual({ classroom: false });
    expect(written.lastUpdateCheck).toBe(1_765_000_000_000);
    expect(written).toEqual(JSON.parse(JSON.stringify(store.settings)));
    // Written whole, as every save does.
    expect(Object.keys(written)).toEqual(Object.keys(store.settings));
  });

  it('ignores a payload that is not an object, with a console line', async () => {
    const { store, saveSettingsFromPrint } = await startWithSnapshot();
    const before = readFileSync(settingsFile(), 'utf8');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    for (const payload of [null, 'showCover', [false], 7]) await saveSettingsFromPrint(payload);
    expect(errors).toHaveBeenCalledTimes(4);
    expect(String(errors.mock.calls[0][0])).toContain('save-settings');
    expect(readFileSync(settingsFile(), 'utf8')).toBe(before);
    expect(store.settings.password).toBe('A'.repeat(64));
  });

  it('a write that fails is told once in French; the main window keeps the settings of the file', async () => {
    const { store, snapshot, saveSettingsFromPrint } = await startWithSnapshot();
    const held = JSON.parse(JSON.stringify(store.settings));
    rmSync(join(home, '.config', 'fr.kerbelle-app'), { recursive: true });
    // Settled, so that no unhandled rejection shows the same failure a second time.
    await expect(saveSettingsFromPrint({ ...snapshot, showCover: false })).resolves.toBeUndefined();
    await vi.waitFor(() => expect(shell!.notices).toHaveLength(1));
    expect(shell!.notices[0]).toMatch(/^Les paramètres n'ont pas pu être enregistrés\. .*No such file/);
    expect(store.settings).toEqual(held);
  });
});
