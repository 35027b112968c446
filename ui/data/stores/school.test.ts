// @vitest-environment node
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { makeModel } from '../database/test-support';
import { openShell, type OpenShell } from './shell-fixture';

const EMPTY_MODEL = { title: 'vide', skills: [] };

let home: string;
let shell: OpenShell;

beforeEach(async () => {
  home = mkdtempSync(join(tmpdir(), 'kerbelle-school-'));
  shell = await openShell(home);
});

afterEach(async () => {
  await shell.bridge.stop();
  rmSync(home, { recursive: true, force: true });
});

async function withClassrooms() {
  await shell.useSettingsStore().loadConfig();
  const db = await shell.AppDatabase.get();
  const ms = await db.createClassroom('MS', 2025, EMPTY_MODEL);
  const old = await db.createClassroom('Ancienne', 2023, EMPTY_MODEL);
  await db.setClassroomArchiveState(old, true);
  const gs = await db.createClassroom('GS', 2025, EMPTY_MODEL);
  const zoe = await db.createStudent(ms, 'Zoé');
  const adam = await db.createStudent(ms, 'Adam');
  return { db, ms, gs, zoe, adam };
}

describe('school store', () => {
  it('starts with nothing current and empty lists', () => {
    const store = shell.useSchoolStore();
    expect(store.$state).toEqual({
      currentClassroom: undefined,
      currentStudent: undefined,
      classrooms: [],
      students: [],
    });
  });

  it('lists the classrooms that are not archived, in their order of creation', async () => {
    const { ms, gs } = await withClassrooms();
    const store = shell.useSchoolStore();
    await store.updateClassrooms();
    expect(store.classrooms.map((c) => [c.id, c.name, c.archived])).toEqual([
      [ms, 'MS', 0],
      [gs, 'GS', 0],
    ]);
  });

  it('keeps only the answer to the latest request when the classroom changes quickly', async () => {
    const { db, gs } = await withClassrooms();
    // A large classroom (80 pupils, 40 skills each) answers later than a small one.
    const large = await db.createClassroom(
      'Grande',
      2025,
      makeModel('Grande', [
        [10, 10],
        [10, 10],
      ]),
    );
    for (let i = 0; i < 80; ++i) await db.createStudent(large, `Élève ${i}`);
    const few = await db.createStudent(gs, 'Lou');
    const store = shell.useSchoolStore();
    for (let round = 0; round < 10; ++round) {
      const toLarge = store.changeClassroom(large);
      const toSmall = store.changeClassroom(gs);
      await Promise.all([toLarge, toSmall]);
      expect(store.currentClassroom).toBe(gs);
      expect(store.students.map((s) => s.id)).toEqual([few]);
    }
  }, 60_000);

  it('loads the pupils of a classroom it makes current, keeping the current pupil', async () => {
    const { ms, gs, zoe, adam } = await withClassrooms();
    const store = shell.useSchoolStore();
    await store.changeClassroom(ms);
    expect(store.currentClassroom).toBe(ms);
    expect(store.students).toEqual([
      { id: adam, name: 'Adam', valid: 0 },
      { id: zoe, name: 'Zoé', valid: 0 },
    ]);
    store.changeStudent(zoe);
    expect(store.currentStudent).toBe(zoe);
    store.changeStudent('not-a-pupil-here');
    expect(store.currentStudent).toBe(zoe);

    await store.changeClassroom(gs);
    expect(store.students).toEqual([]);
    expect(store.currentStudent).toBe(zoe);
    store.changeStudent(adam);
    expect(store.currentStudent).toBe(zoe);
  });

  it('keeps its lists while no classroom is current', async () => {
    await withClassrooms();
    const store = shell.useSchoolStore();
    const kept = [{ id: 'x', name: 'X', valid: 3 }];
    store.setStudents(kept);
    await store.updateStudents();
    expect(store.students).toEqual(kept);
    await store.changeClassroom(undefined);
    expect(store.currentClassroom).toBeUndefined();
    expect(store.students).toEqual(kept);
  });

  it('rejects and keeps its lists when the database cannot be reached', async () => {
    const store = shell.useSchoolStore();
    const kept = [{ id: 'c', name: 'C', startYear: 2024, archived: 0 }];
    store.setClassrooms(kept);
    await expect(store.updateClassrooms()).rejects.toThrow(
      "Le chemin de la base de données n'est pas défini.",
    );
    await expect(store.changeClassroom('c')).rejects.toThrow(
      "Le chemin de la base de données n'est pas défini.",
    );
    expect(store.currentClassroom).toBe('c');
    expect(store.classrooms).toEqual(kept);
  });
});
