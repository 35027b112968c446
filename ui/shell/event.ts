import { invoke } from './core';
import { internals, type ShellEvent } from './internals';

export type { ShellEvent } from './internals';
export type EventHandler<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

/** Which emits a listener takes, or where an emit aims: every window, or one window or web view. */
export type EventTarget = { kind: 'Any' } | { kind: 'Window' | 'Webview'; label: string };

const handlers = new Map<number, EventHandler<unknown>>();
let nextHandlerId = 1;

/** Hands one event from the host to the handler it names; an event for a removed handler is dropped. */
export function deliverEvent(event: ShellEvent): void {
  handlers.get(event.id)?.(event);
}

function installDelivery(): void {
  const shell = internals();
  const waiting = shell.pending ?? [];
  shell.pending = [];
  shell.deliver = deliverEvent;
  for (const event of waiting) deliverEvent(event);
}

installDelivery();

/**
 * Listens to `event` from every window (or only the emits aimed at `target`). Resolves, once the host has
 * registered the listener, with the function that removes it; after that call the handler receives nothing.
 */
export async function listen<T>(
  event: string,
  handler: EventHandler<T>,
  options: { target?: EventTarget } = {},
): Promise<UnlistenFn> {
  const id = nextHandlerId++;
  handlers.set(id, handler as EventHandler<unknown>);
  try {
    await invoke('plugin:event|listen', { event, target: options.target ?? { kind: 'Any' }, handler: id });
  } catch (error) {
    handlers.delete(id);
    throw error;
  }
  return () => {
    if (!handlers.delete(id)) return;
    // Delivery has already stopped on this side; the host forgetting it is tidiness.
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined);
  };
}

/** Sends `event` to the listeners of every window. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

/** Sends `event` to the window `label` (and to the listeners that take emits from anywhere). */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: { kind: 'Window', label }, event, payload });
}
