import { mkdir } from '../shell/fs';
import { appConfigDir, join, sep } from '../shell/path';
import {
  CONFIG_FILE_NAME,
  DEFAULT_SETTINGS,
  SETTINGS_FILE_NAME,
  configText,
  settingsText,
  writeFileWhole,
  type Settings,
} from './settings-files';

/** Name of the data folder's folder of imported pictures, and first part of every stored picture name. */
export const PICTURES_DIR = 'pictures';

/** The data folder's path, and the paths and files inside it. Static only. */
export class DataFolder {
  /** The data folder with a trailing separator; empty until setDataPath. */
  static dataPath = '';

  private constructor() {}

  static setDataPath(dir: string): void {
    DataFolder.dataPath = dir.endsWith(sep()) ? dir : dir + sep();
  }

  /** Creates `dataPath` + `sub` and any missing parent; an existing folder is no error. */
  static async createDirectory(sub = ''): Promise<void> {
    let folder = DataFolder.dataPath + sub;
    if (folder.endsWith(sep())) folder = folder.slice(0, -1);
    await mkdir(folder, { recursive: true });
  }

  static getFilePath(fileName: string, sub?: string): string {
    if (sub === undefined) return DataFolder.dataPath + fileName;
    return DataFolder.dataPath + sub + sep() + fileName;
  }

  /**
   * Writes `config.json` naming `dir` (the application-configuration folder
   * when absent or empty), indented. Resolves with the folder written.
   */
  static async initConfigFile(dir?: string): Promise<string> {
    try {
      const configDir = await appConfigDir();
      const folder = dir ? dir : configDir;
      await writeFileWhole(await join(configDir, CONFIG_FILE_NAME), configText(folder));
      return folder;
    } catch (error) {
      console.error('Error initializing config file:', error);
      throw error;
    }
  }

  /** Writes the default settings into `dir`'s `settings.json`. */
  static async initSettingsFile(dir: string): Promise<true> {
    try {
      await writeFileWhole(await join(dir, SETTINGS_FILE_NAME), settingsText(DEFAULT_SETTINGS));
      return true;
    } catch (error) {
      console.error('Error initializing settings file:', error);
      throw error;
    }
  }

  static async saveSettingsFile(dir: string, settings: Settings): Promise<void> {
    await writeFileWhole(await join(dir, SETTINGS_FILE_NAME), settingsText(settings));
  }
}
