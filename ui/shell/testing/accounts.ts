// For tests only: another account of the machine, as root makes one for a test. A bridge started through
// `asAccount` runs with that account's ids, in a home made its own.

/** Whether this test can run programs as other accounts. */
export const canBecomeOthers = process.getuid?.() === 0;

/** Why the tests that need other accounts are skipped here. */
export const SKIP_REASON = 'running programs as other accounts needs root';

/** Two teachers' accounts and the group of the folder they share. */
export const TEACHERS = { anne: 64101, bruno: 64102, group: 64100 } as const;

/**
 * The command that runs the program given after it as `uid`, in the group only, once `home` (which the test
 * made as root) is that account's.
 */
export function asAccount(uid: number, home: string): string[] {
  const gid = TEACHERS.group;
  return [
    'sh',
    '-c',
    `chown -R ${uid}:${gid} "$0" && exec setpriv --reuid=${uid} --regid=${gid} --groups=${gid} "$@"`,
    home,
  ];
}
