import { describe, expect, test } from 'vitest';
import { selectAll, selectInverse, selectNone, selectionLabel } from './selection';

const pupils = ['a', 'b', 'c', 'd'];

describe('selection shortcuts', () => {
  test.each([
    { name: 'Tous', selected: ['c', 'a'], apply: selectAll, expected: ['a', 'b', 'c', 'd'] },
    { name: 'Aucun', selected: ['c', 'a'], apply: selectNone, expected: [] },
    // In list order, not in the order the selection was made.
    { name: 'Inverse', selected: ['d', 'b'], apply: selectInverse, expected: ['a', 'c'] },
    { name: 'Inverse of none', selected: [], apply: selectInverse, expected: ['a', 'b', 'c', 'd'] },
    { name: 'Inverse of all', selected: ['a', 'b', 'c', 'd'], apply: selectInverse, expected: [] },
    // A pupil who left the list meanwhile is not carried over.
    {
      name: 'Inverse with a stranger',
      selected: ['x', 'a'],
      apply: selectInverse,
      expected: ['b', 'c', 'd'],
    },
  ])('$name', ({ selected, apply, expected }) => {
    const given = Object.freeze([...selected]);
    const list = Object.freeze([...pupils]);
    const result = apply(list, given);
    expect(result).toEqual(expected);
    expect(result).not.toBe(given);
    expect(result).not.toBe(list);
  });
});

describe('selection label', () => {
  test.each([
    [0, 'Aucun élève sélectionné'],
    [1, '1 élève sélectionné'],
    [2, '2 élèves sélectionnés'],
    [28, '28 élèves sélectionnés'],
  ])('%i', (count, label) => {
    expect(selectionLabel(count)).toBe(label);
  });
});
