import { describe, expect, it } from 'vitest';

import { DEFAULT_SETTINGS, freshDefaultSettings, type Settings } from '../data/settings-files/settings';
import { mergeBookletSettings, moveCoverItem, withDefaults } from './booklet-settings';

describe('withDefaults', () => {
  it('reads the keys an older file lacks as the defaults, and keeps the others as sent', () => {
    const old = { schoolName: 'École du Port', showCover: false, password: 'AB', custom: 1 };
    const read = withDefaults(old);
    expect(read.showCover).toBe(false);
    expect(read.schoolName).toBe('École du Port');
    expect(read.showLegend).toBe(true);
    expect(read.coverItems).toEqual(DEFAULT_SETTINGS.coverItems);
    expect(read.startPeriod).toBe('Septembre');
    expect(read.endPeriod).toBe('Juin');
    expect(read.custom).toBe(1);
    expect(old).toEqual({ schoolName: 'École du Port', showCover: false, password: 'AB', custom: 1 });
  });

  it.each([
    ['null settings', null],
    ['not an object', 'texte'],
    ['a list', [1, 2]],
  ])('gives the defaults for %s', (_name, value) => {
    expect(withDefaults(value)).toEqual(DEFAULT_SETTINGS);
  });

  it('replaces unusable cover items and months', () => {
    const read = withDefaults({ coverItems: 'x', startPeriod: 'Brumaire', endPeriod: null });
    expect(read.coverItems).toEqual(DEFAULT_SETTINGS.coverItems);
    expect(read.startPeriod).toBe('Septembre');
    expect(read.endPeriod).toBe('Juin');
  });
});

describe('mergeBookletSettings', () => {
  const current = (): Settings => ({
    ...freshDefaultSettings(),
    password: 'F'.repeat(64),
    help: { classroom: false },
    lastUpdateCheck: 1_700_000_000_000,
    schoolName: 'École des Tilleuls',
  });
  // What a print window opened before those changes sends back.
  const stale = (changes: Partial<Settings>): Settings => ({ ...freshDefaultSettings(), ...changes });

  it('keeps what the main window changed since the snapshot', () => {
    const merged = mergeBookletSettings(current(), stale({ showCover: false, schoolName: 'Ancienne' }));
    expect(merged).toEqual({ ...current(), showCover: false });
  });

  it('takes every booklet key from the payload', () => {
    const coverItems = [{ item: 'student', label: 'Élève', show: true }];
    const payload = stale({
      showCover: false,
      showLegend: false,
      showEvaluation: false,
      printModel: 'list-by-domain',
      startPeriod: 'Janvier',
      endPeriod: 'Mars',
      coverDecoration: 'frame',
      coverItems,
    });
    const merged = mergeBookletSettings(current(), payload)!;
    expect(merged.startPeriod).toBe('Janvier');
    expect(merged.endPeriod).toBe('Mars');
    expect(merged.coverItems).toEqual(coverItems);
    expect([merged.showCover, merged.showLegend, merged.showEvaluation]).toEqual([false, false, false]);
    expect(merged.password).toBe('F'.repeat(64));
  });

  it('leaves a booklet key the payload lacks as it is', () => {
    const now = { ...current(), showLegend: false };
    expect(mergeBookletSettings(now, { showCover: false })).toEqual({ ...now, showCover: false });
  });

  it.each([null, undefined, 'texte', 3, [{ showCover: false }]])(
    'ignores a payload that is %j',
    (payload) => {
      expect(mergeBookletSettings(current(), payload)).toBeUndefined();
    },
  );

  it('does not change the object it starts from', () => {
    const now = current();
    mergeBookletSettings(now, { showCover: false });
    expect(now.showCover).toBe(true);
  });
});

describe('moveCoverItem', () => {
  const items = () => DEFAULT_SETTINGS.coverItems.map((e) => ({ ...e }));
  const order = (list: { item: string }[]) => list.map((e) => e.item).join(' ');
  it.each([
    [1, -1, 'school title school_picture classroom student year'],
    [0, 1, 'school title school_picture classroom student year'],
    [5, -1, 'title school school_picture classroom year student'],
    [0, -1, 'title school school_picture classroom student year'],
    [5, 1, 'title school school_picture classroom student year'],
  ] as const)('moves entry %i by %i', (index, delta, expected) => {
    const before = items();
    expect(order(moveCoverItem(before, index, delta))).toBe(expected);
    expect(order(before)).toBe('title school school_picture classroom student year');
  });
});
