// @vitest-environment node
// The page's one opening of the database: path first, one load and one version check shared by every caller.
import { existsSync } from 'node:fs';
import { rename, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

import Database from '../../shell/sql';
import { AppError } from '../../app/app-error';
import { AppDatabase } from './app-database';
import { makeV1Database } from './fixtures/v1-database';
import { newFolder, rejection, rows, shownDuring, usePage } from './test-support';

const page = usePage();

describe('AppDatabase.get', () => {
  it('refuses to open before the path is set, and says so', async () => {
    let reason: unknown;
    const shown = await shownDuring(page, async () => {
      reason = await rejection(AppDatabase.get());
    });
    expect(reason).toBeInstanceOf(AppError);
    expect((reason as Error).message).toBe("Le chemin de la base de données n'est pas défini.");
    expect(shown).toEqual(["Le chemin de la base de données n'est pas défini."]);
  });

  it('joins the data folder and data.sqlite', async () => {
    const folder = await newFolder(page);
    expect(await AppDatabase.initPath(folder)).toBe(join(folder, 'data.sqlite'));
    expect(AppDatabase.getDbFilePath()).toBe(join(folder, 'data.sqlite'));
  });

  it('passes a failed load on to every waiting call and tries again at the next call', async () => {
    // A regular file where the data folder should be: the bridge cannot create the database below it.
    const notAFolder = join(page.folder, 'not-a-folder');
    await writeFile(notAFolder, 'x');
    await AppDatabase.initPath(notAFolder);
    const load = vi.spyOn(Database, 'load');
    let reasons: unknown[] = [];
    const shown = await shownDuring(page, async () => {
      reasons = await Promise.all([rejection(AppDatabase.get()), rejection(AppDatabase.get())]);
    });
    expect(load).toHaveBeenCalledTimes(1);
    expect(typeof reasons[0]).toBe('string');
    expect(reasons[0]).toMatch(/^error returned from database: \(code: \d+\) /);
    expect(reasons[1]).toBe(reasons[0]);
    expect(shown).toEqual([]);
    await rejection(AppDatabase.get());
    expect(load).toHaveBeenCalledTimes(2);
    load.mockRestore();
  });

  it('opens once for concurrent callers, who all see the version check done', async () => {
    const folder = await newFolder(page);
    const file = await AppDatabase.initPath(folder);
    await makeV1Database(file);
    const load = vi.spyOn(Database, 'load');
    const select = vi.spyOn(Database.prototype, 'select');

    const versions = await Promise.all(
      [1, 2, 3].map(async () => {
        const db = await AppDatabase.get();
        // Read at once on resolution: a caller served before the migration ended would see "1".
        return { db, version: await AppDatabase.getVersion(db) };
      }),
    );
    expect(load).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledWith(`sqlite:${file}`);
    const versionReads = select.mock.calls.filter(([query]) => query.includes("id = 'version'"));
    expect(versionReads).toHaveLength(1 + versions.length);
    expect(versions.map((v) => v.version)).toEqual([2, 2, 2]);
    expect(versions[1].db).toBe(versions[0].db);
    expect(versions[2].db).toBe(versions[0].db);

    // Later calls get the same object without touching the bridge.
    expect(await AppDatabase.get()).toBe(versions[0].db);
    expect(load).toHaveBeenCalledTimes(1);
    const db = versions[0].db.getConnector();
    expect(await rows(db, 'SELECT COUNT(*) AS n FROM student_skill')).toEqual([{ n: 12 }]);
    load.mockRestore();
    select.mockRestore();
  });
});

describe('AppDatabase.close', () => {
  it('leaves the data in the file alone, and the next get() opens it again', async () => {
    await AppDatabase.close();
    const folder = await newFolder(page);
    const file = await AppDatabase.initPath(folder);
    const first = await AppDatabase.get();
    await first.createSchema();
    const id = await first.createClassroom('Les Lilas', 2026, { title: 'vide', skills: [] });
    expect(existsSync(`${file}-wal`)).toBe(true);

    await AppDatabase.close();
    expect(existsSync(`${file}-wal`)).toBe(false);
    expect(existsSync(`${file}-shm`)).toBe(false);
    // The bridge no longer knows the old handle.
    expect(await rejection(first.getClassrooms())).toMatch(/not loaded/);

    // Closed, the file can be moved and back, as a move of the data folder does.
    await rename(file, `${file}.moved`);
    await rename(`${file}.moved`, file);
    const again = await AppDatabase.get();
    expect(again).not.toBe(first);
    expect((await again.getClassrooms()).map((c) => c.id)).toEqual([id]);
  });

  it('waits for an opening under way, and does nothing when nothing is open', async () => {
    await AppDatabase.close();
    await AppDatabase.close();
    const folder = await newFolder(page);
    const file = await AppDatabase.initPath(folder);
    const opening = AppDatabase.get();
    await AppDatabase.close();
    await opening;
    expect(existsSync(`${file}-wal`)).toBe(false);
    expect(await AppDatabase.get()).not.toBe(await opening);
  });
});
