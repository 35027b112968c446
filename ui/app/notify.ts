import { Notify, type QNotifyCreateOptions } from 'quasar';
import { afterNextPaint } from './after-paint';
import { messageOf } from './app-error';
import { withFrenchCause } from './french-cause';

/** The part of a Quasar plugin that Quasar's installer calls; the public type of Notify leaves it out. */
interface InstallablePlugin {
  install(options: unknown): void;
}

let setUpNow: (() => void) | undefined;

/**
 * Quasar's Notify for `app.use(Quasar, { plugins: { Notify: deferredNotify } })`: set up with the options
 * Quasar hands it, once the first frame has been painted, or at the first notification if one comes
 * sooner. Setting it up mounts an application of its own, which the first frame does not show and would
 * otherwise wait for.
 */
const deferred: InstallablePlugin = {
  install(options) {
    setUpNow = () => {
      setUpNow = undefined;
      (Notify as unknown as InstallablePlugin).install(options);
    };
    afterNextPaint(() => setUpNow?.());
  },
};
// Quasar's options type each plugin by its name; this one stands in Notify's place.
export const deferredNotify = deferred as unknown as typeof Notify;

function show(options: QNotifyCreateOptions): void {
  setUpNow?.();
  Notify.create(options);
}

/**
 * The text shown for a value: a text as it is, an error by its message (its name is English and tells no
 * cause), anything else by its text form; nothing for no value.
 */
export function notificationText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  return messageOf(value);
}

/**
 * Red notification for an error or a refused action; a missing value shows nothing. A system text whose
 * cause the program knows is shown with that cause in French (the log keeps the text as it was).
 */
export function notifyError(value: unknown): void {
  const message = notificationText(value);
  if (message !== undefined) show({ message: withFrenchCause(message), color: 'negative' });
}

/** Red notification that stays until the teacher closes it: a fault that needs the teacher's attention. */
export function notifyLasting(message: string): void {
  show({
    message,
    color: 'negative',
    timeout: 0,
    actions: [{ icon: 'close', color: 'white', round: true, 'aria-label': 'Fermer' }],
  });
}

/** Notification in the secondary colour confirming a success or giving an information. */
export function notifySuccess(message: string): void {
  show({ message, color: 'secondary' });
}
