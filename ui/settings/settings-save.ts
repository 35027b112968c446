// The save of the settings dialog, apart from the component: which keys the dialog owns, and what the
// three password texts allow.
import { holdsPassword, type Settings } from '../data/settings-files';
import { passwordHash } from './password-hash';

/** The keys the dialog edits; every other key belongs to whoever wrote it last (help banners, checks, print). */
export const DIALOG_KEYS = [
  'schoolName',
  'showProgression',
  'schoolPicture',
  'directionName',
  'signatureDirection',
  'teacherName',
  'signatureTeacher',
  'signatureGrayFilter',
  'password',
] as const;

/** A copy that shares no object with `value`, as the settings file would give it back. */
export function jsonCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/**
 * What a save stores: the settings as they stand now, with the dialog's own keys taken from its working
 * copy. A key the working copy lacks is left as it stands.
 */
export function mergeDialogKeys(current: Settings, copy: Settings): Settings {
  const merged: Record<string, unknown> = jsonCopy(current);
  const edited: Record<string, unknown> = jsonCopy(copy);
  for (const key of DIALOG_KEYS) {
    if (Object.prototype.hasOwnProperty.call(edited, key)) merged[key] = edited[key];
  }
  return merged as Settings;
}

export interface PasswordTexts {
  old: string;
  password: string;
  confirmation: string;
}

export type SaveDecision =
  /** "Mot de passe" and "Validation" differ: nothing is stored. */
  | { kind: 'unconfirmed' }
  /** A password is in force and "Ancien mot de passe" is not it: nothing is stored. */
  | { kind: 'wrong-old' }
  /** Store the copy; `password` is the new hash, or absent when the stored one stays. */
  | { kind: 'store'; password?: string };

/** Applies the password rules to the working copy's stored hash and the three texts. */
export async function decidePassword(copy: Settings, texts: PasswordTexts): Promise<SaveDecision> {
  if (texts.password !== texts.confirmation) return { kind: 'unconfirmed' };
  if (texts.password === '') return { kind: 'store' };
  if (holdsPassword(copy) && (await passwordHash(texts.old)) !== copy.password) return { kind: 'wrong-old' };
  return { kind: 'store', password: await passwordHash(texts.password) };
}
