// For tests only (the front end's and the end-to-end ones): another program on the machine, as another
// account's Kerbelle would be. A bridge of its own, with folders of its own, that holds a data folder until it
// is stopped; it never touches the page's transport, so that the test's own program goes on beside it.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repoDir = join(dirname(fileURLToPath(import.meta.url)), '../../..');

/**
 * @typedef {object} OtherProgram
 * @property {() => Promise<void>} stop Ends it, and with it its hold on the folder.
 */

/**
 * A program that holds `folder`; `through(home)` is the command that runs it (as another account:
 * `asAccount`).
 * @param {string} folder
 * @param {(home: string) => string[]} [through]
 * @returns {Promise<OtherProgram>}
 */
export async function otherProgramHolding(folder, through = () => []) {
  const home = await mkdtemp(join(tmpdir(), 'kerbelle-other-'));
  const bridge = process.env.KERBELLE_BRIDGE ?? join(repoDir, 'build/native/shell/headless/kerbelle-bridge');
  const [program, ...args] = [...through(home), bridge];
  const child = spawn(program, args, {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
    },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const exited = new Promise((resolve) => child.on('exit', () => resolve(undefined)));
  const stop = async () => {
    child.stdin.end();
    await exited;
    await rm(home, { recursive: true, force: true });
  };
  /** @type {{ ok: boolean, value: unknown }} */
  const reply = await new Promise((resolve, reject) => {
    child.on('error', reject);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const message = JSON.parse(line);
      if (message.id === 1) resolve(message);
    });
    child.stdin.write(
      JSON.stringify({
        id: 1,
        cmd: 'claim_data_folder',
        args: { path: folder },
        window: 'main',
        webview: 'main',
      }) + '\n',
    );
  });
  if (!reply.ok || reply.value !== 'claimed') {
    await stop();
    throw new Error(`the other program could not hold ${folder}: ${JSON.stringify(reply.value)}`);
  }
  return { stop };
}
