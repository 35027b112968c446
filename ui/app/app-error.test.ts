import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type InvokeArgs } from '../shell/core';
import { AppError } from './app-error';

type Call = { cmd: string; args: InvokeArgs };

function recordCalls(reply: () => Promise<unknown> = async () => null): Call[] {
  const calls: Call[] = [];
  setTransport((cmd, args) => {
    calls.push({ cmd, args });
    return reply();
  });
  return calls;
}

function effects(message: string) {
  return [
    {
      cmd: 'plugin:log|log',
      // Every record from the front end is located at this constructor, whoever creates the error.
      args: { level: 5, message, location: expect.stringMatching(/^new AppError@.*app-error\.ts:\d+:\d+$/) },
    },
    { cmd: 'plugin:event|emit', args: { event: 'notify-error', payload: message } },
  ];
}

afterEach(() => setTransport(null));

describe('AppError', () => {
  it('logs at level Error, then announces the message to every window', () => {
    const calls = recordCalls();
    const error = new AppError('Base données non initialisée');
    expect(calls).toEqual(effects('Base données non initialisée'));
    expect(error).toBeInstanceOf(Error);
    expect(error).toBeInstanceOf(AppError);
    expect(error.message).toBe('Base données non initialisée');
    expect(error.name).toBe('Error');
    expect(String(error)).toBe('Error: Base données non initialisée');
  });

  it.each([
    { kind: 'an error', given: () => new Error('Fichier introuvable'), message: 'Fichier introuvable' },
    { kind: 'an AppError', given: () => new AppError('Déjà signalé'), message: 'Déjà signalé' },
    { kind: 'a number', given: () => 404, message: '404' },
  ])('takes the message of $kind', ({ given, message }) => {
    const calls = recordCalls();
    const cause = given();
    calls.length = 0;
    const error = new AppError(cause);
    expect(error.message).toBe(message);
    expect(calls).toEqual(effects(message));
  });

  it('keeps the location of the constructor whichever function creates it', () => {
    const calls = recordCalls();
    const fail = () => new AppError('a');
    function elsewhere() {
      return new AppError('b');
    }
    fail();
    elsewhere();
    const locations = calls
      .filter((call) => call.cmd === 'plugin:log|log')
      .map((call) => (call.args as { location: string }).location);
    expect(locations).toHaveLength(2);
    expect(locations[0]).toBe(locations[1]);
  });

  it('returns at once without waiting for the shell', () => {
    const calls = recordCalls(() => new Promise(() => {}));
    const error = new AppError('Impossible');
    expect(error.message).toBe('Impossible');
    expect(calls.map((call) => call.cmd)).toEqual(['plugin:log|log', 'plugin:event|emit']);
  });

  it('carries the stack of the place that created it', () => {
    recordCalls();
    function createsTheError() {
      return new AppError('x');
    }
    expect(createsTheError().stack).toContain('createsTheError');
  });
});
