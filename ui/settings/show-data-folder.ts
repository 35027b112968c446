// "Ouvrir le répertoire des données": the data folder shown in the desktop's file manager, or its path told.
import { messageOf } from '../app/app-error';
import { notifyLasting } from '../app/notify';
import { AppDatabase } from '../data/database/app-database';
import { useSettingsStore } from '../data/stores/settings';
import { invoke } from '../shell/core';
import { error as logError } from '../shell/log';

/** The notice for a data folder that nothing on this computer could show: where to find it by hand. */
const dataFolderNotShown = (folder: string) =>
  `Aucune application ne peut afficher le répertoire des données sur cet ordinateur. Il se trouve ici : ${folder}`;

/**
 * Opens the file manager on the data folder with the database selected. Where none can show it (a computer
 * without a file manager), the folder's path stays in view until the teacher closes it; the log keeps why.
 */
export async function showDataFolder(): Promise<void> {
  try {
    await invoke('show_in_folder', { path: AppDatabase.getDbFilePath() });
  } catch (reason) {
    void logError(`show_in_folder: ${messageOf(reason)}`);
    notifyLasting(dataFolderNotShown(useSettingsStore().dataPath));
  }
}
