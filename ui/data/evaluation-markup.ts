import createDOMPurify from 'dompurify';

// A pupil's "Bilan" is markup that both the pupil page's editor and the booklet put into a live page. Only
// what the editor's toolbar makes survives. WebKit's editing commands write paragraphs as `div` (`p` once
// a paste brought one: Enter repeats the block it is in), `br`, `b`, `i`, `u`, `strike`, and the alignments
// as `text-align` on the paragraph; `strong`, `em` and `s` are the same formatting as other engines write
// it. No frame, style sheet, base address, link, picture, form or script survives, so nothing in a record
// can load, restyle, move or run anything.
const ALLOWED_TAGS = ['div', 'p', 'br', 'b', 'strong', 'i', 'em', 'u', 's', 'strike'];
const ALLOWED_ATTR = ['style'];
const ALIGNMENTS = ['left', 'center', 'right', 'justify', 'start', 'end'];
const ALIGNMENT = new RegExp(`^(${ALIGNMENTS.join('|')})$`);
// A "<" that does not open or close an allowed tag as the editor serialises it (lower case, at most its
// alignment). Markup without one is text and allowed tags only, so it is already clean: the editor's own
// markup skips DOMPurify's parse, walk and serialisation, which a Bilan of a few hundred kilobytes would
// otherwise pay at each keystroke.
const FOREIGN_MARKUP = new RegExp(
  `<(?!/?(?:${ALLOWED_TAGS.join('|')})(?: style="text-align: (?:${ALIGNMENTS.join('|')});?")?>)`,
);

function allowed(declaration: string): boolean {
  if (declaration.trim() === '') return true;
  const colon = declaration.indexOf(':');
  if (colon < 0) return false;
  const property = declaration.slice(0, colon).trim().toLowerCase();
  const value = declaration
    .slice(colon + 1)
    .trim()
    .toLowerCase();
  return property === 'text-align' && ALIGNMENT.test(value);
}

/** The declarations kept; a style made only of allowed ones is returned as it was written. */
function keptStyle(style: string): string {
  const declarations = style.split(';');
  const kept = declarations.filter(allowed);
  return kept.length === declarations.length ? style : kept.join(';').trim();
}

let purifier: ReturnType<typeof createDOMPurify> | undefined;

function instance(): ReturnType<typeof createDOMPurify> {
  if (purifier) return purifier;
  purifier = createDOMPurify(window);
  purifier.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName !== 'style') return;
    data.attrValue = keptStyle(data.attrValue);
    if (data.attrValue.replaceAll(';', '').trim() === '') data.keepAttr = false;
  });
  return purifier;
}

/**
 * The pupil's assessment as markup safe to put into a page. Markup the toolbar made comes back as it was
 * stored, character for character.
 */
export function sanitizeEvaluation(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  if (!FOREIGN_MARKUP.test(html)) return html;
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
  // A template's content is inert: parsing it there loads nothing.
  const probe = document.createElement('template');
  probe.innerHTML = clean;
  return (probe.content.textContent ?? '').trim() !== '';
}
