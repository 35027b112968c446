// @vitest-environment jsdom
// DOMPurify needs a complete DOM; the lighter test DOM lets markup through that a browser would not.
import { describe, expect, it } from 'vitest';

import { hasEvaluation, sanitizeEvaluation } from './sanitize';

describe('sanitizeEvaluation', () => {
  it.each([
    [
      'keeps the editor formatting',
      '<div><b>Très</b> <i>bien</i> <u>vu</u></div><ul><li>un</li></ul>',
      '<div><b>Très</b> <i>bien</i> <u>vu</u></div><ul><li>un</li></ul>',
    ],
    [
      'keeps alignment and colour',
      '<div style="text-align: center; color: red">x</div>',
      '<div style="text-align: center; color: red">x</div>',
    ],
    ['drops a script', 'Bien<script>alert(1)</script>', 'Bien'],
    ['drops an event handler', '<img src="x" onerror="alert(1)">Bien', 'Bien'],
    ['drops an onclick on a kept tag', '<b onclick="alert(1)">Bien</b>', '<b>Bien</b>'],
    ['keeps a link text without its address', '<a href="https://example.org">voir</a>', 'voir'],
    ['drops a javascript: link', '<a href="javascript:alert(1)">x</a>', 'x'],
    ['drops a frame', '<iframe src="https://example.org"></iframe>Fin', 'Fin'],
    [
      'drops a remote background',
      '<div style="background-image: url(https://example.org/x.png)">x</div>',
      '<div>x</div>',
    ],
    [
      'keeps the safe part of a style',
      '<span style="color: blue; background: url(x)">x</span>',
      '<span style="color: blue">x</span>',
    ],
    ['drops a style element', '<style>body{display:none}</style>Texte', 'Texte'],
    ['drops a form', '<form action="https://example.org"><input name="a"></form>ok', 'ok'],
    ['drops an svg with a handler', '<svg onload="alert(1)"><circle r="1"/></svg>ok', 'ok'],
  ])('%s', (_name, html, clean) => {
    expect(sanitizeEvaluation(html)).toBe(clean);
  });

  it.each([
    [null, false],
    ['', false],
    ['<div><br></div>', false],
    ['<script>alert(1)</script>', false],
    ['<p>Bilan</p>', true],
  ])('%j counts as an assessment: %s', (html, present) => {
    expect(hasEvaluation(html)).toBe(present);
  });
});
