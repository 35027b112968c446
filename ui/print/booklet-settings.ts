import { DEFAULT_SETTINGS, type CoverItem, type Settings } from '../data/settings-files/settings';
import { MONTHS } from '../data/model/constants';

/** The settings that only the booklet reads, and the only ones the print window may change. */
export const BOOKLET_KEYS = [
  'showCover',
  'showLegend',
  'showEvaluation',
  'printModel',
  'startPeriod',
  'endPeriod',
  'coverDecoration',
  'coverItems',
] as const;

export type BookletKey = (typeof BOOKLET_KEYS)[number];

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The settings as the booklet reads them: what the main window sent, with `DEFAULT_SETTINGS` standing in
 * for every key an older settings file lacks. The received object itself is left as it is.
 */
export function withDefaults(received: unknown): Settings {
  const defaults = structuredClone(DEFAULT_SETTINGS) as Settings;
  if (!isObject(received)) return defaults;
  const merged: Settings = { ...defaults };
  for (const [key, value] of Object.entries(received)) {
    if (value !== undefined && value !== null) merged[key] = structuredClone(value);
  }
  if (!Array.isArray(merged.coverItems)) merged.coverItems = defaults.coverItems;
  if (!(MONTHS as readonly string[]).includes(merged.startPeriod)) merged.startPeriod = defaults.startPeriod;
  if (!(MONTHS as readonly string[]).includes(merged.endPeriod)) merged.endPeriod = defaults.endPeriod;
  return merged;
}

/**
 * What the main window stores when the print window sends settings back: its own current object, so that
 * changes made there since the print window's snapshot (a password, help flags, the last update check)
 * stay, with only the booklet's keys taken from the payload where it has them. Undefined when the payload
 * is not an object.
 */
export function mergeBookletSettings(current: Settings, payload: unknown): Settings | undefined {
  if (!isObject(payload)) return undefined;
  const merged: Settings = { ...current };
  for (const key of BOOKLET_KEYS) {
    if (Object.prototype.hasOwnProperty.call(payload, key)) merged[key] = payload[key] as never;
  }
  return merged;
}

/** The cover lines a teacher can reorder, as the controls edit them: a copy, never the settings' own. */
export function copyCoverItems(items: CoverItem[]): CoverItem[] {
  return items.map((entry) => ({ ...entry }));
}

/** A copy of `items` with the entry at `index` moved by `delta` places; unchanged at either end. */
export function moveCoverItem(items: CoverItem[], index: number, delta: -1 | 1): CoverItem[] {
  const copy = copyCoverItems(items);
  const to = index + delta;
  if (index < 0 || index >= copy.length || to < 0 || to >= copy.length) return copy;
  const [entry] = copy.splice(index, 1);
  copy.splice(to, 0, entry);
  return copy;
}
