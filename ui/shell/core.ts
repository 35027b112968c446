/** A call's arguments: named JSON values, or a raw byte payload. */
export type InvokeArgs = Record<string, unknown> | Uint8Array;

/**
 * Carries one call to the host: resolves with the host's value, or rejects with the host's value as it is
 * (a plain string for everything the host sends).
 */
export type Transport = (cmd: string, args: InvokeArgs) => Promise<unknown>;

/**
 * The host's end of the bridge, as the engine puts it on the page. A call is one string, the shape the engine
 * hands over fastest: its kind (`j` JSON text, `b` bytes in base64), the command, a NUL, the body.
 */
interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

/** Bytes as base64: the engine hands a typed array to the host as a plain object, so bytes travel as text. */
export function toBase64(bytes: Uint8Array): string {
  const own = (bytes as { toBase64?: () => string }).toBase64;
  if (own) return own.call(bytes);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function hostHandler(): MessageHandler | undefined {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit;
  return webkit?.messageHandlers?.kerbelle;
}

/**
 * The page's bridge: a script message with a reply to the host's handler, answered with the JSON text of
 * `{ok, value}`.
 */
export const messageTransport: Transport = async (cmd, args) => {
  const bytes = args instanceof Uint8Array;
  let reply: unknown;
  try {
    const handler = hostHandler();
    if (!handler) throw 'no host handler on this page';
    const message = bytes ? 'b' + cmd + '\0' + toBase64(args) : 'j' + cmd + '\0' + JSON.stringify(args);
    reply = await handler.postMessage(message);
  } catch (error) {
    throw `Command ${cmd} could not reach the host: ${String(error)}`;
  }
  let settled: { ok: boolean; value: unknown };
  try {
    settled = JSON.parse(reply as string);
  } catch {
    throw `Command ${cmd} received a reply that is not JSON`;
  }
  if (settled.ok) return settled.value;
  throw settled.value;
};

let transport: Transport = messageTransport;

/** Replaces the bridge (tests); `null` puts the page's own back. */
export function setTransport(next: Transport | null): void {
  transport = next ?? messageTransport;
}

/** Calls a host command; a rejection carries the host's text itself, not an Error. */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return transport(cmd, args) as Promise<T>;
}

/** The address under which the page may load a local file (pictures of the data folder). */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
