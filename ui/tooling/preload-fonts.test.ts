import { describe, expect, it } from 'vitest';
import { fontPreloadTags } from './preload-fonts';

const assets = [
  { fileName: 'assets/index-abc.css', originalFileNames: [] },
  { fileName: 'assets/a-1111.woff2', originalFileNames: ['../ui/node_modules/pkg/web-font/a.woff2'] },
  { fileName: 'assets/b-2222.woff2', originalFileNames: ['../ui/node_modules/pkg/web-font/b.woff2'] },
  // Same base name from another package: only the path's end that is asked for counts.
  { fileName: 'assets/b-3333.woff2', originalFileNames: ['../ui/node_modules/other/b.woff2'] },
];

const hrefs = (sources: string[], base = '/') =>
  fontPreloadTags(sources, assets, base).map((tag) => tag.attrs?.href);

describe('fontPreloadTags', () => {
  it.each([
    [['/web-font/a.woff2'], '/', ['/assets/a-1111.woff2']],
    // In the order given, not the bundle's.
    [['/web-font/b.woff2', '/web-font/a.woff2'], '/', ['/assets/b-2222.woff2', '/assets/a-1111.woff2']],
    [['/other/b.woff2'], '/', ['/assets/b-3333.woff2']],
    [['/web-font/a.woff2'], './', ['./assets/a-1111.woff2']],
  ])('%j under %s', (sources, base, expected) => {
    expect(hrefs(sources, base)).toEqual(expected);
  });

  it('asks for the font the way the style sheet will, so that the preloaded copy is the one used', () => {
    const [tag] = fontPreloadTags(['/web-font/a.woff2'], assets, '/');
    expect(tag).toEqual({
      tag: 'link',
      attrs: {
        rel: 'preload',
        as: 'font',
        type: 'font/woff2',
        crossorigin: '',
        href: '/assets/a-1111.woff2',
      },
      injectTo: 'head',
    });
  });

  it('refuses a font that no built asset comes from', () => {
    expect(() => hrefs(['/web-font/a.woff2', '/web-font/c.woff2'])).toThrow(
      'no built asset comes from the font /web-font/c.woff2',
    );
  });
});
