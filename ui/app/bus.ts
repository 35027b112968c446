import { inject, onUnmounted } from 'vue';
import mitt, { type Emitter } from 'mitt';

/**
 * Every event of the window's bus. None carries a payload; each is named after what it opens or
 * announces, so a misspelt name fails the type check.
 */
export type BusEvents = {
  'show-password': void;
  'password-valid': void;
  'create-classroom': void;
  'show-settings': void;
  'force-check-update': void;
  'show-about': void;
  'create-student': void;
  'create-students': void;
  'edit-classroom-name': void;
  'edit-student-name': void;
  'add-quick-skill': void;
  'valid-group-skill': void;
  'skill-added': void;
  'student-skill-added': void;
};
export type BusEvent = keyof BusEvents;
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
export function useBusEvent(bus: Bus, event: BusEvent, handler: () => void): void {
  bus.on(event, handler);
  onUnmounted(() => bus.off(event, handler));
}
