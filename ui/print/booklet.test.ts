import { describe, expect, it } from 'vitest';

import { DEFAULT_SETTINGS } from '../data/settings-files/settings';
import type { StudentDomainNode } from '../data/model/types';
import {
  BOOKLET_TITLE,
  bookletBlocks,
  bookletTitle,
  coverLines,
  coverScale,
  COVER_MIN_SCALE,
  endMonthsFrom,
  isAcquired,
  keptWithNext,
  MARK_TEXT,
  markOf,
  printFailureText,
  periodEnd,
  schoolYear,
  type Mark,
} from './booklet';

describe('markOf', () => {
  type Result = { valid?: boolean; obtainingMonth?: string; comment?: string; picture?: string };
  const untouched: Result = { valid: false, obtainingMonth: '', comment: '', picture: '' };
  const valid = (obtainingMonth?: string): Result => ({ ...untouched, valid: true, obtainingMonth });
  // [case, result, period start, period end, mark]
  const cases: [string, Result, string, string, Mark][] = [
    ['validated, month inside the period', valid('Mars'), 'Septembre', 'Juin', 'acquired'],
    ['validated in the first month', valid('Septembre'), 'Septembre', 'Juin', 'acquired'],
    ['validated in the last month', valid('Juin'), 'Septembre', 'Juin', 'acquired'],
    ['validated with no month', valid(''), 'Janvier', 'Juin', 'acquired'],
    ['validated, month key missing', { valid: true }, 'Janvier', 'Juin', 'acquired'],
    ['validated, a month no calendar has', valid('Brumaire'), 'Janvier', 'Juin', 'acquired'],
    ['validated in Octobre, period Janvier–Juin', valid('Octobre'), 'Janvier', 'Juin', 'already'],
    ['validated the month before the period', valid('Décembre'), 'Janvier', 'Juin', 'already'],
    ['validated after the period', valid('Juillet'), 'Septembre', 'Juin', 'progress'],
    ['one-month period, that month', valid('Mars'), 'Mars', 'Mars', 'acquired'],
    ['one-month period, the month before', valid('Février'), 'Mars', 'Mars', 'already'],
    ['one-month period, the month after', valid('Avril'), 'Mars', 'Mars', 'progress'],
    // An older file whose end lies before its start: the period is its first month alone.
    ['end before start', valid('Avril'), 'Mars', 'Octobre', 'progress'],
    ['never touched', untouched, 'Septembre', 'Juin', 'none'],
    ['a stored result with no keys', {}, 'Septembre', 'Juin', 'none'],
    ['a comment of blanks only', { ...untouched, comment: ' \n ' }, 'Septembre', 'Juin', 'none'],
    ['a month, not validated', { ...untouched, obtainingMonth: 'Mars' }, 'Septembre', 'Juin', 'progress'],
    [
      'a month before the period, not validated',
      { ...untouched, obtainingMonth: 'Octobre' },
      'Janvier',
      'Juin',
      'progress',
    ],
    ['a comment, not validated', { ...untouched, comment: 'Avec aide' }, 'Septembre', 'Juin', 'progress'],
    [
      'a picture, not validated',
      { ...untouched, picture: 'pictures/a.png' },
      'Septembre',
      'Juin',
      'progress',
    ],
  ];
  it.each(cases)('%s', (_name, result, start, end, mark) => {
    expect(markOf(result, start, end)).toBe(mark);
  });

  it('gives each mark its own sign, and counts only the acquired ones', () => {
    const signs = Object.values(MARK_TEXT).map((text) => [...text][0]);
    expect(new Set(signs).size).toBe(signs.length);
    expect((Object.keys(MARK_TEXT) as Mark[]).filter(isAcquired)).toEqual(['acquired', 'already']);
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

describe('the print names and failures', () => {
  it.each([
    ['Léa Martin', 'Carnet de suivi – Léa Martin'],
    ['  Léa Martin  ', 'Carnet de suivi – Léa Martin'],
    ['', 'Carnet de suivi'],
    [undefined, 'Carnet de suivi'],
  ])('the booklet of %j is titled %j', (pupil, title) => {
    expect(bookletTitle(pupil)).toBe(title);
  });

  it.each([
    [
      "vous n'avez pas le droit d'écrire dans le dossier « /home/lea »",
      "Le carnet n'a pas pu être imprimé : vous n'avez pas le droit d'écrire dans le dossier « /home/lea ».",
    ],
    // A cause that ends its own sentence is not given a second full stop.
    ['La fenêtre est fermée.', "Le carnet n'a pas pu être imprimé : La fenêtre est fermée."],
    ['  ', "Le carnet n'a pas pu être imprimé."],
  ])('a failure caused by %j is told as %j', (cause, text) => {
    expect(printFailureText(cause)).toBe(text);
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

describe('coverScale', () => {
  it.each([
    ['everything fits at full size', () => true, 1],
    ['fits from 62 % down', (scale: number) => scale <= 0.62, 0.6],
    ['fits only at the smallest step tried', (scale: number) => scale <= 0.35, 0.35],
    ['nothing fits: the floor, cut at the frame', () => false, COVER_MIN_SCALE],
  ])('%s', (_name, fits, scale) => {
    expect(coverScale(fits)).toBe(scale);
  });
});

describe('bookletBlocks', () => {
  const skill = (id: string, valid: boolean, obtainingMonth = '') => ({
    id,
    title: id,
    depth: 2,
    valid,
    obtainingMonth,
    comment: '',
    picture: '',
  });
  const domains: StudentDomainNode[] = [
    {
      id: 'd1',
      title: 'Langage',
      depth: 0,
      color: '#A8D0E6',
      icon: '',
      skills: [
        { id: 'm1', title: 'Oral', depth: 1, skills: [skill('k1', true, 'Octobre'), skill('k2', false)] },
        { id: 'm2', title: 'Écrit', depth: 1, skills: [] },
      ],
    },
    { id: 'd2', title: 'Vide', depth: 0, color: '', icon: '', skills: [] },
  ];
  const options = { start: 'Janvier', end: 'Juin', showLegend: true, showProgression: true, evaluation: '' };
  // Each block as "kind:what", with "+" when it must share its page with the next.
  const read = (blocks: ReturnType<typeof bookletBlocks>) =>
    blocks.map((block) => {
      const what =
        block.kind === 'band'
          ? `${block.band.title} ${block.band.count ?? ''}`.trim()
          : block.kind === 'main'
            ? block.title
            : block.kind === 'skill'
              ? block.skill.id
              : '';
      return `${block.kind}:${what}${keptWithNext(block) ? '+' : ''}`;
    });

  it.each([
    [
      'every option on',
      { ...options, evaluation: '<p>Bien</p>' },
      [
        'legend:',
        'band:Langage 1 / 2+',
        'main:Oral+',
        'skill:k1',
        'skill:k2',
        'main:Écrit+',
        'band:Vide 0 / 0+',
        'evaluation-title:+',
        'evaluation:',
        'signatures:',
      ],
    ],
    [
      'no legend, no progression, no Bilan',
      { ...options, showLegend: false, showProgression: false },
      ['band:Langage+', 'main:Oral+', 'skill:k1', 'skill:k2', 'main:Écrit+', 'band:Vide+', 'signatures:'],
    ],
  ])('%s', (_, given, expected) => {
    expect(read(bookletBlocks(domains, given))).toEqual(expected);
  });

  it("keys every block apart: each one's measure is found by its key", () => {
    const keys = bookletBlocks(domains, { ...options, evaluation: '<p>Bien</p>' }).map((block) => block.key);
    expect(new Set(keys).size).toBe(keys.length);
  });
});
