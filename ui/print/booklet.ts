import { MONTHS, monthRank } from '../data/model/constants';
import type { CoverItem } from '../data/settings-files/settings';

export type Mark = 'acquired' | 'already' | 'progress';

export const MARK_TEXT: Record<Mark, string> = {
  acquired: '✓ Acquis',
  already: '✓ Déjà acquis',
  progress: "○ En cours d'acquisition",
};

export const BOOKLET_TITLE = 'Carnet de suivi des apprentissages';

/** The last month of the period: never before the first, whatever an older file says. */
export function periodEnd(start: string, end: string): string {
  return monthRank(end) < monthRank(start) ? start : end;
}

/** The months the end of the period may take once it starts at `start`. */
export function endMonthsFrom(start: string): string[] {
  const from = Math.max(0, monthRank(start));
  return MONTHS.slice(from);
}

/**
 * How the booklet marks a result over the printed period: a validated skill whose month lies in the period
 * (or that has no month) is acquired, one validated before the period is already acquired; anything else,
 * a validation after the period included, is in progress.
 */
export function markOf(
  result: { valid?: boolean; obtainingMonth?: string },
  start: string,
  end: string,
): Mark {
  if (!result.valid) return 'progress';
  const month = monthRank(result.obtainingMonth ?? '');
  if (month < 0) return 'acquired';
  const first = monthRank(start);
  const last = monthRank(periodEnd(start, end));
  if (month < first) return 'already';
  return month <= last ? 'acquired' : 'progress';
}

/** "2024-2025" for a school year that starts in 2024. */
export function schoolYear(startYear: number | string | undefined): string {
  const year = Number(startYear);
  return Number.isInteger(year) ? `${year}-${year + 1}` : '';
}

export type CoverLine =
  | { item: 'title' | 'school' | 'classroom' | 'student' | 'year'; text: string }
  | { item: 'school_picture'; picture: string };

export interface CoverSource {
  schoolName?: string;
  schoolPicture?: string;
  classroomName?: string;
  studentName?: string;
  startYear?: number;
}

/**
 * The cover's lines in the order of `coverItems`, without the hidden ones, the unknown ones and those with
 * nothing to show (no school picture, an empty name).
 */
export function coverLines(items: CoverItem[], source: CoverSource): CoverLine[] {
  const lines: CoverLine[] = [];
  for (const entry of items) {
    if (!entry || entry.show === false) continue;
    switch (entry.item) {
      case 'title':
        lines.push({ item: 'title', text: BOOKLET_TITLE });
        break;
      case 'school':
        if (source.schoolName) lines.push({ item: 'school', text: source.schoolName });
        break;
      case 'school_picture':
        if (source.schoolPicture) lines.push({ item: 'school_picture', picture: source.schoolPicture });
        break;
      case 'classroom':
        if (source.classroomName) lines.push({ item: 'classroom', text: source.classroomName });
        break;
      case 'student':
        if (source.studentName) lines.push({ item: 'student', text: source.studentName });
        break;
      case 'year': {
        const text = schoolYear(source.startYear);
        if (text) lines.push({ item: 'year', text });
        break;
      }
      default:
        break;
    }
  }
  return lines;
}
