// The card built out of sight before the first click, against a real data.sqlite through the bridge: it
// gets as far as the result, shows nothing and writes nothing, whatever the stored result holds.
import { beforeAll, describe, expect, test } from 'vitest';
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { Quasar } from 'quasar';

import { makeModel, openNewDatabase, usePage } from '../../data/database/test-support';
import type { AppDatabase } from '../../data/database/app-database';
import type { StudentDomainNode } from '../../data/model';
import { firstSkillId, warmSkillCard } from './skill-card-warm-up';

const page = usePage();
let database: AppDatabase;
let pupil: string;
let skills: string[];

beforeAll(async () => {
  database = await openNewDatabase(page);
  const classroom = await database.createClassroom('MS', 2025, makeModel('MS', [[3]]));
  pupil = await database.createStudent(classroom, 'Alice');
  const tree = await database.getStudentSkillsTree(pupil);
  skills = tree[0].skills[0].skills.map((s) => s.id);
});

const appContext = () => createApp({}).use(Quasar).use(createPinia())._context;

const stored = async () =>
  database
    .getConnector()
    .select<{ id: string; data: string | null }[]>(
      'SELECT id, data FROM student_skill WHERE student = $1 ORDER BY id',
      [pupil],
    );

describe('skill card warm-up', () => {
  test.each([
    { name: 'the default result', data: null },
    { name: 'a result not validated, without a month', data: { valid: false, obtainingMonth: '' } },
    {
      name: 'a validated result with a comment, a month and a picture',
      data: { valid: true, obtainingMonth: 'Mars', comment: 'Bien', picture: 'pictures/absent.png' },
    },
  ])('$name: the card reaches its result, shows and writes nothing', async ({ data }) => {
    if (data !== null)
      await database
        .getConnector()
        .execute('UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3', [
          JSON.stringify({ skillId: skills[1], comment: '', picture: '', ...data }),
          pupil,
          skills[1],
        ]);
    const before = await stored();
    const added: Node[] = [];
    const observer = new MutationObserver((records) => records.forEach((r) => added.push(...r.addedNodes)));
    observer.observe(document, { childList: true, subtree: true });
    expect(await warmSkillCard(appContext(), pupil, skills[1])).toBe(true);
    observer.disconnect();
    // Nothing of the card ever reached the page, not even for a moment.
    expect(added).toEqual([]);
    // Writes are queued without waiting: any the card made would have landed by a later round trip.
    await stored();
    expect(await stored()).toEqual(before);
    expect(page.shown).toEqual([]);
  });

  test('a skill that is not there: the card never shows, the warm-up gives up without a word', async () => {
    expect(await warmSkillCard(appContext(), pupil, '00000000-0000-4000-8000-00000000dead', 300)).toBe(false);
    expect(document.querySelector('.q-card')).toBeNull();
  });
});

describe('first skill of a tree', () => {
  const domain = (...mains: string[][]) =>
    ({ skills: mains.map((ids) => ({ skills: ids.map((id) => ({ id })) })) }) as unknown as StudentDomainNode;
  test.each([
    { name: 'no domain', tree: [], first: undefined },
    { name: 'domains without main skills', tree: [domain(), domain()], first: undefined },
    { name: 'main skills without skills', tree: [domain([], [])], first: undefined },
    { name: 'the first main skill with skills', tree: [domain([], ['a', 'b']), domain(['c'])], first: 'a' },
    { name: 'in a later domain', tree: [domain([]), domain(['c'])], first: 'c' },
  ])('$name', ({ tree, first }) => {
    expect(firstSkillId(tree)).toBe(first);
  });
});
