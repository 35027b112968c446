import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import { quasar, transformAssetUrls } from '@quasar/vite-plugin';
import { preloadFonts } from './tooling/preload-fonts.ts';
import { unusedQuasarStyles } from './tooling/unused-quasar-styles.ts';
import { woff2Only } from './tooling/woff2-only.ts';

const uiDir = fileURLToPath(new URL('.', import.meta.url));
const repoDir = fileURLToPath(new URL('..', import.meta.url));

// The entry page and the public files live in the repository's assets/ folder, which the
// executable embeds; the application code stays in ui/. The print window's booklet page is a second
// entry, built on its own (`vite build --mode print`, into the same folder after the application) so that
// each page keeps one script.
export default defineConfig(({ mode }) => ({
  root: `${repoDir}assets`,
  base: '/',
  cacheDir: `${uiDir}node_modules/.vite`,
  // The entry page names the application module by its place beside assets/; the dev server sees it as
  // "/ui/…" under the root.
  resolve: { alias: [{ find: /^\/ui\//, replacement: `${uiDir}` }] },
  plugins: [
    woff2Only(),
    vue({ template: { transformAssetUrls } }),
    quasar({ sassVariables: false }),
    // Quasar components that no page of the program shows.
    unusedQuasarStyles([
      'q-bottom-sheet',
      'q-carousel',
      'q-date',
      'q-dialog-plugin',
      'q-expansion-item',
      'q-fab',
      'q-file',
      'q-form',
      'q-img',
      'q-infinite-scroll',
      'q-inner-loading',
      'q-intersection',
      'q-linear-progress',
      'q-loading',
      'q-markup-table',
      'q-message',
      'q-pagination',
      'q-parallax',
      'q-popup-edit',
      'q-pull-to-refresh',
      'q-rating',
      'q-responsive',
      'q-skeleton',
      'q-slide-item',
      'q-table',
      'q-time',
      'q-uploader',
      'q-video',
    ]),
    // What the application's first screen is drawn with: Roboto's Latin faces (the title, French text) and
    // the Material icons (the menu button).
    ...(mode === 'print'
      ? []
      : [
          preloadFonts([
            '/roboto-font/web-font/KFO7CnqEu92Fr1ME7kSn66aGLdTylUAMa3yUBA.woff2',
            '/material-icons/web-font/flUhRq6tzZclQEJ-Vdg-IuiaDsNcIhQ8tQ.woff2',
          ]),
        ]),
  ],
  server: {
    port: 1420,
    strictPort: true,
    fs: { allow: [repoDir] },
  },
  build: {
    // The executable serves exactly what is built; the native build passes its own folder.
    outDir: `${uiDir}dist`,
    // The print build adds its page to the application's folder and leaves the rest as it is.
    emptyOutDir: mode !== 'print',
    copyPublicDir: mode !== 'print',
    assetsDir: 'assets',
    // The page's policy admits no data: URLs for fonts or pictures.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One entry script and one style sheet per page: the served policy records a hash of the page's script.
    // The application's screens that its first frame does not show are modules of their own (the router
    // loads them on first use), served from the executable's memory like the rest and admitted by the
    // policy's 'self'; the print page stays one script.
    chunkSizeWarningLimit: 1024,
    rolldownOptions:
      mode === 'print'
        ? {
            input: `${repoDir}assets/src-print/index.html`,
            output: {
              codeSplitting: false,
              entryFileNames: 'assets/print-[hash].js',
              assetFileNames: (info) =>
                info.names.some((name) => name.endsWith('.css'))
                  ? 'assets/print-[hash][extname]'
                  : 'assets/[name]-[hash][extname]',
            },
          }
        : {},
  },
}));
