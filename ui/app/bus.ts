import { inject, onUnmounted } from 'vue';
import mitt, { type Emitter } from 'mitt';

/** Bus events carry no payload; each is named after what it opens or announces. */
export type BusEvents = Record<string, void>;
export type Bus = Emitter<BusEvents>;

export const BUS_KEY = 'emitter';

export function createBus(): Bus {
  return mitt<BusEvents>();
}

/** The window's bus, as provided at bootstrap. */
export function useBus(): Bus {
  const bus = inject<Bus>(BUS_KEY);
  if (!bus) throw new Error('The event bus is not provided');
  return bus;
}

/** Listens to a bus event from the calling component's set-up until it is unmounted, and no longer. */
export function useBusEvent(bus: Bus, event: string, handler: () => void): void {
  bus.on(event, handler);
  onUnmounted(() => bus.off(event, handler));
}
