import createDOMPurify from 'dompurify';

// What the assessment editor writes: text formatting, headings, lists and alignment. No link, picture,
// frame, form or script survives, so nothing in a record can load or run anything.
const ALLOWED_TAGS = [
  'b',
  'strong',
  'i',
  'em',
  'u',
  's',
  'strike',
  'sub',
  'sup',
  'font',
  'span',
  'p',
  'div',
  'br',
  'hr',
  'ul',
  'ol',
  'li',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'blockquote',
  'pre',
  'code',
];
const ALLOWED_ATTR = ['style', 'color', 'size', 'face', 'align'];
// Declarations kept in a style attribute; anything else (a url() among them) is dropped.
const STYLE_PROPERTIES = new Set([
  'text-align',
  'color',
  'background-color',
  'font-weight',
  'font-style',
  'text-decoration',
  'font-size',
  'font-family',
]);

function keptStyle(style: string): string {
  return style
    .split(';')
    .map((declaration) => declaration.trim())
    .filter((declaration) => {
      const colon = declaration.indexOf(':');
      if (colon < 0) return false;
      const property = declaration.slice(0, colon).trim().toLowerCase();
      const value = declaration.slice(colon + 1).toLowerCase();
      return STYLE_PROPERTIES.has(property) && !/url\s*\(|expression\s*\(|@import|\\/.test(value);
    })
    .join('; ');
}

let purifier: ReturnType<typeof createDOMPurify> | undefined;

function instance(): ReturnType<typeof createDOMPurify> {
  if (purifier) return purifier;
  purifier = createDOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName !== 'style') return;
    data.attrValue = keptStyle(data.attrValue);
    if (!data.attrValue) data.keepAttr = false;
  });
  return purifier;
}

/** The pupil's assessment, as markup safe to put into the booklet. */
export function sanitizeEvaluation(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  return instance().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
}

/** Whether an assessment holds anything worth a section once sanitised (blank markup does not). */
export function hasEvaluation(html: unknown): boolean {
  const clean = sanitizeEvaluation(html);
  if (!clean) return false;
  const probe = document.createElement('div');
  probe.innerHTML = clean;
  return (probe.textContent ?? '').trim() !== '';
}
