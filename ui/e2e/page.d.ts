// What the end-to-end tests and the window benchmarks reach in the program's page besides the page's own
// globals: the host's message handler, the application's Vue instance, and the marks the tests leave there.
import type { App as VueApp } from 'vue';
import type {} from '../shell/internals.ts';

declare global {
  interface Window {
    webkit: { messageHandlers: { kerbelle: { postMessage(message: string): Promise<string> } } };
    /** The charts' data as the page last drew them (`ui/screens/statistics/chart-readout.ts`). */
    __kerbelleCharts?: Record<string, ChartReadout>;
    __screenshotMark?: HTMLElement;
    __acted?: string;
    __marker?: string;
    __ran?: boolean;
    __bodyClasses?: string;
    __hiddenForBand?: HTMLElement[];
    violations?: string[];
  }
  interface HTMLElement {
    __vue_app__?: VueApp;
  }
  // What a selector finds in the program's page is an HTML element.
  interface ParentNode {
    querySelector<K extends keyof HTMLElementTagNameMap>(selectors: K): HTMLElementTagNameMap[K] | null;
    querySelector<E extends Element = HTMLElement>(selectors: string): E | null;
    querySelectorAll<K extends keyof HTMLElementTagNameMap>(selectors: K): NodeListOf<HTMLElementTagNameMap[K]>;
    querySelectorAll<E extends Element = HTMLElement>(selectors: string): NodeListOf<E>;
  }
  interface Uint8Array<TArrayBuffer extends ArrayBufferLike = ArrayBufferLike> {
    toBase64(): string;
  }
  interface ChartReadout {
    labels: string[];
    datasets: { label?: string; data: unknown[] }[];
  }
}
