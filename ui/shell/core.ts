/** A call's arguments: named JSON values, or a raw byte payload. */
export type InvokeArgs = Record<string, unknown> | Uint8Array;

/**
 * Carries one call to the host: resolves with the host's value, or rejects with the host's value as it is
 * (a plain string for everything the host sends).
 */
export type Transport = (cmd: string, args: InvokeArgs) => Promise<unknown>;

async function replyValue(cmd: string, response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return text === '' ? null : JSON.parse(text);
  } catch {
    throw `Command ${cmd} received a reply that is not JSON`;
  }
}

/** The page's bridge: a POST to the host's IPC scheme, answered with a status header and a JSON body. */
export const fetchTransport: Transport = async (cmd, args) => {
  const bytes = args instanceof Uint8Array;
  let response: Response;
  try {
    response = await fetch(`ipc://localhost/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
      body: bytes ? (args as Uint8Array<ArrayBuffer>) : JSON.stringify(args),
    });
  } catch (error) {
    throw `Command ${cmd} could not reach the host: ${String(error)}`;
  }
  const value = await replyValue(cmd, response);
  if (response.headers.get('Kerbelle-Ipc-Status') === 'ok') return value;
  throw value;
};

let transport: Transport = fetchTransport;

/** Replaces the bridge (tests); `null` puts the page's own back. */
export function setTransport(next: Transport | null): void {
  transport = next ?? fetchTransport;
}

/** Calls a host command; a rejection carries the host's text itself, not an Error. */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return transport(cmd, args) as Promise<T>;
}

/** The address under which the page may load a local file (pictures of the data folder). */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
