// For the database tests only: one real kerbelle-bridge per test file (a page's life), a data folder of its
// own, and a record of what the page was shown through "notify-error".
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, expect } from 'vitest';

import { emit, listen } from '../../shell/event';
import type Database from '../../shell/sql';
import type { SkillsModel } from '../model';
import { AppDatabase } from './app-database';
import { startBridge, type Bridge } from '../../shell/testing/bridge';

export interface TestPage {
  bridge: Bridge;
  /** A fresh, empty data folder. */
  folder: string;
  /** Every "notify-error" payload shown so far, in order. */
  shown: string[];
}

let folders = 0;

/** Starts the bridge before the file's tests and checks that it ends cleanly after them. */
export function usePage(): TestPage {
  const page = { shown: [] as string[] } as TestPage;
  beforeAll(async () => {
    page.bridge = await startBridge();
    page.folder = join(page.bridge.dirs.home, 'data');
    await mkdir(page.folder);
    await listen<string>('notify-error', (event) => void page.shown.push(event.payload));
  });
  afterAll(async () => {
    expect(await page.bridge.stop()).toBe(0);
  });
  return page;
}

/** Another empty data folder of the page's home. */
export async function newFolder(page: TestPage): Promise<string> {
  const folder = join(page.bridge.dirs.home, `data-${++folders}`);
  await mkdir(folder);
  return folder;
}

/** Waits until every message emitted so far has come back: the host hands events back in emit order. */
async function settleShown(page: TestPage): Promise<number> {
  const marker = `marker ${Math.random()}`;
  await emit('notify-error', marker);
  await expect.poll(() => page.shown.includes(marker)).toBe(true);
  return page.shown.indexOf(marker);
}

/** The messages shown while `action` ran (its failure is ignored: callers look at it themselves). */
export async function shownDuring(page: TestPage, action: () => Promise<unknown>): Promise<string[]> {
  const before = (await settleShown(page)) + 1;
  await action().catch(() => undefined);
  const after = await settleShown(page);
  return page.shown.slice(before, after);
}

/** The value a promise rejects with; fails the test when it resolves. */
export function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    (value) => {
      throw new Error(`resolved with ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason,
  );
}

/** The rejection's message: the bridge's plain text, or an error's message. */
export async function failure(promise: Promise<unknown>): Promise<string> {
  const reason = await rejection(promise);
  return reason instanceof Error ? reason.message : String(reason);
}

/** Rows of a raw select, for looking at the file itself. */
export function rows<T = Record<string, unknown>>(
  db: Database,
  sql: string,
  values: unknown[] = [],
): Promise<T[]> {
  return db.select<T[]>(sql, values);
}

/**
 * A model of domains "D1"…, main skills "D1.M1"… and skills "D1.M1.S1"…: `shape[d][m]` is the number of skills
 * of main skill m of domain d.
 */
export function makeModel(title: string, shape: number[][]): SkillsModel {
  return {
    title,
    skills: shape.map((mains, d) => ({
      title: `D${d + 1}`,
      color: `#00000${d}`,
      icon: `fa-solid fa-${d}`,
      skills: mains.map((count, m) => ({
        title: `D${d + 1}.M${m + 1}`,
        skills: Array.from({ length: count }, (_, s) => ({ title: `D${d + 1}.M${m + 1}.S${s + 1}` })),
      })),
    })),
  };
}

/** The titles of a tree, nested as the tree is. */
export function titles(nodes: readonly { title: string; skills?: readonly unknown[] }[]): unknown[] {
  return nodes.map((node) =>
    node.skills ? [node.title, titles(node.skills as { title: string }[])] : node.title,
  );
}

/** What the start-up does for a missing file: set the path, open, write the schema. */
export async function openNewDatabase(page: TestPage): Promise<AppDatabase> {
  await AppDatabase.initPath(page.folder);
  const app = await AppDatabase.get();
  await app.createSchema();
  return app;
}
