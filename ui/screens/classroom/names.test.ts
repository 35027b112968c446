import { describe, expect, test } from 'vitest';
import { isShortName, splitPupilList } from './names';

describe('name check', () => {
  test.each([
    ['', true],
    ['Léa', true],
    ['Noah', false],
    // One code point outside the basic plane counts as two units.
    ['😀😀', false],
    ['😀a', true],
    ['   ', true],
    ['    ', false],
    ['<b>', true],
  ])('%j is short: %s', (name, short) => {
    expect(isShortName(name)).toBe(short);
  });
});

describe('pupil list split', () => {
  test.each([
    ['', []],
    ['\n\n', []],
    ['Léa', ['Léa']],
    ['Léa\nNoah\n', ['Léa', 'Noah']],
    ['Léa\n\nLéa', ['Léa', 'Léa']],
    ['  \nNoah', ['  ', 'Noah']],
    [' Léa \tNoah ', [' Léa \tNoah ']],
    // Only line feeds split; a carriage return stays part of the name.
    ['Léa\r\nNoah', ['Léa\r', 'Noah']],
  ])('%j', (text, names) => {
    expect(splitPupilList(text)).toEqual(names);
  });
});
