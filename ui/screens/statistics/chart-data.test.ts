import { describe, expect, test } from 'vitest';

import {
  groupPercentages,
  groupProgressByDomain,
  groupTimeline,
  progressChartData,
  radarChartData,
  wrapLabel,
} from './chart-data';

const zeros = () => Array(12).fill(0);
const at = (values: Record<number, number>) => zeros().map((zero, i) => values[i] ?? zero);

describe('radar label wrapping', () => {
  test.each([
    ['VIVRE ENSEMBLE / AUTONOMIE', ['VIVRE ENSEMBLE /', 'AUTONOMIE']],
    ['COMPÉTENCES PSYCHOSOCIALES', ['COMPÉTENCES', 'PSYCHOSOCIALES']],
    ['EXPLORER LE MONDE', ['EXPLORER LE MONDE']],
    // After trimming, a first line of several words holds 24 characters at most, a later one 25.
    ['ABCDEFGHIJ KLMNOPQRSTUVW', ['ABCDEFGHIJ KLMNOPQRSTUVW']],
    ['ABCDEFGHIJ KLMNOPQRSTUVWX', ['ABCDEFGHIJ', 'KLMNOPQRSTUVWX']],
    [
      'A ABCDEFGHIJKLMNOPQRSTUVW ABCDEFGHIJ KLMNOPQRSTUVWX',
      ['A', 'ABCDEFGHIJKLMNOPQRSTUVW', 'ABCDEFGHIJ KLMNOPQRSTUVWX'],
    ],
    [
      'A ABCDEFGHIJKLMNOPQRSTUVW ABCDEFGHIJ KLMNOPQRSTUVWXY',
      ['A', 'ABCDEFGHIJKLMNOPQRSTUVW', 'ABCDEFGHIJ', 'KLMNOPQRSTUVWXY'],
    ],
    // A first word of 25 code units or more leaves the first line empty.
    ['ABCDEFGHIJKLMNOPQRSTUVWXY', ['', 'ABCDEFGHIJKLMNOPQRSTUVWXY']],
    ['ABCDEFGHIJKLMNOPQRSTUVWX', ['ABCDEFGHIJKLMNOPQRSTUVWX']],
    // Accented letters count one each.
    ['ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ', ['', 'ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ']],
    // Two blanks give an empty word: it is appended with its blank and kept inside the line.
    ['LANGAGE  ORAL', ['LANGAGE  ORAL']],
    ['  ORAL  ', ['ORAL']],
    ['', ['']],
    ['<b>x</b> & y', ['<b>x</b> & y']],
  ])('%j', (title, lines) => {
    expect(wrapLabel(title)).toEqual(lines);
  });
});

describe('radar data', () => {
  test('titles in order of first appearance, a later row replacing the value; null stays null', () => {
    const percentages = groupPercentages([
      { title: 'LANGAGE', percentage: 33.33 },
      { title: 'EXPLORER LE MONDE', percentage: null },
      { title: 'LANGAGE', percentage: 50 },
      { title: '__proto__', percentage: 0 },
    ]);
    expect(radarChartData(percentages)).toEqual({
      labels: [['LANGAGE'], ['EXPLORER LE MONDE'], ['__proto__']],
      datasets: [
        {
          label: '',
          backgroundColor: 'rgba(51,255,55,0.2)',
          borderColor: 'rgba(251,155,55,1)',
          data: [50, null, 0],
        },
      ],
    });
  });

  test('no rows: no label, one empty dataset', () => {
    const data = radarChartData(groupPercentages([]));
    expect(data.labels).toEqual([]);
    expect(data.datasets.map((d) => d.data)).toEqual([[]]);
  });
});

describe('classroom progress', () => {
  test.each([
    {
      name: 'no row: twelve labels, no dataset',
      rows: [],
      datasets: [],
    },
    {
      name: 'titles in order of first appearance, colour of the first row, a later row replacing a count',
      rows: [
        { title: 'LANGAGE', color: '#A8D0E6', month: 'Octobre', count: 2 },
        { title: 'AGIR', color: '#F76C6C', month: 'Septembre', count: 1 },
        { title: 'LANGAGE', color: '#000000', month: 'Août', count: 4 },
        { title: 'LANGAGE', color: '#000000', month: 'Octobre', count: 3 },
      ],
      datasets: [
        { label: 'LANGAGE', backgroundColor: '#A8D0E6', data: at({ 1: 3, 11: 4 }) },
        { label: 'AGIR', backgroundColor: '#F76C6C', data: at({ 0: 1 }) },
      ],
    },
    {
      name: 'months that are none of the twelve are dropped, the dataset of zeros kept; colours as given',
      rows: [
        { title: 'AGIR', color: null, month: '', count: 5 },
        { title: 'AGIR', color: null, month: null, count: 1 },
        { title: 'LANGAGE', color: '', month: 'septembre', count: 2 },
        { title: 'LANGAGE', color: '', month: 'Juin', count: 2 },
      ],
      datasets: [
        { label: 'AGIR', backgroundColor: null, data: zeros() },
        { label: 'LANGAGE', backgroundColor: '', data: at({ 9: 2 }) },
      ],
    },
  ])('$name', ({ rows, datasets }) => {
    const data = progressChartData(groupProgressByDomain(rows));
    expect(data.labels).toEqual([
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
    ]);
    expect(data.datasets).toEqual(datasets);
  });
});

describe('timeline', () => {
  test.each([
    { name: 'no rows', rows: [], entries: [] },
    {
      name: 'empty or null months and titles are dropped',
      rows: [
        { title: 'Sauter', month: '' },
        { title: 'Courir', month: null },
        { title: '', month: 'Mars' },
        { title: 'Lancer', month: 'Mars' },
      ],
      entries: [{ month: 'Mars', skills: ['Lancer'] }],
    },
    {
      name: 'school-year order whatever the row order, titles in row order within a month',
      rows: [
        { title: 'A', month: 'Janvier' },
        { title: 'B', month: 'Septembre' },
        { title: 'C', month: 'Janvier' },
        { title: 'D', month: 'Août' },
        { title: 'E', month: 'Décembre' },
      ],
      entries: [
        { month: 'Septembre', skills: ['B'] },
        { month: 'Décembre', skills: ['E'] },
        { month: 'Janvier', skills: ['A', 'C'] },
        { month: 'Août', skills: ['D'] },
      ],
    },
    {
      name: 'unknown months first, in the order they first appeared',
      rows: [
        { title: 'A', month: 'Octobre' },
        { title: 'B', month: 'juin' },
        { title: 'C', month: 'Smarch' },
        { title: 'D', month: 'juin' },
      ],
      entries: [
        { month: 'juin', skills: ['B', 'D'] },
        { month: 'Smarch', skills: ['C'] },
        { month: 'Octobre', skills: ['A'] },
      ],
    },
  ])('$name', ({ rows, entries }) => {
    expect(groupTimeline(rows)).toEqual(entries);
  });
});
