import { invoke } from './core';

/** Opens an http, https or mailto URL with the desktop's default handler; the host refuses anything else. */
export async function open(url: string): Promise<void> {
  await invoke('plugin:shell|open', { url });
}
