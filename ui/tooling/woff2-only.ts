import type { Plugin } from 'vite';

/**
 * Drops the TrueType fallbacks from the font faces of imported style sheets: WebKit takes the WOFF2 source
 * listed first and never fetches the fallback, so embedding it would only add weight to the executable.
 */
export function woff2Only(): Plugin {
  return {
    name: 'kerbelle-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith('.css') || !code.includes('format("truetype")')) return null;
      return { code: stripTrueType(code), map: null };
    },
  };
}

/** `src` lists without their `url(….ttf) format("truetype")` entries. */
export function stripTrueType(css: string): string {
  return css.replace(/,\s*url\(["']?[^"')]+\.ttf["']?\)\s*format\(["']truetype["']\)/g, '');
}
