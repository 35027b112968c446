import { emit } from '../shell/event';
import { error as logError } from '../shell/log';

/** The text of a failure: an error's message, a text as it is, anything else by its text form. */
export function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  return typeof value === 'string' ? value : String(value);
}

/**
 * The front end's one error type. Creating it is enough to report it: the message goes to the log and to
 * every window's "notify-error" listeners, so callers may throw it, reject with it, or just create it.
 */
export class AppError extends Error {
  constructor(message: unknown) {
    const text = messageOf(message);
    super(text);
    // Called from here so that the log record's location is this constructor; neither call is awaited,
    // and a failure of either surfaces as an unhandled rejection, which the main window shows.
    void logError(text);
    void emit('notify-error', text);
  }
}
