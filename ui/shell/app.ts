import { invoke } from './core';

export const getVersion = (): Promise<string> => invoke('plugin:app|version');
export const getName = (): Promise<string> => invoke('plugin:app|name');
export const getIdentifier = (): Promise<string> => invoke('plugin:app|identifier');
/** The version of the desktop shell the program runs on. */
export const getShellVersion = (): Promise<string> => invoke('plugin:app|shell_version');
