/** One event as the host hands it to a page. `id` is the page's own handler id. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

/**
 * The object the host's start-up script puts on every page before any of its scripts run. Until the event
 * module installs its own `deliver`, events wait in `pending`, in order.
 */
export interface ShellInternals {
  platform?: string;
  separator?: string;
  /** Whether the host paints this page without GPU compositing, where a frame that moves much costs tens of ms. */
  paintsOnCpu?: boolean;
  os?: Record<string, unknown>;
  pending?: ShellEvent[];
  deliver?: (event: ShellEvent) => void;
}

declare global {
  var __KERBELLE_INTERNALS__: ShellInternals | undefined;
}

/** The page's internals; created empty where no host script ran (tests in Node). */
export function internals(): ShellInternals {
  globalThis.__KERBELLE_INTERNALS__ ??= {};
  return globalThis.__KERBELLE_INTERNALS__;
}
