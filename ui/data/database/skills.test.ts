// @vitest-environment node
// Skill trees of a classroom and of its pupils through the real bridge.
import { beforeAll, describe, expect, it } from 'vitest';

import type Database from '../../shell/sql';
import { DEFAULT_SKILL_RESULT, type SkillResult, type StudentDomainNode } from '../model';
import type { AppDatabase } from './app-database';
import { failure, makeModel, openNewDatabase, rows, shownDuring, titles, usePage } from './test-support';

const page = usePage();
let app: AppDatabase;
let db: Database;

beforeAll(async () => {
  app = await openNewDatabase(page);
  db = app.getConnector();
});

const RESULT: SkillResult = {
  skillId: 'x',
  comment: 'Bravo',
  obtainingMonth: 'Mai',
  valid: true,
  picture: '',
};

/** A classroom of `pupils` pupils on the tree D1 [M1: 4 skills, M2: 1 skill], D2 [M1: 2 skills]. */
async function classroomWith(pupils: number) {
  const id = await app.createClassroom('Classe', 2025, makeModel('M', [[4, 1], [2]]));
  const students = [];
  for (let i = 0; i < pupils; ++i) students.push(await app.createStudent(id, `Élève ${i}`));
  const tree = await app.getClassroomSkillsTree(id);
  return { id, students, tree };
}

