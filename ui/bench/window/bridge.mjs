// The display-less host (kerbelle-bridge) as the benchmarks drive it without a window: one JSON line a
// call, one a reply.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const bridgePath =
  process.env.KERBELLE_BRIDGE ??
  path.resolve(
    path.dirname(fileURLToPath(import.meta.url)),
    '../../../build/native/shell/headless/kerbelle-bridge',
  );

/** @typedef {{ id: number, ok: boolean, value: any }} BridgeReply the value is the command's own JSON */

/**
 * Starts the bridge with `env` over this process's environment. `call` resolves with the reply, a rejection
 * included; `end` closes the bridge's input, which ends it, and resolves once it has exited.
 * @param {NodeJS.ProcessEnv} env
 * @param {string} [executable]
 */
export function startBridge(env, executable = bridgePath) {
  const child = spawn(executable, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
  /** @type {Map<number, (reply: BridgeReply) => void>} */
  const pending = new Map();
  let nextId = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line);
    const settle = pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply);
  });
  return {
    /**
     * @param {string} cmd
     * @param {unknown} [args]
     * @returns {Promise<BridgeReply>}
     */
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args, window: 'main', webview: 'main' })}\n`);
      });
    },
    /** @returns {Promise<void>} */
    end() {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      const gone = new Promise((resolve) => child.once('exit', () => resolve(undefined)));
      child.stdin.end();
      return gone;
    },
  };
}
