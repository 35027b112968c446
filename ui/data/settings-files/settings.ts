import type { Month } from '../model';

/** One line of the booklet's cover. */
export interface CoverItem {
  item: string;
  label: string;
  show: boolean;
}

/**
 * The content of `settings.json`. An object read from the file is used as it
 * is: a file from an older version may lack keys, and keys unknown here are
 * kept and written back.
 */
export interface Settings {
  schoolName: string;
  schoolPicture: string;
  showCover: boolean;
  showLegend: boolean;
  showEvaluation: boolean;
  printModel: string;
  startPeriod: Month | string;
  endPeriod: Month | string;
  showProgression: boolean;
  signatureDirection: string;
  directionName: string;
  signatureTeacher: string;
  teacherName: string;
  signatureGrayFilter: boolean;
  coverDecoration: string;
  coverItems: CoverItem[];
  /** SHA-256 of the password, 64 upper-case hexadecimal digits; empty when none is set. */
  password?: string | null;
  /** Help banners the teacher has hidden, each with the value false. */
  help?: Record<string, boolean>;
  /** Milliseconds since 1970-01-01 UTC of the last successful update check. */
  lastUpdateCheck?: number;
  [key: string]: unknown;
}

/** Whether settings hold a password in force: any value but absent, null and the empty text. */
export function holdsPassword(settings: { password?: unknown }): boolean {
  const password = settings.password;
  return password !== undefined && password !== null && password !== '';
}

/** Whether a stored `password` is one the hash command can give: 64 upper-case hexadecimal digits. */
export function isPasswordHash(value: unknown): boolean {
  return typeof value === 'string' && /^[0-9A-F]{64}$/.test(value);
}

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object') {
    for (const child of Object.values(value)) deepFreeze(child);
    Object.freeze(value);
  }
  return value;
}

/** What a new `settings.json` holds, in the file's key order. Frozen: use freshDefaultSettings(). */
export const DEFAULT_SETTINGS: Readonly<Settings> = deepFreeze({
  schoolName: 'École Maternelle',
  schoolPicture: '',
  showCover: true,
  showLegend: true,
  showEvaluation: true,
  printModel: 'list-by-domain',
  startPeriod: 'Septembre',
  endPeriod: 'Juin',
  showProgression: true,
  signatureDirection: '',
  directionName: '',
  signatureTeacher: '',
  teacherName: '',
  signatureGrayFilter: false,
  coverDecoration: 'frame',
  coverItems: [
    { item: 'title', label: 'Titre', show: true },
    { item: 'school', label: 'École', show: true },
    { item: 'school_picture', label: 'Photo', show: true },
    { item: 'classroom', label: 'Classe', show: true },
    { item: 'student', label: 'Élève', show: true },
    { item: 'year', label: 'Annéee', show: true },
  ],
  password: '',
  help: {},
});

/** A copy of the defaults that shares no object with them. */
export function freshDefaultSettings(): Settings {
  return structuredClone(DEFAULT_SETTINGS) as Settings;
}

export const SETTINGS_FILE_NAME = 'settings.json';
export const CONFIG_FILE_NAME = 'config.json';

/** The whole object as `settings.json` holds it: indented by two blanks, no final line break. */
export function settingsText(settings: Settings): string {
  return JSON.stringify(settings, null, 2);
}

/** `config.json` as written at first start or for a folder already holding data. */
export function configText(dataPath: string): string {
  return JSON.stringify({ dataPath }, null, 2);
}

/** `config.json` as written after a move of the data: one line, no blank. */
export function compactConfigText(dataPath: string): string {
  return JSON.stringify({ dataPath });
}
