// Moving the data folder, or switching to a folder that already holds data. Both end with a restart;
// whatever fails on the way leaves the data where config.json says they are, reachable by the page.
import { AppError, messageOf } from '../app/app-error';
import { AppDatabase } from '../data/database/app-database';
import { DataFolder, PICTURES_DIR } from '../data/data-folder';
import { checkDataFolderFree } from '../data/data-folder-claim';
import { DB_FILE_NAME } from '../data/model';
import { SETTINGS_FILE_NAME } from '../data/settings-files';
import { useSettingsStore } from '../data/stores/settings';
import { invoke } from '../shell/core';
import { open } from '../shell/dialog';
import { exists, rename } from '../shell/fs';
import { join } from '../shell/path';
import { restart } from '../shell/process';

export type FolderChoice =
  | { kind: 'none' }
  /** The folder holds no database: the data are moved in. */
  | { kind: 'move'; folder: string }
  /** The folder holds a database: its data are replaced, or used as they are. */
  | { kind: 'overwrite-or-use'; folder: string };

/** Asks for a folder; the current data folder, as its own text, is no choice. */
export async function chooseFolder(): Promise<FolderChoice> {
  const folder = await open({ directory: true, multiple: false });
  if (typeof folder !== 'string') return { kind: 'none' };
  if (folder === useSettingsStore().dataPath) return { kind: 'none' };
  const holdsData = await exists(await join(folder, DB_FILE_NAME));
  return holdsData ? { kind: 'overwrite-or-use', folder } : { kind: 'move', folder };
}

/** Opens the database again after a move that did not happen; a failure is shown, not thrown. */
async function reopen(): Promise<void> {
  await AppDatabase.get().catch((reason: unknown) => new AppError(reason));
}

/**
 * Puts back what a move carried into `target`. The move replaced the target's data, so what the target
 * holds of the three items is what came from `source`. Resolves with the texts of what failed.
 */
async function moveBack(target: string, source: string): Promise<string[]> {
  const failures: string[] = [];
  for (const name of [DB_FILE_NAME, SETTINGS_FILE_NAME, PICTURES_DIR]) {
    const from = await join(target, name);
    try {
      if (await exists(from)) await rename(from, await join(source, name));
    } catch (reason) {
      failures.push(messageOf(reason));
    }
  }
  return failures;
}

/**
 * Closes the database, moves the data into `target`, names it in config.json and restarts. When the
 * move fails nothing has moved; when config.json cannot be written the data are put back. Either way the
 * database is opened again and the text is shown.
 */
export async function moveDataFolder(target: string): Promise<void> {
  const settings = useSettingsStore();
  const source = settings.dataPath;
  try {
    await AppDatabase.close();
  } catch (reason) {
    new AppError(reason);
    return;
  }
  try {
    await invoke('move_data', { srcFolder: source, targetFolder: target });
  } catch (reason) {
    new AppError(reason);
    await reopen();
    return;
  }
  try {
    await settings.updateDataPath(target);
  } catch (reason) {
    // config.json still names the old folder: the data go back there.
    settings.dataPath = source;
    const failures = await moveBack(target, source);
    new AppError(reason);
    if (failures.length === 0) {
      await reopen();
      return;
    }
    // Opening the database now would create an empty one where config.json points.
    new AppError(
      `Les données n'ont pas pu être remises dans ${source} et se trouvent dans ${target} : ${failures.join(' ; ')}`,
    );
    return;
  }
  await restart();
}

/** Names `folder` in config.json and restarts on its data; the current folder stays as it is. */
export async function switchToFolder(folder: string): Promise<void> {
  try {
    await checkDataFolderFree(folder);
    await DataFolder.initConfigFile(folder);
  } catch (reason) {
    new AppError(reason);
    return;
  }
  await restart();
}
