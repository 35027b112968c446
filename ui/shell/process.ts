import { invoke } from './core';

/** Starts the program again with the same arguments and ends this process. */
export async function restart(): Promise<void> {
  await invoke('plugin:process|restart');
}

export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code });
}
