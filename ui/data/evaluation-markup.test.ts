// @vitest-environment jsdom
// DOMPurify needs a complete DOM; the lighter test DOM lets markup through that a browser would not.
import { describe, expect, it } from 'vitest';

import { hasEvaluation, sanitizeEvaluation } from './evaluation-markup';

// Markup as WebKit's editing commands wrote it for the pupil page's toolbar (alignments, bold, italic,
// underline, strike-through, undo and redo), read from the editor in the real window.
const TOOLBAR_MARKUP = [
  ['typed lines', 'Première ligne<div>Deuxième ligne</div><div><br></div><div>Après un blanc</div>'],
  ['the four inline styles', '<b>Très</b> <i>bien</i> <u>vu</u> <strike>barré</strike>'],
  ['a style taken off inside a run', '<b>T</b>rè<b>s</b> <strike>b</strike>ar<strike>ré</strike>'],
  ['nested inline styles', '<i><u>bien</u></i> <u><i>vu</i></u> <b><i><u><strike>tout</strike></u></i></b>'],
  [
    'the four alignments',
    '<div style="text-align: left;">g</div><div style="text-align: center;">c</div>' +
      '<div style="text-align: right;">d</div><div style="text-align: justify;">j</div>',
  ],
  [
    'alignment with inline styles',
    '<div style="text-align: center;"><b>Très</b> <i>bien</i></div><div style="text-align: right;"><strike>Suite</strike></div>',
  ],
  ['spaces kept by the editor', '<div><b>Bravo</b>&nbsp; &nbsp;Léa</div>'],
  ['escaped text', 'a &lt; b &amp;&amp; c &gt; d "cités" \'aussi\''],
  ['paragraphs after a paste', '<p>un</p><p style="text-align: right;">deux</p>'],
  ['synonyms of other engines', '<strong>f</strong> <em>i</em> <s>b</s>'],
] as const;

// Each case: what a record may hold, and what reaches a page.
const HOSTILE_MARKUP = [
  ['a frame of the application', '<iframe src="kerbelle://localhost/"></iframe>Fin', 'Fin'],
  ['a frame with its own document', '<iframe srcdoc="<b>x</b>"></iframe>Fin', 'Fin'],
  ['a style element', '<style>body { display: none }</style>Texte', 'Texte'],
  ['a style sheet link', '<link rel="stylesheet" href="https://example.org/x.css">Texte', 'Texte'],
  ['a base address', '<base href="https://example.org/">Texte', 'Texte'],
  ['a meta refresh', '<meta http-equiv="refresh" content="0; url=kerbelle://localhost/">Texte', 'Texte'],
  ['a script', 'Bien<script>alert(1)</script>', 'Bien'],
  ['a picture with a handler', '<img src="x" onerror="alert(1)">Bien', 'Bien'],
  ['a local picture', '<img src="asset://localhost/%2Fetc%2Fhostname">Bien', 'Bien'],
  ['a handler on a kept tag', '<b onclick="alert(1)" onmouseover="alert(2)">Bien</b>', '<b>Bien</b>'],
  ['a handler on a paragraph', '<div onfocus="alert(1)" tabindex="0" autofocus>x</div>', '<div>x</div>'],
  ['a toggle handler', '<details open ontoggle="alert(1)"><summary>s</summary>d</details>', 'sd'],
  ['a javascript: link', '<a href="javascript:alert(1)">voir</a>', 'voir'],
  [
    'a link to a page of the application',
    '<a href="kerbelle://localhost/x" target="_blank">voir</a>',
    'voir',
  ],
  ['an object', '<object data="kerbelle://localhost/"></object>Fin', 'Fin'],
  ['an embed', '<embed src="kerbelle://localhost/">Fin', 'Fin'],
  [
    'a form with a button',
    '<form action="kerbelle://localhost/"><input name="a"><button formaction="x">Envoyer</button></form>',
    'Envoyer',
  ],
  ['an svg with a handler', '<svg onload="alert(1)"><circle r="1"></circle></svg>ok', 'ok'],
  ['an svg link', '<svg><a href="javascript:alert(1)"><text>clic</text></a></svg>', ''],
  ['an svg style', '<svg><style>* { color: red }</style></svg>ok', 'ok'],
  [
    'a frame in an svg foreign object',
    '<svg><foreignObject><iframe src="kerbelle://localhost/"></iframe></foreignObject></svg>ok',
    'ok',
  ],
  [
    'an svg animation',
    '<svg><animate attributeName="href" to="javascript:alert(1)"></animate></svg>ok',
    'ok',
  ],
  ['math markup', '<math><mi xlink:href="javascript:alert(1)">x</mi></math>', ''],
  ['a template', '<template><iframe src="kerbelle://localhost/"></iframe></template>ok', 'ok'],
  ['identifiers that clobber the page', '<div id="app" name="body" class="fixed">x</div>', '<div>x</div>'],
  ['a covering style', '<div style="position: fixed; inset: 0; z-index: 9999">x</div>', '<div>x</div>'],
  [
    'a remote background',
    '<div style="background-image: url(https://example.org/x.png)">x</div>',
    '<div>x</div>',
  ],
  [
    'alignment beside a covering style',
    '<div style="text-align: center; position: fixed; top: 0">x</div>',
    '<div style="text-align: center">x</div>',
  ],
  [
    'an alignment with a function value',
    '<div style="text-align: expression(alert(1)); text-align: right;">x</div>',
    '<div style="text-align: right;">x</div>',
  ],
  ['an alignment marked important', '<div style="text-align: center !important">x</div>', '<div>x</div>'],
  ['an escaped value', '<div style="text-align: c\\65 nter">x</div>', '<div>x</div>'],
  ['a commented property', '<div style="/**/position: fixed">x</div>', '<div>x</div>'],
  ['a colour and a font', '<font color="red" face="x">a</font><span style="color: red">b</span>', 'ab'],
  ['data and aria attributes', '<b data-x="1" aria-label="y">x</b>', '<b>x</b>'],
] as const;

