import { MONTHS, monthRank } from '../data/model/constants';
import type { StudentDomainNode, StudentSkillNode } from '../data/model/types';
import type { CoverItem } from '../data/settings-files/settings';

export type Mark = 'acquired' | 'already' | 'progress' | 'none';

/** Each mark has a sign of its own, so that a parent tells them apart at a glance and on a grey print. */
export const MARK_TEXT: Record<Mark, string> = {
  acquired: '✓ Acquis',
  already: '◆ Déjà acquis',
  progress: "◐ En cours d'acquisition",
  none: '—',
};

export const BOOKLET_TITLE = 'Carnet de suivi des apprentissages';

/** The last month of the period: never before the first, whatever an older file says. */
/** The title the booklet prints under, and that its file is offered with: the pupil's name. */
export function bookletTitle(pupil: string | undefined): string {
  const name = pupil?.trim();
  return name ? `Carnet de suivi – ${name}` : 'Carnet de suivi';
}

/** A failed print told in one sentence, with its cause. */
export function printFailureText(cause: string): string {
  const said = cause.trim().replace(/\.+$/, '');
  return said ? `Le carnet n'a pas pu être imprimé : ${said}.` : "Le carnet n'a pas pu être imprimé.";
}

export function periodEnd(start: string, end: string): string {
  return monthRank(end) < monthRank(start) ? start : end;
}

/** The months the end of the period may take once it starts at `start`. */
export function endMonthsFrom(start: string): string[] {
  const from = Math.max(0, monthRank(start));
  return MONTHS.slice(from);
}

/** Whether the teacher wrote anything down for a result: a month, a comment or a picture. */
export function isRecorded(result: {
  obtainingMonth?: string;
  comment?: string;
  picture?: unknown;
}): boolean {
  const filled = (text: unknown) => typeof text === 'string' && text.trim() !== '';
  return filled(result.obtainingMonth) || filled(result.comment) || filled(result.picture);
}

/**
 * How the booklet marks a result over the printed period: a validated skill whose month lies in the period
 * (or that has no month) is acquired, one validated before the period is already acquired, one validated
 * after it was still on its way. A skill not validated is in progress only when the teacher recorded
 * something for it; one never touched (often not taught yet) gets no mark.
 */
export function markOf(
  result: { valid?: boolean; obtainingMonth?: string; comment?: string; picture?: unknown },
  start: string,
  end: string,
): Mark {
  if (!result.valid) return isRecorded(result) ? 'progress' : 'none';
  const month = monthRank(result.obtainingMonth ?? '');
  if (month < 0) return 'acquired';
  const first = monthRank(start);
  const last = monthRank(periodEnd(start, end));
  if (month < first) return 'already';
  return month <= last ? 'acquired' : 'progress';
}

/** Whether a mark counts among the skills a pupil has acquired. */
export const isAcquired = (mark: Mark): boolean => mark === 'acquired' || mark === 'already';

/** "2024-2025" for a school year that starts in 2024 (or with another `dash`). */
export function schoolYear(startYear: number | string | undefined, dash = '-'): string {
  const year = Number(startYear);
  return Number.isInteger(year) ? `${year}${dash}${year + 1}` : '';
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

/** The smallest the cover's lines are made, as a fraction of their size; below it they are cut at the frame. */
export const COVER_MIN_SCALE = 0.3;

/** The largest scale of the cover's lines, in steps of 5 %, at which `fits` says they fit. */
export function coverScale(fits: (scale: number) => boolean): number {
  for (let step = 20; step > COVER_MIN_SCALE * 20; step--) {
    if (fits(step / 20)) return step / 20;
  }
  return COVER_MIN_SCALE;
}

export interface BandText {
  title: string;
  color: string;
  icon: string;
  /** The acquired skills over all of them, "3 / 8", when the progression is shown. */
  count?: string;
}

/**
 * The booklet's content after its page header, in reading order, one entry per block that a page break may
 * fall after; a block that must not end a page (a domain's band, a main skill's heading, the Bilan's title)
 * is kept with the next.
 */
export type BookletBlock = { key: string } & (
  | { kind: 'legend' }
  | { kind: 'band'; band: BandText }
  | { kind: 'main'; title: string }
  | { kind: 'skill'; skill: StudentSkillNode }
  | { kind: 'evaluation-title' }
  | { kind: 'evaluation'; html: string }
  | { kind: 'signatures' }
);

export const keptWithNext = (block: BookletBlock): boolean =>
  block.kind === 'band' || block.kind === 'main' || block.kind === 'evaluation-title';

export interface BlockOptions {
  start: string;
  end: string;
  showLegend: boolean;
  showProgression: boolean;
  /** The sanitised Bilan, "" for none. */
  evaluation: string;
}

export function bookletBlocks(domains: readonly StudentDomainNode[], options: BlockOptions): BookletBlock[] {
  const blocks: BookletBlock[] = [];
  if (options.showLegend) blocks.push({ key: 'legend', kind: 'legend' });
  for (const domain of domains) {
    const mains = domain.skills ?? [];
    const skills = mains.flatMap((main) => main.skills ?? []);
    const acquired = skills.filter((skill) => isAcquired(markOf(skill, options.start, options.end))).length;
    blocks.push({
      key: `band-${domain.id}`,
      kind: 'band',
      band: {
        title: domain.title,
        color: domain.color,
        icon: domain.icon,
        count: options.showProgression ? `${acquired} / ${skills.length}` : undefined,
      },
    });
    for (const main of mains) {
      blocks.push({ key: `main-${main.id}`, kind: 'main', title: main.title });
      for (const skill of main.skills ?? []) blocks.push({ key: `skill-${skill.id}`, kind: 'skill', skill });
    }
  }
  if (options.evaluation) {
    blocks.push({ key: 'evaluation-title', kind: 'evaluation-title' });
    blocks.push({ key: 'evaluation', kind: 'evaluation', html: options.evaluation });
  }
  blocks.push({ key: 'signatures', kind: 'signatures' });
  return blocks;
}
