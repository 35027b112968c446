import { describe, expect, it } from 'vitest';
import { dropComponentRules, namedRoots } from './unused-quasar-styles';

const roots = ['q-date', 'q-time', 'q-img'];

describe('dropComponentRules', () => {
  it.each([
    // The component's root, its elements and modifiers, also as ancestors of another component.
    ['.q-date{a:1}.q-btn{b:2}', '.q-btn{b:2}'],
    ['.q-date__header{a:1}.q-date--dark .q-btn{b:2}.q-btn{c:3}', '.q-btn{c:3}'],
    // A rule keeps the selectors that do not need the component.
    ['.q-date__view,.q-card{a:1}', '.q-card{a:1}'],
    // Names that only begin like a root belong to other components.
    ['.q-timeline{a:1}.q-time-picker{b:2}.q-dates{c:3}', '.q-timeline{a:1}.q-time-picker{b:2}.q-dates{c:3}'],
    // A class the element must not (or may) carry is no sign of the component.
    [
      '.q-avatar img:not(.q-icon):not(.q-img__image){a:1}',
      '.q-avatar img:not(.q-icon):not(.q-img__image){a:1}',
    ],
    ['.q-field :is(.q-time,.q-input){a:1}', '.q-field :is(.q-time,.q-input){a:1}'],
    ['.q-img:not(.q-img--menu){a:1}', ''],
    // A block left empty goes; a block with other rules stays; keyframes are no selectors.
    ['@media (min-width:600px){.q-date{a:1}}.q-btn{b:2}', '.q-btn{b:2}'],
    ['@media (min-width:600px){.q-date{a:1}.q-btn{b:2}}', '@media (min-width:600px){.q-btn{b:2}}'],
    ['@keyframes q-date{from{a:1}to{a:2}}', '@keyframes q-date{from{a:1}to{a:2}}'],
    // An attribute or a text that merely contains the name is not the class.
    [
      '[data-kind=q-date]{a:1}.x::after{content:".q-date"}',
      '[data-kind=q-date]{a:1}.x::after{content:".q-date"}',
    ],
  ])('%s', (css, expected) => {
    expect(dropComponentRules(css, roots)).toBe(expected);
  });
});

describe('namedRoots', () => {
  it.each([
    ['h("div",{class:"q-date__header row"})', ['q-date']],
    ['`q-time q-time--${mode}`, "q-img"', ['q-time', 'q-img']],
    ['"q-timeline q-dates my-q-date"', []],
    ['', []],
  ])('%s', (code, expected) => {
    expect(namedRoots(code, roots)).toEqual(expected);
  });
});
