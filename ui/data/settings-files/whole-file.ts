import { readDir, rename, replaceTextFile } from '../../shell/fs';
import { basename, dirname, join } from '../../shell/path';

// The last write requested for each path, so that writes of one file land in
// the order they were asked for and the newest content wins.
const pending = new Map<string, Promise<unknown>>();

/**
 * Replaces a file's content as a whole, durably (the host's replaceTextFile),
 * so a crash, a power loss or a full disk never leaves a truncated file.
 * Rejects with the shell's error text.
 */
export function writeFileWhole(path: string, text: string): Promise<void> {
  const previous = pending.get(path) ?? Promise.resolve();
  const write = previous.catch(() => undefined).then(() => replaceTextFile(path, text));
  pending.set(path, write);
  const forget = () => {
    if (pending.get(path) === write) pending.delete(path);
  };
  write.then(forget, forget);
  return write;
}

/** "2026-12-16T10-00-00": the UTC time of `date`, usable in a file name. */
export function fileTimestamp(date = new Date()): string {
  return date.toISOString().slice(0, 19).replace(/:/g, '-');
}

/**
 * Renames a file that cannot be used to "<name>.unreadable-<UTC time>" beside
 * it, so that replacing it loses nothing. Resolves with the new path.
 */
export async function setAsideUnreadable(path: string, date = new Date()): Promise<string> {
  const kept = `${path}.unreadable-${fileTimestamp(date)}`;
  await rename(path, kept);
  return kept;
}

/**
 * The newest file that setAsideUnreadable made of `path`, or undefined when there is none or its folder
 * cannot be listed. Reads only.
 */
export async function lastSetAside(path: string): Promise<string | undefined> {
  const folder = await dirname(path);
  const prefix = `${await basename(path)}.unreadable-`;
  let names: string[];
  try {
    names = (await readDir(folder)).map((entry) => entry.name);
  } catch {
    return undefined;
  }
  // The UTC times in the names sort as the times do.
  const newest = names
    .filter((name) => name.startsWith(prefix))
    .sort()
    .pop();
  return newest === undefined ? undefined : join(folder, newest);
}
