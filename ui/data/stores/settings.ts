import { defineStore } from 'pinia';
import { watch } from 'vue';

import { AppError, messageOf } from '../../app/app-error';
import { error as logError } from '../../shell/log';
import { exists, mkdir, readTextFile } from '../../shell/fs';
import { appConfigDir, join } from '../../shell/path';
import { AppDatabase } from '../database/app-database';
import { DataFolder, PICTURES_DIR } from '../data-folder';
import { claimDataFolder } from '../data-folder-claim';
import { DB_FILE_NAME } from '../model';
import {
  CONFIG_FILE_NAME,
  SETTINGS_FILE_NAME,
  compactConfigText,
  freshDefaultSettings,
  holdsPassword,
  lastSetAside,
  setAsideUnreadable,
  writeFileWhole,
  type Settings,
} from '../settings-files';
import {
  ConfigWithoutFolder,
  keptConfigText,
  resetSettingsText,
  startupFaultText,
  type StartupPlace,
} from '../settings-files/startup-fault';

type Resolve = (created: boolean) => void;
type Reject = (reason: unknown) => void;
type ConfigState = 'pending' | 'loaded' | 'failed';

export const SETTINGS_NOT_SAVED = "Les paramètres n'ont pas pu être enregistrés.";
export const SETTINGS_NOT_READ =
  "Les paramètres n'ont pas été enregistrés : le démarrage a échoué avant de les lire, " +
  'et settings.json est laissé tel quel.';
const SETTINGS_STILL_READING = "Les paramètres n'ont pas été enregistrés : leur lecture n'est pas terminée.";
export const SETTINGS_LEFT_AS_THEY_ARE =
  "Les paramètres n'ont pas été enregistrés : le fichier settings.json illisible n'a pas pu être mis de " +
  "côté, et il est laissé tel quel jusqu'au prochain démarrage.";

/**
 * Why settings.json may not be written now, or undefined when it may. Until the start-up has read the file,
 * the store does not hold its content, and writing it whole would drop every key it never read; an
 * unreadable file that could not be kept aside was promised to stay as it is for the session.
 */
function writeRefusal(state: ConfigState, unreadableKept: boolean): string | undefined {
  if (state === 'failed') return SETTINGS_NOT_READ;
  if (state === 'pending') return SETTINGS_STILL_READING;
  if (unreadableKept) return SETTINGS_LEFT_AS_THEY_ARE;
  return undefined;
}

/** A settings write that failed, as the teacher reads it. */
function settingsWriteFailure(error: unknown): AppError {
  return new AppError(`${SETTINGS_NOT_SAVED} ${messageOf(error)}`);
}

/** The first start's failure as the teacher reads it, with the error behind it kept as its cause. */
function firstStartFailure(error: unknown): AppError {
  console.error(error);
  const failure = new AppError("Problème lors de l'initialisation des fichiers de configuration.");
  failure.cause = error;
  return failure;
}

