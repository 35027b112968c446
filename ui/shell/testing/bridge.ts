// For tests only: the real shell, plugins and router of the program, without a display, behind the page's
// own shell API. Requests go to kerbelle-bridge as JSON lines; its events reach the event module as the
// host's page script would hand them over.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { invoke, setTransport, type InvokeArgs } from '../core';
import { internals, type ShellEvent } from '../internals';
import { BaseDirectory } from '../path';

// From the text of the address: a page environment's own URL class may not resolve file addresses.
const repoDir = join(dirname(fileURLToPath(import.meta.url)), '../../..');

export interface BridgeDirs {
  home: string;
  config: string;
  data: string;
  cache: string;
  temp: string;
  /** The program's own folders, as the bridge resolves them. */
  appConfig: string;
  appLog: string;
}

export interface CallOptions {
  window?: string;
  page?: 'local' | 'remote';
}

export interface Bridge {
  dirs: BridgeDirs;
  /** A call as another window or page kind would make it; settles like invoke. */
  call<T>(cmd: string, args?: Record<string, unknown>, options?: CallOptions): Promise<T>;
  /** Ends the bridge (end of its input), puts the page's transport back; resolves with the exit code. */
  stop(): Promise<number | null>;
}

export interface BridgeOptions {
  /** Added to the bridge's environment, after the folders below. */
  env?: Record<string, string>;
  /** The home folder; by default a fresh temporary one, removed by stop(). */
  home?: string;
  /** A command that runs the bridge given after it (a small disk's `enter`, for its namespace). */
  through?: string[];
}

interface Waiting {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (value: unknown) => void;
}

export function bridgePath(): string {
  return process.env.KERBELLE_BRIDGE ?? join(repoDir, 'build/native/shell/headless/kerbelle-bridge');
}

// What the host's page script does: a queue for the events that come before the event module.
function prepareInternals(): void {
  const shell = internals();
  shell.separator ??= '/';
  if (!shell.deliver) {
    const pending: ShellEvent[] = (shell.pending ??= []);
    shell.deliver = (event) => pending.push(event);
  }
}

export async function startBridge(options: BridgeOptions = {}): Promise<Bridge> {
  const ownHome = options.home === undefined;
  const home = options.home ?? (await mkdtemp(join(tmpdir(), 'kerbelle-bridge-')));
  const dirs = {
    home,
    config: join(home, '.config'),
    data: join(home, '.local/share'),
    cache: join(home, '.cache'),
    temp: join(home, 'tmp'),
  };
  await mkdir(dirs.temp, { recursive: true });
  const binary = bridgePath();
  const [program, ...args] = [...(options.through ?? []), binary];
  const child = spawn(program, args, {
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      TMPDIR: dirs.temp,
      ...options.env,
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });

  const waiting = new Map<number, Waiting>();
  let nextId = 1;
  let stderr = '';
  let ended: string | undefined;
  const exited = new Promise<number | null>((resolve) => {
    const finish = (why: string, code: number | null) => {
      ended = why;
      for (const w of waiting.values())
        w.reject(`${why} before answering ${w.cmd}${stderr ? `: ${stderr}` : ''}`);
      waiting.clear();
      resolve(code);
    };
    child.on('error', (error) =>
      finish(`kerbelle-bridge could not start from ${binary} (${error.message})`, null),
    );
    child.on('exit', (code) => finish(`kerbelle-bridge exited with ${code}`, code));
  });
  // A write after the end fails here; the exit above already tells why.
  child.stdin.on('error', () => undefined);
  child.stderr.on('data', (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });

  prepareInternals();
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if ('event' in message) {
      if (message.webview === 'main') internals().deliver?.(message.event);
      return;
    }
    const w = waiting.get(message.id);
    if (!w) return;
    waiting.delete(message.id);
    (message.ok ? w.resolve : w.reject)(message.value);
  });

  function send<T>(cmd: string, args: InvokeArgs, callOptions: CallOptions = {}): Promise<T> {
    if (args instanceof Uint8Array) return Promise.reject('kerbelle-bridge carries JSON arguments only');
    if (ended) return Promise.reject(`${ended}; ${cmd} was not sent`);
    const id = nextId++;
    const { window = 'main', page = 'local' } = callOptions;
    return new Promise<T>((resolve, reject) => {
      waiting.set(id, { cmd, resolve: resolve as (value: unknown) => void, reject });
      child.stdin.write(JSON.stringify({ id, cmd, args, window, webview: window, page }) + '\n');
    });
  }

  setTransport((cmd, args) => send(cmd, args));
  const stop = async () => {
    setTransport(null);
    child.stdin.end();
    const code = await exited;
    if (ownHome) await rm(home, { recursive: true, force: true });
    return code;
  };
  try {
    internals().platform ??= await invoke<string>('plugin:os|platform');
    const appConfig = await invoke<string>('plugin:path|resolve_directory', {
      directory: BaseDirectory.AppConfig,
    });
    const appLog = await invoke<string>('plugin:path|resolve_directory', { directory: BaseDirectory.AppLog });
    return { dirs: { ...dirs, appConfig, appLog }, call: (cmd, args = {}, o) => send(cmd, args, o), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
