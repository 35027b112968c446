import { MONTHS, monthRank } from '../../data/model';
import type { DomainMonthCount, DomainPercentage, SkillMonth } from '../../data/database/statistics';

/** A domain title's validated skills per month, with the colour of its first row. */
export interface DomainProgress {
  color: string | null;
  progress: Map<string, number>;
}

export interface BarDataset {
  label: string;
  backgroundColor: string | null;
  data: number[];
}

export interface BarChartData {
  labels: string[];
  datasets: BarDataset[];
}

export interface RadarDataset {
  label: string;
  backgroundColor: string;
  borderColor: string;
  data: (number | null)[];
}

export interface RadarChartData {
  labels: string[][];
  datasets: RadarDataset[];
}

export interface TimelineEntry {
  month: string;
  skills: string[];
}

// Maps, not objects: a domain titled "__proto__" or "constructor" is a title like any other.

/** Rows grouped by domain title in order of first appearance; a later row of the same month replaces the count. */
export function groupProgressByDomain(rows: readonly DomainMonthCount[]): Map<string, DomainProgress> {
  const grouped = new Map<string, DomainProgress>();
  for (const row of rows) {
    let entry = grouped.get(row.title);
    if (!entry) {
      entry = { color: row.color, progress: new Map() };
      grouped.set(row.title, entry);
    }
    entry.progress.set(row.month as string, row.count);
  }
  return grouped;
}

/** Twelve month labels always; a month that is not one of them has no bar. */
export function progressChartData(grouped: Map<string, DomainProgress>): BarChartData {
  const datasets: BarDataset[] = [];
  for (const [title, entry] of grouped) {
    const data = MONTHS.map(() => 0);
    for (const [month, count] of entry.progress) {
      const rank = monthRank(month);
      if (rank >= 0) data[rank] = count;
    }
    datasets.push({ label: title, backgroundColor: entry.color, data });
  }
  return { labels: [...MONTHS], datasets };
}

/** Domain title to percentage, in order of first appearance; a later row replaces the value. */
export function groupPercentages(rows: readonly DomainPercentage[]): Map<string, number | null> {
  return new Map(rows.map((row) => [row.title, row.percentage]));
}

const LINE_LIMIT = 25;

/**
 * Cuts a domain title into the radar's label lines. The blank put before the first word is counted
 * until the lines are trimmed, so a first line holds one character less than the others, and a first
 * word of 25 code units or more leaves an empty first line.
 */
export function wrapLabel(title: string): string[] {
  const lines = [''];
  for (const word of title.split(' ')) {
    const last = lines[lines.length - 1];
    if (last.length + word.length < LINE_LIMIT) lines[lines.length - 1] = `${last} ${word}`;
    else lines.push(word);
  }
  return lines.map((line) => line.trim());
}

/** A null percentage stays null: Chart.js then draws no point rather than a point at 0. */
export function radarChartData(percentages: Map<string, number | null>): RadarChartData {
  return {
    labels: [...percentages.keys()].map(wrapLabel),
    datasets: [
      {
        label: '',
        backgroundColor: 'rgba(51,255,55,0.2)',
        borderColor: 'rgba(251,155,55,1)',
        data: [...percentages.values()],
      },
    ],
  };
}

/**
 * Validated skills grouped by month, in school-year order; a month that is not one of the twelve sorts
 * first, and months of equal rank keep the order in which they first appeared.
 */
export function groupTimeline(rows: readonly SkillMonth[]): TimelineEntry[] {
  const byMonth = new Map<string, string[]>();
  for (const row of rows) {
    if (!row.month || !row.title) continue;
    const skills = byMonth.get(row.month);
    if (skills) skills.push(row.title);
    else byMonth.set(row.month, [row.title]);
  }
  return [...byMonth]
    .map(([month, skills]) => ({ month, skills }))
    .sort((a, b) => monthRank(a.month) - monthRank(b.month));
}
