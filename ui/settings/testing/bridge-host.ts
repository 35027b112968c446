// For the dialogs' tests only: the real shell (kerbelle-bridge) behind the page's API, except for the
// commands a test answers itself (the update server, the browser, a restart), which are recorded.
import { setTransport } from '../../shell/core';
import { startBridge, type Bridge, type BridgeOptions } from '../../shell/testing/bridge';
import type { Answer, Call } from './host';

export interface BridgeHost {
  bridge: Bridge;
  calls: Call[];
  /** Replaced or emptied by the tests at will. */
  answers: Record<string, Answer>;
}

export async function startBridgeHost(options: BridgeOptions = {}): Promise<BridgeHost> {
  const bridge = await startBridge(options);
  const host: BridgeHost = { bridge, calls: [], answers: {} };
  setTransport(async (cmd, args) => {
    const record = args as Record<string, unknown>;
    host.calls.push({ cmd, args });
    const answer = host.answers[cmd];
    return answer ? answer(record) : bridge.call(cmd, record);
  });
  return host;
}
