import { describe, expect, it } from 'vitest';
import { stripTrueType } from './woff2-only';

describe('stripTrueType', () => {
  it.each([
    [
      'src: url("../webfonts/fa-solid-900.woff2") format("woff2"), url("../webfonts/fa-solid-900.ttf") format("truetype"); }',
      'src: url("../webfonts/fa-solid-900.woff2") format("woff2"); }',
    ],
    [
      "src: url(a.woff2) format('woff2'),\n    url(a.ttf) format('truetype');",
      "src: url(a.woff2) format('woff2');",
    ],
    // Nothing else is touched: a face without a fallback, and a TrueType-only face (its only source).
    ['src: url(b.woff2) format("woff2");', 'src: url(b.woff2) format("woff2");'],
    ['src: url(c.ttf) format("truetype");', 'src: url(c.ttf) format("truetype");'],
  ])('%s', (input, output) => {
    expect(stripTrueType(input)).toBe(output);
  });
});