/** The entries of `settings.help`, or undefined when it is not an object of entries. */
function helpEntries(help: unknown): Record<string, boolean> | undefined {
  return help !== null && typeof help === 'object' && !Array.isArray(help)
    ? (help as Record<string, boolean>)
    : undefined;
}

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    settings: {} as Settings,
    /** The data folder as config.json names it, without a trailing separator. */
    dataPath: '',
    /** Whether the pupil page shows its progress knobs; nothing changes it. */
    showProgression: true,
    /** Where the start-up load stands: until it has succeeded, `settings` is not the file's content. */
    configState: 'pending' as ConfigState,
    /** What the start-up has to tell the teacher until it is closed: a fault, a file kept aside. */
    startupNotices: [] as string[],
    /** Whether settings.json is unreadable and could not be set aside, so stays as it is for the session. */
    unreadableSettingsKept: false,
  }),

  getters: {
    usePassword: (state): boolean => holdsPassword(state.settings),
    showHelp:
      (state) =>
      (helpId: string): boolean => {
        const help = helpEntries(state.settings.help);
        if (help && Object.prototype.hasOwnProperty.call(help, helpId)) return help[helpId];
        return true;
      },
  },

  actions: {
    /** Finds the data folder, prepares the database and reads the settings; once per start. */
    async loadConfig(): Promise<void> {
      let place: StartupPlace = { step: 'configuration', configFolder: '' };
      try {
        place.configFolder = await appConfigDir();
        await this.readConfig();
        DataFolder.setDataPath(this.dataPath);
        place = { step: 'database', dataFolder: this.dataPath, databaseFile: '' };
        place.databaseFile = await join(this.dataPath, DB_FILE_NAME);
        await claimDataFolder(this.dataPath);
        await this.initDatabase();
        place = { step: 'settings', settingsFile: await join(this.dataPath, SETTINGS_FILE_NAME) };
        await this.loadOrCreateSettingsFile();
        this.configState = 'loaded';
      } catch (error) {
        console.error(error);
        this.configState = 'failed';
        await startupFaultText(place, error).then((text) => this.tell(text), console.error);
        throw new AppError("Impossible d'initialiser la configuration");
      }
    },

    /** Keeps a text for the teacher, shown once the start-up has ended, and writes it to the log. */
    tell(text: string): void {
      this.startupNotices.push(text);
      void logError(text);
    },

    /** Resolves, once the start-up load has ended, with whether it succeeded. */
    configReady(): Promise<boolean> {
      if (this.configState !== 'pending') return Promise.resolve(this.configState === 'loaded');
      return new Promise((resolve) => {
        const stop = watch(
          () => this.configState,
          (state) => {
            if (state === 'pending') return;
            stop();
            resolve(state === 'loaded');
          },
        );
      });
    },

    /** Resolves false when config.json was read, true when it had to be created. */
    readConfig(): Promise<boolean> {
      return new Promise<boolean>((resolve, reject) => {
        appConfigDir()
          .then((dir) => join(dir, CONFIG_FILE_NAME))
          .then((path) => this.tryReadConfigFile(path, resolve, reject), reject);
      });
    },

    tryReadConfigFile(path: string, resolve: Resolve, reject: Reject): void {
      readTextFile(path)
        .then((text) => JSON.parse(text) as unknown)
        .then(
          (config) => {
            const dataPath = (config as { dataPath?: unknown } | null)?.dataPath;
            // Readable JSON that names no folder is a fault, not a first start:
            // rewriting it would silently point the program elsewhere.
            if (typeof dataPath !== 'string' || dataPath === '') {
              reject(new ConfigWithoutFolder(path));
              return;
            }
            this.dataPath = dataPath;
            resolve(false);
          },
          // The first start rewrites config.json: an unreadable one, the only record of where the data
          // are, is kept aside first (once the folder, which the first start takes for the data folder, is
          // claimed), and a file that cannot be kept is not replaced. Without config.json,
          // the newest one kept aside is told again: the start that kept it may have failed.
          () =>
            exists(path)
              .then((found) =>
                found ? this.claimConfigFolder().then(() => setAsideUnreadable(path)) : lastSetAside(path),
              )
              .then(
                (kept) =>
                  this.handleConfigFileNotFound(
                    (created) => {
                      if (kept !== undefined) this.tell(keptConfigText(kept, this.dataPath));
                      resolve(created);
                    },
                    (error) => {
                      if (kept !== undefined) this.tell(keptConfigText(kept));
                      reject(error);
                    },
                  ),
                (error) => reject(firstStartFailure(error)),
              ),
        );
    },

    /**
     * Makes the application-configuration folder, which a first start takes for the data folder, and claims
     * it; resolves with its path.
     */
    async claimConfigFolder(): Promise<string> {
      const configDir = await appConfigDir();
      await mkdir(configDir, { recursive: true });
      await claimDataFolder(configDir);
      return configDir;
    },

    /**
     * First start: the application-configuration folder becomes the data folder. It is claimed before
     * anything is written in it, so that a start that finds it held leaves it as it is.
     */
    handleConfigFileNotFound(resolve: Resolve, reject: Reject): void {
      const firstStart = async () => {
        const configDir = await this.claimConfigFolder();
        await mkdir(await join(configDir, PICTURES_DIR), { recursive: true });
        const folder = await DataFolder.initConfigFile();
        this.dataPath = folder;
        if (!(await exists(await join(this.dataPath, SETTINGS_FILE_NAME)))) {
          await DataFolder.initSettingsFile(this.dataPath);
        }
        this.settings = freshDefaultSettings();
      };
      firstStart().then(
        () => resolve(true),
        (error) => reject(firstStartFailure(error)),
      );
    },

    /**
     * Fixes the database path and creates the schema when the file is missing,
     * or holds no table because a first start was cut short before its schema
     * was written (such a file would otherwise fail every later start).
     */
    async initDatabase(): Promise<void> {
      const path = await AppDatabase.initPath(this.dataPath);
      const existed = await exists(path);
      const db = await AppDatabase.get();
      if (!existed || (await db.isEmpty())) await db.createSchema();
    },

    async loadOrCreateSettingsFile(): Promise<void> {
      const path = await join(this.dataPath, SETTINGS_FILE_NAME);
      if (!(await exists(path))) {
        this.settings = freshDefaultSettings();
        await this.writeDefaults();
        return;
      }
      let settings: Settings;
      try {
        settings = JSON.parse(await readTextFile(path));
        // Every reader takes the settings for an object; any other JSON value
        // would break the start-up at each launch.
        if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) {
          throw new Error('settings.json holds no object');
        }
      } catch {
        this.settings = freshDefaultSettings();
        // Keep what the teacher had before the defaults take its place; a file
        // that cannot be set aside is not overwritten.
        let kept: string;
        try {
          kept = await setAsideUnreadable(path);
        } catch (error) {
          this.unreadableSettingsKept = true;
          this.tell(resetSettingsText(path, { notKept: error }));
          return;
        }
        const replaced = await this.writeDefaults();
        this.tell(resetSettingsText(path, { kept, replaced }));
        return;
      }
      await this.setSettings(settings, true);
    },

    /** Writes the defaults as settings.json; a failure is told like any settings write. */
    async writeDefaults(): Promise<boolean> {
      try {
        await DataFolder.initSettingsFile(this.dataPath);
        return true;
      } catch (error) {
        settingsWriteFailure(error);
        return false;
      }
    },

    /** Records a new data folder for the next start, on one line. */
    async updateDataPath(dataPath: string): Promise<void> {
      this.dataPath = dataPath;
      const path = await join(await appConfigDir(), CONFIG_FILE_NAME);
      await writeFileWhole(path, compactConfigText(dataPath));
    },

    /**
     * A refused or failed write rejects with an `AppError`, already reported to the teacher; after a failed
     * one the store holds its previous settings again, unless they were replaced meanwhile.
     */
    async setSettings(settings: Settings, noSave?: boolean): Promise<void> {
      const refused = noSave ? undefined : writeRefusal(this.configState, this.unreadableSettingsKept);
      if (refused !== undefined) throw new AppError(refused);
      const previous = this.settings;
      this.settings = settings;
      if (noSave) return;
      const given = this.settings;
      try {
        await this.saveSettings();
      } catch (error) {
        if (this.settings === given) this.settings = previous;
        throw error;
      }
    },

    /** Rejects with an `AppError`, already reported to the teacher, when the file is not written. */
    async saveSettings(): Promise<void> {
      const refused = writeRefusal(this.configState, this.unreadableSettingsKept);
      if (refused !== undefined) throw new AppError(refused);
      try {
        await DataFolder.saveSettingsFile(this.dataPath, this.settings);
      } catch (error) {
        throw settingsWriteFailure(error);
      }
    },

    hideHelp(helpId: string): void {
      // A `help` that a hand-edited file made text, a number or a list counts as empty.
      const help = helpEntries(this.settings.help) ?? {};
      help[helpId] = false;
      this.settings.help = help;
      // The AppError has told the teacher already.
      this.saveSettings().catch(() => undefined);
    },

    setLastUpdateCheck(time: number): void {
      this.settings.lastUpdateCheck = time;
      this.saveSettings().catch(() => undefined);
    },
  },
});
