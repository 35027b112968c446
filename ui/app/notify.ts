import { Notify } from 'quasar';

/** The text shown for a value: a text as it is, anything else by its text form; nothing for no value. */
export function notificationText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : String(value);
}

/** Red notification for an error or a refused action; a missing value shows nothing. */
export function notifyError(value: unknown): void {
  const message = notificationText(value);
  if (message !== undefined) Notify.create({ message, color: 'negative' });
}

/** Notification in the secondary colour confirming a success or giving an information. */
export function notifySuccess(message: string): void {
  Notify.create({ message, color: 'secondary' });
}
