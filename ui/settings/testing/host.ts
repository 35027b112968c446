// For the dialogs' tests only: a host whose commands a test answers itself (no database is behind it).
import { createHash } from 'node:crypto';
import { setTransport, type InvokeArgs } from '../../shell/core';

/** What the host's hash command replies, computed here from the same UTF-8 bytes. */
export function sha256(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('hex').toUpperCase();
}

export interface Call {
  cmd: string;
  args: InvokeArgs;
}

export type Answer = (args: Record<string, unknown>) => unknown;

/** Answers the commands named in `answers`; any other command is refused as the host refuses it. */
export function fakeHost(answers: Record<string, Answer>): Call[] {
  const calls: Call[] = [];
  setTransport(async (cmd, args) => {
    calls.push({ cmd, args });
    const answer = answers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer(args as Record<string, unknown>);
  });
  return calls;
}
