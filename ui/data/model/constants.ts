import type { SkillResult } from './types';

/** Depth of a domain, the root level of a skill tree. */
export const DEPTH_DOMAIN = 0;
/** Depth of a main skill; its parent is a domain. */
export const DEPTH_MAIN_SKILL = 1;
/** Depth of a skill, the deepest level; never has children. */
export const DEPTH_SKILL = 2;

/** The twelve months in school-year order; a month's index is its rank. */
export const MONTHS = [
  'Septembre',
  'Octobre',
  'Novembre',
  'Décembre',
  'Janvier',
  'Février',
  'Mars',
  'Avril',
  'Mai',
  'Juin',
  'Juillet',
  'Août',
] as const;

export type Month = (typeof MONTHS)[number];

/** Rank of a month in the school year (0 for "Septembre"), or -1 when the text names no month. */
export function monthRank(month: string): number {
  return (MONTHS as readonly string[]).indexOf(month);
}

/** Initial text of the name field of every form that adds a node. */
export const DEFAULT_SKILL_TITLE = 'Compétence';

/** Name of the database file inside the data folder. */
export const DB_FILE_NAME = 'data.sqlite';

/**
 * The result of a skill nobody has assessed yet. Frozen: callers copy it, so
 * no tree node can change the default for every other one.
 */
export const DEFAULT_SKILL_RESULT: Readonly<SkillResult> = Object.freeze({
  comment: '',
  obtainingMonth: '',
  valid: false,
  picture: '',
});
