// The arguments of "plugin:dialog|…", flat (the host's dialog plugin reads them by these names):
//   open    {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions}]}
//           → a path, a list of paths with `multiple`, or null when cancelled
//   save    {title?, defaultPath?, filters?} → a path or null
//   message {message, title?, kind?, okLabel?} → null
//   ask     {message, title?, kind?, okLabel?, cancelLabel?} → true for yes
//   confirm {message, title?, kind?, okLabel?, cancelLabel?} → true for OK
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  /** Without the dot: "png", "jpg". */
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
}

export interface ConfirmOptions extends MessageOptions {
  cancelLabel?: string;
}

/** The chosen file or folder (a list of them with `multiple`), or null when the chooser was cancelled. */
export function open(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenOptions): Promise<string | null>;
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

function withOptions(options: string | MessageOptions | undefined): MessageOptions {
  return typeof options === 'string' ? { title: options } : (options ?? {});
}

export async function message(text: string, options?: string | MessageOptions): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...withOptions(options) });
}

export function ask(text: string, options?: string | ConfirmOptions): Promise<boolean> {
  return invoke('plugin:dialog|ask', { message: text, ...withOptions(options) });
}

export function confirm(text: string, options?: string | ConfirmOptions): Promise<boolean> {
  return invoke('plugin:dialog|confirm', { message: text, ...withOptions(options) });
}