const countRows = async (table: string, where: string, values: unknown[]) =>
  (await rows<{ n: number }>(db, `SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, values))[0].n;
const pupilRows = (student: string) =>
  rows(db, 'SELECT * FROM student_skill WHERE student = $1 ORDER BY position', [student]);
const mainOf = (tree: StudentDomainNode[], d: number, m: number) => tree[d].skills[m];

describe('adding nodes', () => {
  it('adds to the classroom and every pupil with one identifier, last among its siblings', async () => {
    const { id, students, tree } = await classroomWith(25);
    const main = tree[0].skills[0];
    const withResult = await app.addSkillToClassroomAndStudents(main.id, 'Avec', RESULT);
    const without = await app.addSkillToClassroomAndStudents(main.id, 'Sans');
    const newMain = await app.addSkillToClassroomAndStudents(tree[1].id, 'Nouvelle');

    for (const node of [withResult, without, newMain]) {
      expect(await countRows('classroom_skill', 'id = $1 AND classroom = $2', [node, id])).toBe(1);
      expect(await countRows('student_skill', 'id = $1', [node])).toBe(25);
    }
    expect((await app.getClassroomSkillsTree(id))[0].skills[0].skills.map((s) => s.title).slice(-2)).toEqual([
      'Avec',
      'Sans',
    ]);
    for (const student of students) {
      const pupilTree = await app.getStudentSkillsTree(student);
      const skills = mainOf(pupilTree, 0, 0).skills;
      expect(skills.map((s) => s.id).slice(-2)).toEqual([withResult, without]);
      expect(skills.at(-2)).toEqual({ id: withResult, title: 'Avec', depth: 2, ...RESULT });
      expect(skills.at(-1)).toEqual({ id: without, title: 'Sans', depth: 2, ...DEFAULT_SKILL_RESULT });
      expect(pupilTree[1].skills.at(-1)).toEqual({ id: newMain, title: 'Nouvelle', depth: 1, skills: [] });
    }
    const mainData = await rows(db, 'SELECT DISTINCT data FROM student_skill WHERE id = $1', [newMain]);
    expect(mainData).toEqual([{ data: null }]);
  });

  it('adds to one pupil only, with an identifier no classroom node has', async () => {
    const { id, students, tree } = await classroomWith(2);
    const [alone, other] = students;
    const classroomBefore = await rows(db, 'SELECT * FROM classroom_skill WHERE classroom = $1', [id]);
    const otherBefore = await pupilRows(other);

    const node = await app.addSkillToStudent(alone, tree[0].skills[1].id, 'Perso');
    expect(await countRows('classroom_skill', 'id = $1', [node])).toBe(0);
    expect(mainOf(await app.getStudentSkillsTree(alone), 0, 1).skills.at(-1)).toEqual({
      id: node,
      title: 'Perso',
      depth: 2,
      ...DEFAULT_SKILL_RESULT,
    });
    expect(await rows(db, 'SELECT * FROM classroom_skill WHERE classroom = $1', [id])).toEqual(
      classroomBefore,
    );
    expect(await pupilRows(other)).toEqual(otherBefore);
    // A given null result is stored as null, and reads as the default.
    const nullData = await app.addSkillToStudent(alone, tree[0].skills[1].id, 'Nul', undefined, null);
    expect(await rows(db, 'SELECT data FROM student_skill WHERE id = $1', [nullData])).toEqual([
      { data: null },
    ]);
  });

  it('refuses to go below a skill, storing nothing', async () => {
    const { students, tree } = await classroomWith(1);
    const skill = tree[0].skills[0].skills[0].id;
    const before = await countRows('student_skill', '1', []);
    const shown = await shownDuring(page, async () => {
      expect(await failure(app.addSkillToClassroom(skill, 'Trop'))).toBe(
        'Impossible de créer des compétences de profondeur 4',
      );
      expect(await failure(app.addSkillToStudent(students[0], skill, 'Trop'))).toBe(
        'Impossible de créer des compétences de profondeur 4',
      );
    });
    expect(shown).toEqual([
      'Impossible de créer des compétences de profondeur 4',
      'Impossible de créer des compétences de profondeur 4',
    ]);
    expect(await countRows('classroom_skill', 'parent = $1', [skill])).toBe(0);
    expect(await countRows('student_skill', '1', [])).toBe(before);
  });

  it('names the missing parent', async () => {
    const { students } = await classroomWith(1);
    expect(await failure(app.addSkillToClassroom('absent', 'x'))).toBe(
      'Impossible de trouver la compétence absent',
    );
    const shown = await shownDuring(page, () => app.addSkillToStudent(students[0], 'absent', 'x'));
    expect(shown).toEqual(['Not found', `Le skill parent absent n'existe pas dans l'élève ${students[0]}`]);
    expect(await failure(app.getClassroomIdFromSkillId('absent'))).toBe(
      "Aucune classe possédant le skill absent n'a été trouvé.",
    );
  });
});

describe('deleting nodes', () => {
  it('removes a main skill and its skills from the classroom and every pupil, and nothing else', async () => {
    const { id, students, tree } = await classroomWith(3);
    const main = tree[0].skills[0];
    const before = await countRows(
      'student_skill',
      'student IN (SELECT id FROM student WHERE classroom = $1)',
      [id],
    );
    expect(await app.deleteSkillToClassroomAndStudents(main.id)).toBe(main.id);
    const gone = [main.id, ...main.skills.map((s) => s.id)];
    expect(gone).toHaveLength(5);
    for (const node of gone) {
      expect(await countRows('classroom_skill', 'id = $1', [node])).toBe(0);
      expect(await countRows('student_skill', 'id = $1', [node])).toBe(0);
    }
    expect(await countRows('classroom_skill', 'classroom = $1', [id])).toBe(12 - 5);
    expect(
      await countRows('student_skill', 'student IN (SELECT id FROM student WHERE classroom = $1)', [id]),
    ).toBe(before - 5 * students.length);
    expect(titles(await app.getStudentSkillsTree(students[0]))).toEqual([
      ['D1', [['D1.M2', ['D1.M2.S1']]]],
      ['D2', [['D2.M1', ['D2.M1.S1', 'D2.M1.S2']]]],
    ]);
  });

  it('removes a whole domain from one pupil only', async () => {
    const { students, tree } = await classroomWith(2);
    const [one, other] = students;
    const otherBefore = await pupilRows(other);
    expect(await app.deleteSkillFromStudent(one, tree[0].id)).toBe(true);
    expect(titles(await app.getStudentSkillsTree(one))).toEqual([
      ['D2', [['D2.M1', ['D2.M1.S1', 'D2.M1.S2']]]],
    ]);
    expect(await pupilRows(other)).toEqual(otherBefore);
  });

  it('answers false for a node that is not there, after showing why', async () => {
    const { students } = await classroomWith(1);
    const shown = await shownDuring(page, async () => {
      expect(await app.deleteClassroomSkill('absent')).toBe(false);
      expect(await app.deleteSkillFromStudent(students[0], 'absent')).toBe(false);
      expect(await failure(app.deleteSkillToClassroomAndStudents('absent'))).toBe(
        "La classe appartenant à la compétence absent n'a pas été trouvée.",
      );
    });
    expect(shown).toEqual([
      "Impossibl d'obtenir la compétence absent",
      'Not found',
      "La classe appartenant à la compétence absent n'a pas été trouvée.",
    ]);
  });
});

describe('changing nodes', () => {
  it('renames a node in the classroom and in every pupil', async () => {
    const { id, students, tree } = await classroomWith(2);
    const skill = tree[1].skills[0].skills[1];
    expect(await app.updateClassroomAndStudentsSkillTitle(skill.id, 'Renommée')).toBe(true);
    expect((await app.getClassroomSkillsTree(id))[1].skills[0].skills[1].title).toBe('Renommée');
    for (const student of students) {
      expect(mainOf(await app.getStudentSkillsTree(student), 1, 0).skills[1].title).toBe('Renommée');
    }
    expect(await failure(app.updateClassroomAndStudentsSkillTitle('absent', 'x'))).toBe(
      'Problème de mise à jour du titre de la compétence absent',
    );
  });

  it('keeps the last of two quick renames in the classroom and in every pupil', async () => {
    const { id, students, tree } = await classroomWith(30);
    const skill = tree[0].skills[0].skills[2];
    for (let round = 0; round < 5; ++round) {
      const first = app.updateClassroomAndStudentsSkillTitle(skill.id, `Première ${round}`);
      const second = app.updateClassroomAndStudentsSkillTitle(skill.id, `Seconde ${round}`);
      expect(await Promise.all([first, second])).toEqual([true, true]);
      expect((await app.getClassroomSkillsTree(id))[0].skills[0].skills[2].title).toBe(`Seconde ${round}`);
      const copies = await rows<{ title: string }>(db, 'SELECT title FROM student_skill WHERE id = $1', [
        skill.id,
      ]);
      expect(copies.map((c) => c.title)).toEqual(students.map(() => `Seconde ${round}`));
    }
  });

  it("changes a domain's look for the classroom only", async () => {
    const { id, students, tree } = await classroomWith(1);
    expect(
      await app.updateClassroomSkillOptions(tree[0].id, { icon: 'fa-solid fa-star', color: '#123456' }),
    ).toBe(true);
    expect((await app.getClassroomSkillsTree(id))[0]).toMatchObject({
      color: '#123456',
      icon: 'fa-solid fa-star',
    });
    expect((await app.getStudentSkillsTree(students[0]))[0]).toMatchObject({
      color: '#000000',
      icon: 'fa-solid fa-0',
    });
    expect(await app.updateClassroomSkillOptions(tree[0].id, null)).toBe(true);
    expect((await app.getClassroomSkillsTree(id))[0]).toMatchObject({ color: '', icon: '' });
    expect(await app.updateClassroomSkillOptions('absent', null)).toBe(false);
  });

  it("stores a pupil's result whole, as compact JSON, and null as the default", async () => {
    const { students, tree } = await classroomWith(1);
    const [student] = students;
    const skill = tree[0].skills[0].skills[0].id;
    expect(await app.updateStudentSkillOptions(student, skill, RESULT)).toBe(true);
    expect(await app.getStudentSkill(student, skill)).toEqual({
      id: skill,
      title: 'D1.M1.S1',
      depth: 2,
      ...RESULT,
    });
    const [{ data }] = await rows<{ data: string }>(db, 'SELECT data FROM student_skill WHERE id = $1', [
      skill,
    ]);
    expect(data).toBe(JSON.stringify(RESULT));
    expect(data).toContain('"valid":true');

    expect(await app.updateStudentSkillOptions(student, skill, null)).toBe(true);
    expect(await app.getStudentSkill(student, skill)).toEqual({
      id: skill,
      title: 'D1.M1.S1',
      depth: 2,
      ...DEFAULT_SKILL_RESULT,
    });
    expect(await app.updateStudentSkillOptions(student, 'absent', RESULT)).toBe(false);
    expect(await app.updateStudentSkillTitle(student, skill, 'Seul')).toBe(true);
    expect((await app.getStudentSkill(student, skill)).title).toBe('Seul');
  });
});

describe('reading trees and models', () => {
  it('fails for a classroom or a pupil without rows, naming it', async () => {
    const classroom = await app.createClassroom('Vide', 2025, makeModel('Vide', []));
    const student = await app.createStudent(classroom, 'Sans arbre');
    const shown = await shownDuring(page, async () => {
      for (const read of [
        () => app.getClassroomSkillsTree(classroom),
        () => app.getAllClassroomSkills(classroom),
        () => app.getStudentSkillsTree(student),
        () => app.getAllStudentSkills(student),
      ]) {
        await read().catch(() => undefined);
      }
    });
    expect(shown).toEqual([
      `Impossible d'obtenir les compétences de la classe ${classroom}`,
      `Impossible d'obtenir les compétences de la classe ${classroom}`,
      `Aucune compétence pour l'élève ${student}`,
      `Aucune compétence pour l'élève ${student}`,
    ]);
  });

  it('lists every node flat, in storage and position order', async () => {
    const { id, students, tree } = await classroomWith(1);
    const extra = await app.addSkillToClassroomAndStudents(tree[0].id, 'Dernière');
    const flat = await app.getAllClassroomSkills(id);
    expect(flat.map((n) => n.title)).toEqual([
      'D1',
      'D1.M1',
      ...['S1', 'S2', 'S3', 'S4'].map((s) => `D1.M1.${s}`),
      'D1.M2',
      'D1.M2.S1',
      'D2',
      'D2.M1',
      'D2.M1.S1',
      'D2.M1.S2',
      'Dernière',
    ]);
    const pupil = await app.getAllStudentSkills(students[0]);
    expect(pupil.map((n) => n.id)).toEqual(flat.map((n) => n.id));
    expect(pupil.at(-1)).toEqual({ id: extra, title: 'Dernière', depth: 1, skills: [] });
  });

  it('offers the active classrooms as models by name, the later one winning', async () => {
    await app.clean();
    await app.createClassroom('Même', 2024, makeModel('x', [[1]]));
    const later = await app.createClassroom('Même', 2025, makeModel('x', [[2], [1]]));
    const archived = await app.createClassroom('Archivée', 2023, makeModel('x', [[1]]));
    await app.setClassroomArchiveState(archived, true);
    const models = await app.getModelsFromDatabase();
    expect(Object.keys(models)).toEqual(['Même']);
    expect(models['Même'].title).toBe('Même');
    expect(models['Même'].skills).toEqual(await app.getClassroomSkillsTree(later));

    const empty = await app.createClassroom('Vide', 2025, makeModel('x', []));
    expect(await failure(app.getModelsFromDatabase())).toBe(
      `Impossible d'obtenir les compétences de la classe ${empty}`,
    );
  });
});
