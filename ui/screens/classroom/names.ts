/** A name this short is flagged under its field; the flag never blocks the action. Counts UTF-16 code units. */
export function isShortName(name: string): boolean {
  return name.length <= 3;
}

/** One pupil per line as typed: nothing is trimmed, a line of blanks is a name, empty lines are skipped. */
export function splitPupilList(text: string): string[] {
  return text.split('\n').filter((line) => line !== '');
}
