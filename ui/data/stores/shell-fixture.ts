// For tests only: the stores on a fresh module graph and a fresh Pinia, talking to the real shell
// (kerbelle-bridge) with per-user folders inside `home`, so that each test sees a machine of its own.
import { readFileSync } from 'node:fs';
import { vi } from 'vitest';

export async function openShell(home: string, env: Record<string, string> = {}, through?: string[]) {
  vi.resetModules();
  const { startBridge } = await import('../../shell/testing/bridge');
  const bridge = await startBridge({ home, env, through });
  const pinia = await import('pinia');
  pinia.setActivePinia(pinia.createPinia());
  const notices: string[] = [];
  const { listen } = await import('../../shell/event');
  await listen<string>('notify-error', (event) => notices.push(event.payload));
  return {
    bridge,
    notices,
    ...(await import('./settings')),
    ...(await import('./school')),
    ...(await import('../data-folder')),
    ...(await import('../database/app-database')),
    Database: (await import('../../shell/sql')).default,
  };
}

export type OpenShell = Awaited<ReturnType<typeof openShell>>;

/** Waits for work the stores start without waiting for it. */
export async function eventually(check: () => boolean, what: string, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`still not ${what} after ${ms} ms`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** The file's text, or undefined while it does not exist (a replacement may be under way). */
export function readText(path: string): string | undefined {
  try {
    return readFileSync(path, 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return undefined;
    throw error;
  }
}
