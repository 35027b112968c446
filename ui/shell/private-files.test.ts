// @vitest-environment node
// What the display-less bridge makes is this account's alone, whatever umask it is started with: it starts as
// the program does.
import { lstat } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { startBridge } from './testing/bridge';

const modeOf = async (file: string) => ((await lstat(file)).mode & 0o7777).toString(8).padStart(4, '0');

describe('the bridge under a wide umask', () => {
  for (const umask of ['022', '002']) {
    it(`makes its folders 0700 and its files 0600 under umask ${umask}`, async () => {
      // The umask is set by a shell that then becomes the bridge.
      const bridge = await startBridge({ through: ['sh', '-c', `umask ${umask} && exec "$0"`] });
      try {
        const { appConfig, appLog } = bridge.dirs;
        const pictures = join(appConfig, 'pictures');
        const database = join(appConfig, 'data.sqlite');
        await bridge.call('plugin:fs|mkdir', { path: pictures, recursive: true });
        for (const [command, name] of [
          ['plugin:fs|replace_text_file', 'settings.json'],
          ['plugin:fs|write_text_file', 'config.json'],
        ])
          await bridge.call(command, { path: join(appConfig, name), contents: '{}' });
        const db = `sqlite:${database}`;
        await bridge.call('plugin:sql|load', { db });
        await bridge.call('plugin:sql|execute', { db, query: 'CREATE TABLE t (x)', values: [] });
        const modes: Record<string, string> = {};
        for (const made of [appConfig, pictures, appLog]) modes[made] = await modeOf(made);
        const files = [
          ...['settings.json', 'config.json', 'data.sqlite', 'data.sqlite-wal', 'data.sqlite-shm'].map(
            (name) => join(appConfig, name),
          ),
          join(appLog, 'Kerbelle.log'),
        ];
        for (const file of files) modes[file] = await modeOf(file);
        expect(modes).toEqual(
          Object.fromEntries(
            Object.keys(modes).map((made) => [made, files.includes(made) ? '0600' : '0700']),
          ),
        );
      } finally {
        expect(await bridge.stop()).toBe(0);
      }
    });
  }
});
