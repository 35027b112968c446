// For tests only (the front end's and the end-to-end ones): a process that can read a data.sqlite and puts a
// read lock on the data folder claim's byte, as any reader of the file may: an open-file-description or a
// POSIX lock. Perl, which every Debian system has, makes the system call that Node has no binding for.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const SCRIPT = `
use Fcntl;
open(my $fh, '<', $ARGV[0]) or die "open: $!";
my $cmd = $ARGV[1] eq 'posix' ? F_SETLK : 37; # F_OFD_SETLK
my $range = pack('s s x4 q q i x4', F_RDLCK, 0, 0x7FFFFFF0, 1, 0);
fcntl($fh, $cmd, $range) or die "lock: $!";
$| = 1;
print "locked\\n";
<STDIN>;
`;

/**
 * A reader of `file` that holds its lock until it is stopped.
 * @param {string} file
 * @param {'open-file-description' | 'posix'} kind
 * @returns {Promise<{ stop(): Promise<void> }>}
 */
export async function readerLocking(file, kind) {
  const child = spawn('perl', ['-e', SCRIPT, file, kind === 'posix' ? 'posix' : 'ofd'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk.toString()));
  const exited = new Promise((resolve) => child.on('exit', () => resolve(undefined)));
  const locked = await new Promise((resolve) => {
    createInterface({ input: child.stdout }).on('line', (line) => resolve(line === 'locked'));
    void exited.then(() => resolve(false));
  });
  const stop = async () => {
    child.stdin.end();
    await exited;
  };
  if (!locked) {
    await stop();
    throw new Error(`the reader could not lock ${file}: ${stderr}`);
  }
  return { stop };
}
