// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { locationFromStack } from './location';

describe('locationFromStack', () => {
  it.each([
    [
      'a named V8 frame',
      'Error\n    at log (kerbelle://localhost/assets/index.js:10:5)\n    at error (kerbelle://localhost/assets/index.js:14:10)\n    at new AppError (kerbelle://localhost/assets/index.js:101:7)\n    at load (kerbelle://localhost/assets/index.js:300:2)',
      'new AppError@kerbelle://localhost/assets/index.js:101:7',
    ],
    [
      'an anonymous V8 frame',
      'Error\n    at log (a.js:1:1)\n    at error (a.js:2:1)\n    at kerbelle://localhost/assets/index.js:7:3',
      '<anonymous>@kerbelle://localhost/assets/index.js:7:3',
    ],
    ['a V8 stack too short', 'Error\n    at log (a.js:1:1)\n    at error (a.js:2:1)', undefined],
    [
      'a V8 frame of another form',
      'Error\n    at log (a.js:1:1)\n    at error (a.js:2:1)\n    at native',
      undefined,
    ],
    [
      'a JavaScriptCore stack',
      'log@kerbelle://localhost/assets/index.js:10:5\nerror@kerbelle://localhost/assets/index.js:14:10\nAppError@kerbelle://localhost/assets/index.js:101:7\nload@kerbelle://localhost/assets/index.js:300:2',
      'AppError@kerbelle://localhost/assets/index.js:101:7',
    ],
    [
      'a JavaScriptCore stack with unnamed and native frames',
      'log@a.js:1:1\n@a.js:5:5\nforEach@[native code]\nerror@a.js:2:1\nAppError@a.js:3:1\nglobal code@a.js:9:1',
      'AppError@a.js:3:1',
    ],
    ['a JavaScriptCore stack too short', 'log@a.js:1:1\nerror@a.js:2:1', undefined],
    ['no stack', undefined, undefined],
  ])('reads %s', (_, stack, location) => {
    expect(locationFromStack(stack)).toBe(location);
  });

  it('finds the caller of error() in this engine', async () => {
    const { setTransport } = await import('./core');
    const { error } = await import('./log');
    const sent: unknown[] = [];
    setTransport(async (_cmd, args) => void sent.push(args));
    function reportFailure() {
      return error('Impossible de lire');
    }
    await reportFailure();
    setTransport(null);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ level: 5, message: 'Impossible de lire' });
    expect((sent[0] as { location: string }).location).toMatch(
      /^reportFailure@.*location\.test\.ts:\d+:\d+$/,
    );
  });
});
