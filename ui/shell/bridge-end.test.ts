// @vitest-environment node
// What the display-less bridge leaves once its input ends: the database closed whole, its write-ahead log
// folded into data.sqlite, so that the one file, copied alone, holds every write it answered.
import { execFileSync } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { startBridge } from './testing/bridge';

const ROUNDS = 30;
const WRITES = 40;

/** The rows of a copy of data.sqlite alone; none when the copy lacks even the table. */
function readAlone(copy: string): number[] {
  try {
    const rows = execFileSync('sqlite3', [copy, 'SELECT n FROM item ORDER BY n'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    return rows.trim() === '' ? [] : rows.trim().split('\n').map(Number);
  } catch {
    return [];
  }
}

describe('the bridge whose input ends just after many writes sent at once', () => {
  it(`leaves no -wal or -shm, and data.sqlite alone holds every answered write, ${ROUNDS} rounds`, async () => {
    const root = await mkdtemp(join(tmpdir(), 'kerbelle-bridge-end-'));
    const leftLog: number[] = [];
    const lost: number[] = [];
    try {
      for (let round = 0; round < ROUNDS; round++) {
        // A home of the test's own, which the bridge's end leaves in place to be looked at.
        const home = join(root, String(round));
        await mkdir(home);
        const bridge = await startBridge({ home });
        const file = join(bridge.dirs.appConfig, 'data.sqlite');
        const db = `sqlite:${file}`;
        await bridge.call('plugin:sql|load', { db });
        await bridge.call('plugin:sql|execute', { db, query: 'CREATE TABLE item (n INTEGER)', values: [] });
        // Sent at once, the writes open as many connections as the pool may. The input ends while they run
        // (every other round), or once they are answered and the connections wait, idle.
        const writes = Array.from({ length: WRITES }, (_, n) =>
          bridge.call('plugin:sql|execute', { db, query: 'INSERT INTO item VALUES ($1)', values: [n] }),
        );
        const inFlight = round % 2 === 0;
        if (!inFlight) await Promise.allSettled(writes);
        expect(await bridge.stop()).toBe(0);
        const answered = await Promise.allSettled(writes);
        const acknowledged = answered.flatMap((a, n) => (a.status === 'fulfilled' ? [n] : []));
        // Requests sent before the end are the teacher's last changes: each one is made and answered.
        expect(acknowledged, `round ${round}`).toHaveLength(WRITES);
        if (existsSync(`${file}-wal`) || existsSync(`${file}-shm`)) leftLog.push(round);
        const copy = join(root, `${round}.sqlite`);
        await copyFile(file, copy);
        if (JSON.stringify(readAlone(copy)) !== JSON.stringify(acknowledged)) lost.push(round);
        await rm(home, { recursive: true, force: true });
      }
      expect(leftLog, `rounds (of ${ROUNDS}) that left data.sqlite-wal or -shm`).toEqual([]);
      expect(lost, `rounds (of ${ROUNDS}) whose data.sqlite alone lacked answered writes`).toEqual([]);
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  });
});
