// For tests only (the front end's and the end-to-end ones): other accounts of the machine, as root makes them
// for a test. A program started through `asAccount` runs with that account's ids, in a home made its own.

/** Whether this test can run programs as other accounts. */
export const canBecomeOthers = process.getuid?.() === 0;

/** Why the tests that need other accounts are skipped here. */
export const SKIP_REASON = 'running programs as other accounts needs root';

/** Two teachers' accounts and the group of the folder they share. */
export const TEACHERS = Object.freeze({ anne: 64101, bruno: 64102, group: 64100 });

/**
 * The command that runs the program given after it as `uid`, in the group only, once `home` (which the test
 * made as root) is that account's.
 * @param {number} uid
 * @param {string} home
 * @returns {string[]}
 */
export function asAccount(uid, home) {
  const gid = TEACHERS.group;
  return [
    'sh',
    '-c',
    `chown -R ${uid}:${gid} "$0" && exec setpriv --reuid=${uid} --regid=${gid} --groups=${gid} "$@"`,
    home,
  ];
}
