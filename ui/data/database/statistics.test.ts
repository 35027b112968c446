// @vitest-environment node
// The charts' queries on pupils' trees stored through the database object.
import { beforeAll, describe, expect, it } from 'vitest';

import type Database from '../../shell/sql';
import type { SkillResult, SkillsModel } from '../model';
import type { AppDatabase } from './app-database';
import {
  PROGRESS_BY_DOMAIN_BY_MONTH_SQL,
  STUDENT_SKILLS_BY_MONTH_SQL,
  STUDENT_SKILLS_DATA_SQL,
  type DomainMonthCount,
  type DomainPercentage,
  type SkillMonth,
} from './statistics';
import { makeModel, openNewDatabase, usePage } from './test-support';

const page = usePage();
let app: AppDatabase;
let db: Database;

beforeAll(async () => {
  app = await openNewDatabase(page);
  db = app.getConnector();
});

const result = (valid: boolean, obtainingMonth = ''): SkillResult => ({
  comment: '',
  obtainingMonth,
  valid,
  picture: '',
});

/** A classroom on `model` with `pupils` pupils, and the skill identifiers of its tree per domain. */
async function classroom(model: SkillsModel, pupils: number) {
  const id = await app.createClassroom('Stats', 2025, model);
  const students: string[] = [];
  for (let i = 0; i < pupils; ++i) students.push(await app.createStudent(id, `P${i}`));
  const tree = await app.getClassroomSkillsTree(id);
  const skills = tree.map((domain) => domain.skills.flatMap((main) => main.skills.map((skill) => skill.id)));
  return { id, students, tree, skills };
}

const byTitle = <T extends { title: string }>(list: T[]) =>
  [...list].sort((a, b) => (a.title < b.title ? -1 : 1));

describe('STUDENT_SKILLS_DATA_SQL', () => {
  it("gives each domain's share of validated skills, null when none, and no row without skills", async () => {
    // D1: 3 of 4, D2: 1 of 3, D3: 2 of 2, D4: 0 of 5 over two main skills, D5: a main skill without skills.
    const { students, skills } = await classroom(makeModel('M', [[4], [3], [2], [2, 3], [0]]), 2);
    const [pupil, other] = students;
    const validate = (ids: string[]) =>
      Promise.all(ids.map((id) => app.updateStudentSkillOptions(pupil, id, result(true, 'Mars'))));
    await validate([...skills[0].slice(0, 3), skills[1][0], ...skills[2]]);
    await app.updateStudentSkillOptions(pupil, skills[3][0], result(false, 'Mars'));
    // Another pupil's results never count for this one.
    await Promise.all(
      skills.flat().map((id) => app.updateStudentSkillOptions(other, id, result(true, 'Mai'))),
    );

    const rowsOf = await db.select<DomainPercentage[]>(STUDENT_SKILLS_DATA_SQL, [pupil]);
    expect(byTitle(rowsOf)).toEqual([
      { title: 'D1', percentage: 75 },
      { title: 'D2', percentage: 33.33 },
      { title: 'D3', percentage: 100 },
      { title: 'D4', percentage: null },
    ]);
  });
});

describe('STUDENT_SKILLS_BY_MONTH_SQL', () => {
  it('lists validated skills in school-year order, unknown months first', async () => {
    const { students, skills } = await classroom(makeModel('M', [[6]]), 1);
    const [pupil] = students;
    const months = ['Août', 'Janvier', 'Septembre', '', 'Mai', 'Octobre'];
    await Promise.all(
      skills[0].map((id, i) => app.updateStudentSkillOptions(pupil, id, result(i !== 4, months[i]))),
    );
    const listed = await db.select<SkillMonth[]>(STUDENT_SKILLS_BY_MONTH_SQL, [pupil]);
    expect(listed).toEqual([
      { title: 'D1.M1.S4', month: '' },
      { title: 'D1.M1.S3', month: 'Septembre' },
      { title: 'D1.M1.S6', month: 'Octobre' },
      { title: 'D1.M1.S2', month: 'Janvier' },
      { title: 'D1.M1.S1', month: 'Août' },
    ]);
  });
});

describe('PROGRESS_BY_DOMAIN_BY_MONTH_SQL', () => {
  it('counts validations per domain title and month across pupils, with the colour the pupils received', async () => {
    // Two domains of the same title are counted together.
    const model: SkillsModel = {
      title: 'M',
      skills: [
        {
          title: 'Langage',
          color: '#111111',
          icon: 'a',
          skills: [{ title: 'Oral', skills: [{ title: 'Dire' }, { title: 'Lire' }] }],
        },
        {
          title: 'Nombres',
          color: '#222222',
          icon: 'b',
          skills: [{ title: 'Compter', skills: [{ title: 'Un' }] }],
        },
        {
          title: 'Langage',
          color: '#111111',
          icon: 'a',
          skills: [{ title: 'Écrit', skills: [{ title: 'Tracer' }] }],
        },
      ],
    };
    const { tree, students, skills } = await classroom(model, 3);
    const [a, b, c] = students;
    const set = (pupil: string, id: string, valid: boolean, month: string) =>
      app.updateStudentSkillOptions(pupil, id, result(valid, month));
    await Promise.all([
      set(a, skills[0][0], true, 'Octobre'),
      set(b, skills[0][0], true, 'Octobre'),
      set(c, skills[0][1], true, 'Mars'),
      set(a, skills[2][0], true, 'Octobre'),
      set(b, skills[1][0], true, 'Juin'),
      set(c, skills[1][0], false, 'Juin'),
    ]);
    // A later change of the classroom's colour does not reach the pupils' copies the chart reads.
    await app.updateClassroomSkillOptions(tree[1].id, { color: '#999999', icon: 'b' });
    // Pupils of another classroom are not counted.
    const elsewhere = await classroom(model, 1);
    await set(elsewhere.students[0], elsewhere.skills[0][0], true, 'Octobre');

    const counted = await db.select<DomainMonthCount[]>(PROGRESS_BY_DOMAIN_BY_MONTH_SQL, [
      (await app.getStudent(a)).classroom,
    ]);
    const key = (r: DomainMonthCount) => `${r.title}/${r.month}`;
    expect([...counted].sort((x, y) => (key(x) < key(y) ? -1 : 1))).toEqual([
      { title: 'Langage', color: '#111111', month: 'Mars', count: 1 },
      { title: 'Langage', color: '#111111', month: 'Octobre', count: 3 },
      { title: 'Nombres', color: '#222222', month: 'Juin', count: 1 },
    ]);
  });
});
