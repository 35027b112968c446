import { invoke } from './core';
import { internals } from './internals';

/** The platform name the host put into the page ("linux"); no call needed. */
export function platform(): string {
  return internals().platform ?? 'linux';
}

export const arch = (): Promise<string> => invoke('plugin:os|arch');
export const family = (): Promise<string> => invoke('plugin:os|family');
export const type = (): Promise<string> => invoke('plugin:os|os_type');
export const version = (): Promise<string> => invoke('plugin:os|version');
export const exeExtension = (): Promise<string> => invoke('plugin:os|exe_extension');
export const hostname = (): Promise<string> => invoke('plugin:os|hostname');
/** The user's language as a BCP 47 tag ("fr-FR"), or null when the system names none. */
export const locale = (): Promise<string | null> => invoke('plugin:os|locale');
