/**
 * Where a log call came from, read from the stack text of an error created inside the log operation: the
 * third frame (log operation, error-level operation, its caller). Two stack forms exist:
 * - "Error\n    at fn (file:line:col)\n…" (V8): the fourth line, as "fn@file:line:col", or
 *   "<anonymous>@file:line:col" for a frame without a function name;
 * - "fn@file:line:col\n…" (JavaScriptCore): frames without a name or in "[native code]" are skipped, and
 *   the third one left is joined back with "@".
 * Nothing when the stack has no such frame.
 */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (stack === undefined) return undefined;
  if (stack.startsWith('Error')) {
    const line = stack.split('\n')[3]?.trim();
    if (line === undefined) return undefined;
    const named = /^at (.+?) \((.+:\d+:\d+)\)$/.exec(line);
    if (named) return `${named[1]}@${named[2]}`;
    const anonymous = /^at (.+:\d+:\d+)$/.exec(line);
    if (anonymous) return `<anonymous>@${anonymous[1]}`;
    return undefined;
  }
  const frames = stack
    .split('\n')
    .map((line) => line.split('@'))
    .filter((parts) => parts[0] !== '' && parts.slice(1).join('@') !== '[native code]');
  const frame = frames[2];
  if (frame === undefined) return undefined;
  return frame.filter((part) => part !== '').join('@');
}
