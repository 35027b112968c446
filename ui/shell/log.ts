import { invoke } from './core';
import { locationFromStack } from './location';

const ERROR = 5;

// Creates the error itself, so that the frames above it are exactly this function, the level's function
// and its caller, whose place becomes the record's location.
function log(level: number, message: string): Promise<void> {
  const location = locationFromStack(new Error().stack);
  return invoke('plugin:log|log', location === undefined ? { level, message } : { level, message, location });
}

/** Writes `message` to the application log at level Error, located at the caller. */
export function error(message: string): Promise<void> {
  // Not a tail call: WebKit's engine drops the frame of a tail call in strict code, and this frame is one
  // of those the location counts.
  return log(ERROR, message).then(() => undefined);
}
