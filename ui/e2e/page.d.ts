// What the end-to-end tests and the window benchmarks reach in the program's page besides the page's own
// globals: the host's message handler, the application's Vue instance, and the marks the tests leave there.
import type { App as VueApp } from 'vue';
import type {} from '../shell/internals.ts';

declare global {
  interface Window {
    /** The host's script message handlers: `kerbelle`, and in a benchmark build the floors and steps. */
    webkit: { messageHandlers: { kerbelle: MessageHandler; [name: string]: MessageHandler | undefined } };
    /** The charts' data as the page last drew them (`ui/screens/statistics/chart-readout.ts`). */
    __kerbelleCharts?: Record<string, ChartReadout>;
    __screenshotMark?: HTMLElement;
    __acted?: string;
    __marker?: string;
    __ran?: boolean;
    /** Every notification text shown since a test began to watch them. */
    __notices?: string[];
    __bodyClasses?: string;
    __hiddenForBand?: HTMLElement[];
    violations?: string[];
    __cardFirstSeen?: { data: boolean; canvas: boolean };
    /** axe-core, once `e2e/axe.mjs` has loaded it into the page. */
    axe?: typeof import('axe-core');
    /** The bridge calls a window benchmark has counted, and the handler it wraps to count them. */
    __calls?: { url: string; body: string; start: number; end: number | null }[];
    __benchHandler?: MessageHandler;
  }
  interface MessageHandler {
    postMessage(message: string): Promise<string>;
  }
  interface HTMLElement {
    __vue_app__?: VueApp;
  }
  // What a selector finds in the program's page is an HTML element.
  interface ParentNode {
    querySelector<K extends keyof HTMLElementTagNameMap>(selectors: K): HTMLElementTagNameMap[K] | null;
    querySelector<E extends Element = HTMLElement>(selectors: string): E | null;
    querySelectorAll<K extends keyof HTMLElementTagNameMap>(
      selectors: K,
    ): NodeListOf<HTMLElementTagNameMap[K]>;
    querySelectorAll<E extends Element = HTMLElement>(selectors: string): NodeListOf<E>;
  }
  // The engine has it; TypeScript's library does not yet. A merged declaration repeats the type parameter.
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  interface Uint8Array<TArrayBuffer extends ArrayBufferLike = ArrayBufferLike> {
    toBase64(): string;
  }
  /** A chart's data: each chart has its own shape, which the test reading it knows. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  type ChartReadout = any;
}
