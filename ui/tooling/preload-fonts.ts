import type { HtmlTagDescriptor, Plugin } from 'vite';

/** What a built asset tells of itself: its file in the output and the source files it was made from. */
export interface BuiltAsset {
  fileName: string;
  originalFileNames: readonly string[];
}

/**
 * Preload links, in the order given, for the built copies of the web fonts whose source paths end with
 * `sources`. A source that no built asset comes from is an error: the font was renamed or dropped, and a
 * link to nothing would only cost a request.
 */
export function fontPreloadTags(
  sources: readonly string[],
  assets: Iterable<BuiltAsset>,
  base: string,
): HtmlTagDescriptor[] {
  const built = [...assets];
  return sources.map((source) => {
    const asset = built.find((a) => a.originalFileNames.some((name) => name.endsWith(source)));
    if (!asset) throw new Error(`no built asset comes from the font ${source}`);
    return {
      tag: 'link',
      // Fonts are fetched in CORS mode; a preload without `crossorigin` would be fetched a second time.
      attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: base + asset.fileName },
      injectTo: 'head',
    };
  });
}

/**
 * Starts the fetch of the fonts the first screen draws with while the page's script is still being read.
 * Otherwise they are asked for only once the application has mounted and its text has been styled, and
 * the first frame waits for them.
 */
export function preloadFonts(sources: readonly string[]): Plugin {
  let base = '/';
  return {
    name: 'kerbelle-preload-fonts',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.bundle) return [];
        const assets = Object.values(ctx.bundle).flatMap((item) => (item.type === 'asset' ? [item] : []));
        return fontPreloadTags(sources, assets, base);
      },
    },
  };
}