describe('sanitizeEvaluation', () => {
  it.each(TOOLBAR_MARKUP)('keeps %s exactly as stored', (_name, html) => {
    expect(sanitizeEvaluation(html)).toBe(html);
  });

  it.each(TOOLBAR_MARKUP)('keeps %s exactly beside markup that must go', (_name, html) => {
    expect(sanitizeEvaluation(`<iframe src="kerbelle://localhost/"></iframe>${html}<img src="x">`)).toBe(
      html,
    );
  });

  // Tags that begin like an allowed one, or an allowed one written otherwise than the editor writes it.
  it.each([
    ['<script>alert(1)</script>s', 's'],
    ['<iframe></iframe><i>i</i>', '<i>i</i>'],
    ['<embed src="x"><em>e</em>', '<em>e</em>'],
    ['<ul><li>u</li></ul><u>u</u>', 'u<u>u</u>'],
    ['<picture></picture><param name="x"><p>p</p>', '<p>p</p>'],
    ['<bdi>b</bdi><br>', 'b<br>'],
    [
      '<div style="text-align: center;" onclick="alert(1)">x</div>',
      '<div style="text-align: center;">x</div>',
    ],
    [
      '<div style="text-align: center;"/onclick="alert(1)">x</div>',
      '<div style="text-align: center;">x</div>',
    ],
    ['<div style="text-align: center; position: fixed;">x</div>', '<div style="text-align: center;">x</div>'],
    ['<DIV ONCLICK="alert(1)">x</DIV>', '<div>x</div>'],
    ['<b title="x">b</b><br/>', '<b>b</b><br>'],
    ['<!-- <iframe> -->x', 'x'],
  ])('sends %j through the whole sanitiser', (html, clean) => {
    expect(sanitizeEvaluation(html)).toBe(clean);
  });

  it.each(HOSTILE_MARKUP)('drops %s', (_name, html, clean) => {
    expect(sanitizeEvaluation(html)).toBe(clean);
  });

  it('drops a namespace-confusion picture (mXSS)', () => {
    const clean = sanitizeEvaluation('<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>');
    expect(clean).not.toMatch(/<img|onerror|<style|<math/i);
  });

  it('drops a comment closing early inside an attribute (mXSS)', () => {
    const clean = sanitizeEvaluation('<noscript><p title="</noscript><img src=x onerror=alert(1)>">');
    expect(clean).not.toMatch(/<img|onerror/i);
  });

  it.each(HOSTILE_MARKUP)('gives for %s a result that a second pass keeps', (_name, html) => {
    const once = sanitizeEvaluation(html);
    expect(sanitizeEvaluation(once)).toBe(once);
  });

  it.each([null, undefined, 42, {}])('gives nothing for %j', (value) => {
    expect(sanitizeEvaluation(value)).toBe('');
  });
});

describe('hasEvaluation', () => {
  it.each([
    [null, false],
    ['', false],
    ['<div><br></div>', false],
    ['<div>&nbsp; </div>', false],
    ['<script>alert(1)</script>', false],
    ['<iframe src="kerbelle://localhost/"></iframe>', false],
    ['<p>Bilan</p>', true],
    ['Bilan', true],
  ])('%j counts as an assessment: %s', (html, present) => {
    expect(hasEvaluation(html)).toBe(present);
  });
});
