import { invoke } from './core';
import type { BaseDirectory } from './path';

/** Where a relative path is taken from; without it, paths are used as given. */
export interface BaseOption {
  baseDir?: BaseDirectory;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function exists(path: string, options: BaseOption = {}): Promise<boolean> {
  return invoke('plugin:fs|exists', { path, ...options });
}

/** Creates a folder; with `recursive`, its missing parents too, and an existing folder is no error. */
export async function mkdir(path: string, options: BaseOption & { recursive?: boolean } = {}): Promise<void> {
  await invoke('plugin:fs|mkdir', { path, ...options });
}

export function readTextFile(path: string, options: BaseOption = {}): Promise<string> {
  return invoke('plugin:fs|read_text_file', { path, ...options });
}

export async function readFile(path: string, options: BaseOption = {}): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>('plugin:fs|read_file', { path, ...options }));
}

/** The file's lines without their line breaks, read as they are asked for. */
export async function readTextFileLines(
  path: string,
  options: BaseOption = {},
): Promise<AsyncIterable<string>> {
  const rid = await invoke<number>('plugin:fs|read_text_file_lines', { path, ...options });
  return {
    async *[Symbol.asyncIterator]() {
      for (;;) {
        const line = await invoke<string | null>('plugin:fs|read_text_file_lines_next', { rid });
        if (line === null) return;
        yield line;
      }
    },
  };
}

/** Replaces the file's content (or adds to it with `append`); without `create: false` a missing file is made. */
export async function writeTextFile(
  path: string,
  contents: string,
  options: BaseOption & { append?: boolean; create?: boolean } = {},
): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents, ...options });
}

/**
 * Replaces a file's content whole and durably: after a crash or a power loss
 * the file holds the old or the new text, never a part. The host writes a
 * synced temporary file beside it and renames it over the file.
 */
export async function replaceTextFile(
  path: string,
  contents: string,
  options: BaseOption = {},
): Promise<void> {
  await invoke('plugin:fs|replace_text_file', { path, contents, ...options });
}

/** The folder's entries, by name. */
export function readDir(path: string, options: BaseOption = {}): Promise<DirEntry[]> {
  return invoke('plugin:fs|read_dir', { path, ...options });
}

/** Removes a file or an empty folder; with `recursive`, a folder and everything in it. */
export async function remove(
  path: string,
  options: BaseOption & { recursive?: boolean } = {},
): Promise<void> {
  await invoke('plugin:fs|remove', { path, ...options });
}

export async function rename(oldPath: string, newPath: string, options: BaseOption = {}): Promise<void> {
  await invoke('plugin:fs|rename', { oldPath, newPath, ...options });
}

/** Copies a file, replacing the destination when it exists. */
export async function copyFile(fromPath: string, toPath: string, options: BaseOption = {}): Promise<void> {
  await invoke('plugin:fs|copy_file', { fromPath, toPath, ...options });
}
