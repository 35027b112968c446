import { describe, expect, it } from 'vitest';

import { DEFAULT_SETTINGS } from '../data/settings-files/settings';
import {
  BOOKLET_TITLE,
  coverLines,
  endMonthsFrom,
  markOf,
  periodEnd,
  schoolYear,
  type Mark,
} from './booklet';

describe('markOf', () => {
  const cases: [string, { valid: boolean; obtainingMonth?: string }, string, string, Mark][] = [
    ['month inside the period', { valid: true, obtainingMonth: 'Mars' }, 'Septembre', 'Juin', 'acquired'],
    [
      'first month of the period',
      { valid: true, obtainingMonth: 'Septembre' },
      'Septembre',
      'Juin',
      'acquired',
    ],
    ['last month of the period', { valid: true, obtainingMonth: 'Juin' }, 'Septembre', 'Juin', 'acquired'],
    [
      'Juillet after Septembre–Juin',
      { valid: true, obtainingMonth: 'Juillet' },
      'Septembre',
      'Juin',
      'progress',
    ],
    ['Octobre before Janvier–Juin', { valid: true, obtainingMonth: 'Octobre' }, 'Janvier', 'Juin', 'already'],
    [
      'Décembre, the month before Janvier',
      { valid: true, obtainingMonth: 'Décembre' },
      'Janvier',
      'Juin',
      'already',
    ],
    ['validated with no month', { valid: true, obtainingMonth: '' }, 'Janvier', 'Juin', 'acquired'],
    ['validated, month key missing', { valid: true }, 'Janvier', 'Juin', 'acquired'],
    [
      'not validated, month inside',
      { valid: false, obtainingMonth: 'Mars' },
      'Septembre',
      'Juin',
      'progress',
    ],
    [
      'not validated, month before',
      { valid: false, obtainingMonth: 'Octobre' },
      'Janvier',
      'Juin',
      'progress',
    ],
    ['start = end, that month', { valid: true, obtainingMonth: 'Mars' }, 'Mars', 'Mars', 'acquired'],
    ['start = end, month before', { valid: true, obtainingMonth: 'Février' }, 'Mars', 'Mars', 'already'],
    ['start = end, month after', { valid: true, obtainingMonth: 'Avril' }, 'Mars', 'Mars', 'progress'],
    // An older file whose end lies before its start: the period is its first month alone.
    ['end before start', { valid: true, obtainingMonth: 'Avril' }, 'Mars', 'Octobre', 'progress'],
  ];
  it.each(cases)('%s', (_name, result, start, end, mark) => {
    expect(markOf(result, start, end)).toBe(mark);
  });
});

describe('the period controls', () => {
  it('never offer an end before the start', () => {
    expect(endMonthsFrom('Septembre')).toHaveLength(12);
    expect(endMonthsFrom('Juin')).toEqual(['Juin', 'Juillet', 'Août']);
    expect(endMonthsFrom('Août')).toEqual(['Août']);
    expect(periodEnd('Mars', 'Janvier')).toBe('Mars');
    expect(periodEnd('Mars', 'Mai')).toBe('Mai');
  });
});

describe('schoolYear', () => {
  it.each([
    [2024, '2024-2025'],
    [1999, '1999-2000'],
    ['2030', '2030-2031'],
    [undefined, ''],
    [2024.5, ''],
  ])('%s gives "%s"', (year, text) => {
    expect(schoolYear(year as number)).toBe(text);
  });
});

describe('coverLines', () => {
  const source = {
    schoolName: 'École des Tilleuls',
    schoolPicture: 'pictures/ecole.png',
    classroomName: 'Moyenne Section A',
    studentName: 'Léa Martin',
    startYear: 2024,
  };
  const texts = (items: typeof DEFAULT_SETTINGS.coverItems, from = source) =>
    coverLines(items, from).map((line) => ('text' in line ? line.text : `[${line.picture}]`));

  it('follows the default order', () => {
    expect(texts(DEFAULT_SETTINGS.coverItems)).toEqual([
      BOOKLET_TITLE,
      'École des Tilleuls',
      '[pictures/ecole.png]',
      'Moyenne Section A',
      'Léa Martin',
      '2024-2025',
    ]);
  });

  it.each([
    [
      'reordered',
      [
        { item: 'student', label: 'Élève', show: true },
        { item: 'year', label: 'Annéee', show: true },
        { item: 'title', label: 'Titre', show: true },
      ],
      ['Léa Martin', '2024-2025', BOOKLET_TITLE],
    ],
    [
      'hidden lines left out',
      [
        { item: 'title', label: 'Titre', show: false },
        { item: 'school', label: 'École', show: true },
        { item: 'school_picture', label: 'Photo', show: false },
        { item: 'student', label: 'Élève', show: true },
      ],
      ['École des Tilleuls', 'Léa Martin'],
    ],
    [
      'unknown key and entry without a show flag',
      [
        { item: 'motto', label: 'Devise', show: true },
        { item: 'classroom', label: 'Classe' },
      ],
      ['Moyenne Section A'],
    ],
    ['no entries', [], []],
  ])('%s', (_name, items, expected) => {
    expect(texts(items as typeof DEFAULT_SETTINGS.coverItems)).toEqual(expected);
  });

  it('shows no school picture and no empty line when there is none', () => {
    expect(texts(DEFAULT_SETTINGS.coverItems, { ...source, schoolPicture: '', schoolName: '' })).toEqual([
      BOOKLET_TITLE,
      'Moyenne Section A',
      'Léa Martin',
      '2024-2025',
    ]);
  });
});
