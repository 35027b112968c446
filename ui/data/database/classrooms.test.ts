// @vitest-environment node
// Classrooms and pupils through the real bridge, on a database made as at a first start.
import { beforeAll, describe, expect, it } from 'vitest';

import type Database from '../../shell/sql';
import { AppError } from '../../app/app-error';
import { SKILLS_CATALOGUE } from '../catalogue';
import { DEFAULT_SKILL_RESULT } from '../model';
import type { AppDatabase } from './app-database';
import {
  failure,
  makeModel,
  openNewDatabase,
  rejection,
  rows,
  shownDuring,
  titles,
  usePage,
} from './test-support';

const page = usePage();
let app: AppDatabase;
let db: Database;

beforeAll(async () => {
  app = await openNewDatabase(page);
  db = app.getConnector();
});

const count = async (table: string, where = '1', values: unknown[] = []) =>
  (await rows<{ n: number }>(db, `SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, values))[0].n;
const EMPTY = makeModel('Vide', []);

describe('classrooms', () => {
  it('lists in creation order, by archive state, and finds the default one', async () => {
    await app.clean();
    const [a, b, c] = [
      await app.createClassroom('A', 2025, EMPTY),
      await app.createClassroom('B', 2024, EMPTY),
      await app.createClassroom('C', 2023, EMPTY),
    ];
    const ids = async (archived?: boolean) => (await app.getClassrooms(archived)).map((x) => x.id);
    expect(await ids()).toEqual([a, b, c]);
    expect(await app.getClassroom(a)).toEqual({ id: a, name: 'A', startYear: 2025, archived: 0 });

    expect(await app.setClassroomArchiveState(a, true)).toBe(true);
    expect(await app.getDefaultClassroom()).toBe(b);
    expect(await ids(true)).toEqual([a]);
    expect((await app.getClassroom(a)).archived).toBe(1);

    await app.setClassroomArchiveState(b, true);
    await app.setClassroomArchiveState(c, true);
    let reason: unknown;
    const shown = await shownDuring(page, async () => {
      reason = await rejection(app.getDefaultClassroom());
    });
    expect(reason).toBeInstanceOf(Error);
    expect(reason).not.toBeInstanceOf(AppError);
    expect((reason as Error).message).toBe('Aucune classe trouvée.');
    expect(shown).toEqual([]);

    await app.setClassroomArchiveState(b, false);
    expect(await ids()).toEqual([b]);
    expect(await ids(true)).toEqual([a, c]);
  });

  it('renames and archives by identifier, answering for missing rows without failing', async () => {
    const id = await app.createClassroom('Avant', 2025, EMPTY);
    expect(await app.renameClassroom(id, 'Après')).toBe(true);
    expect((await app.getClassroom(id)).name).toBe('Après');
    expect(await app.renameClassroom('absent', 'x')).toBe(false);
    expect(await app.setClassroomArchiveState('absent', true)).toBe(true);
  });

  it('shows that a classroom does not exist, even to a caller that handles it', async () => {
    let message = '';
    const shown = await shownDuring(page, async () => {
      message = await failure(app.getClassroom('absent'));
    });
    expect(message).toBe("La classe avec l'identifiant absent n'existe pas.");
    expect(shown).toEqual([message]);
  });

  it('stores a level of the catalogue as 112 rows in pre-order before resolving', async () => {
    const id = await app.createClassroom('Petits', 2025, SKILLS_CATALOGUE['Petite Section']);
    expect(await count('classroom_skill', 'classroom = $1', [id])).toBe(112);
    const stored = await rows<{ id: string; parent: string | null }>(
      db,
      'SELECT id, parent FROM classroom_skill WHERE classroom = $1',
      [id],
    );
    const seen = new Set<string>();
    for (const row of stored) {
      if (row.parent !== null) expect(seen.has(row.parent)).toBe(true);
      seen.add(row.id);
    }
    expect(titles(await app.getClassroomSkillsTree(id))).toEqual(
      titles(SKILLS_CATALOGUE['Petite Section'].skills),
    );
  });

  it('keeps the rows stored before a failing skill insert and names the classroom in its message', async () => {
    const id = await app.createClassroom('Cassée', 2025, EMPTY);
    const good = ['11111111-1111-4111-8111-111111111111', id, null, 'D', 0, null];
    const orphan = ['22222222-2222-4222-8222-222222222222', id, 'absent', 'M', 1, null];
    let message = '';
    const shown = await shownDuring(page, async () => {
      message = await failure(app.insertClassroomSkills([good, orphan, good] as never, id, 'Cassée'));
    });
    expect(message).toBe(
      "Erreur lors de l'insertion des compétences pour la classe Cassée: " +
        'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    );
    expect(shown).toEqual([message]);
    expect(await count('classroom_skill', 'classroom = $1', [id])).toBe(1);
  });

  it('stores the declared types as the program reads them back', async () => {
    const name = 'N'.repeat(300);
    const id = await app.createClassroom(name, 2025, EMPTY);
    expect(await app.getClassroom(id)).toEqual({ id, name, startYear: 2025, archived: 0 });
    // The foreign keys hold for direct statements too: no classroom row goes while a pupil refers to it.
    const pupil = await app.createStudent(id, name, false);
    expect((await app.getStudent(pupil)).name).toBe(name);
    expect(await failure(db.execute('DELETE FROM classroom WHERE id = $1', [id]))).toBe(
      'error returned from database: (code: 787) FOREIGN KEY constraint failed',
    );
  });
});

describe('pupils', () => {
  it('get a copy of the classroom tree in its row order, with positions from 0 in an empty table', async () => {
    await app.clean();
    const classroom = await app.createClassroom('Moyens', 2025, SKILLS_CATALOGUE['Moyenne Section']);
    const student = await app.createStudent(classroom, 'Lou');
    expect(await app.getStudent(student)).toEqual({ id: student, classroom, name: 'Lou', evaluation: '' });

    const source = await rows<{ id: string; depth: number; options: string | null }>(
      db,
      'SELECT * FROM classroom_skill WHERE classroom=$1',
      [classroom],
    );
    const copy = await rows<{ id: string; data: string | null; position: number }>(
      db,
      'SELECT * FROM student_skill WHERE student = $1 ORDER BY position',
      [student],
    );
    expect(copy.map((r) => r.id)).toEqual(source.map((r) => r.id));
    expect(copy.map((r) => r.position)).toEqual(source.map((_, i) => i));
    copy.forEach((row, i) => {
      const expected = source[i].depth === 2 ? JSON.stringify(DEFAULT_SKILL_RESULT) : source[i].options;
      expect(row.data).toBe(expected);
    });
    expect(titles(await app.getStudentSkillsTree(student))).toEqual(
      titles(await app.getClassroomSkillsTree(classroom)),
    );
  });

  it('are created from a list all at once, each with a complete tree in order', async () => {
    const classroom = await app.createClassroom('Liste', 2025, makeModel('M', [[3, 2], [4]]));
    const order = (
      await rows<{ id: string }>(db, 'SELECT id FROM classroom_skill WHERE classroom=$1', [classroom])
    ).map((r) => r.id);
    const pupils = await Promise.all(
      Array.from({ length: 20 }, (_, i) => app.createStudent(classroom, `É${i}`)),
    );
    expect(new Set(pupils).size).toBe(20);
    for (const pupil of pupils) {
      const copy = await rows<{ id: string }>(
        db,
        'SELECT id FROM student_skill WHERE student=$1 ORDER BY position',
        [pupil],
      );
      expect(copy.map((r) => r.id)).toEqual(order);
    }
    const positions = await rows<{ n: number; d: number }>(
      db,
      'SELECT COUNT(*) AS n, COUNT(DISTINCT position) AS d FROM student_skill',
    );
    expect(positions[0].d).toBe(positions[0].n);
  });

  it('are listed by name, byte-wise, with their number of validated skills', async () => {
    const classroom = await app.createClassroom('Noms', 2025, makeModel('M', [[3]]));
    const [emile, alice, zoe, bare] = [
      await app.createStudent(classroom, 'Émile'),
      await app.createStudent(classroom, 'alice'),
      await app.createStudent(classroom, 'Zoé'),
      await app.createStudent(classroom, 'Bob', false),
    ];
    const skills = (await app.getClassroomSkillsTree(classroom))[0].skills[0].skills;
    const validated = { comment: '', obtainingMonth: 'Mars', valid: true, picture: '' };
    await app.updateStudentSkillOptions(zoe, skills[0].id, validated);
    await app.updateStudentSkillOptions(zoe, skills[2].id, validated);
    await app.updateStudentSkillOptions(alice, skills[1].id, { ...validated, valid: false });
    expect(await app.getStudents(classroom)).toEqual([
      { id: bare, name: 'Bob', valid: 0 },
      { id: zoe, name: 'Zoé', valid: 2 },
      { id: alice, name: 'alice', valid: 0 },
      { id: emile, name: 'Émile', valid: 0 },
    ]);
  });

  it('are renamed, assessed and deleted by identifier, answering false for missing ones', async () => {
    const classroom = await app.createClassroom('Ops', 2025, makeModel('M', [[2]]));
    const id = await app.createStudent(classroom, 'Jo');
    expect(await app.renameStudent(id, 'Joséphine')).toBe(true);
    expect(await app.updateStudentEvaluation(id, '<p>Très bien</p>')).toBe(true);
    expect(await app.getStudent(id)).toMatchObject({ name: 'Joséphine', evaluation: '<p>Très bien</p>' });
    expect(await app.renameStudent('absent', 'x')).toBe(false);
    expect(await app.updateStudentEvaluation('absent', 'x')).toBe(false);
    expect(await app.deleteStudent('absent')).toBe(false);
    expect(await app.deleteStudent(id)).toBe(true);
    expect(await count('student_skill', 'student = $1', [id])).toBe(0);
    const shown = await shownDuring(page, () => app.getStudent(id));
    expect(shown).toEqual([`L'élève avec l'identifiant ${id} n'existe pas.`]);
  });

  it('go with their classroom, which cannot be deleted twice', async () => {
    const classroom = await app.createClassroom('Fin', 2025, makeModel('M', [[2, 2]]));
    const other = await app.createClassroom('Reste', 2025, makeModel('M', [[1]]));
    await app.createStudent(classroom, 'A');
    await app.createStudent(classroom, 'B');
    const kept = await app.createStudent(other, 'C');
    const before = await count('student_skill', 'student = $1', [kept]);

    expect(await app.deleteClassroom(classroom)).toBe(true);
    expect(await count('classroom', 'id = $1', [classroom])).toBe(0);
    expect(await count('classroom_skill', 'classroom = $1', [classroom])).toBe(0);
    expect(await count('student', 'classroom = $1', [classroom])).toBe(0);
    expect(await count('student_skill', 'student NOT IN (SELECT id FROM student)')).toBe(0);
    expect(await count('student_skill', 'student = $1', [kept])).toBe(before);

    expect(await failure(app.deleteClassroom(classroom))).toBe(`La classe ${classroom} n'a pas été trouvée.`);
    // A classroom without pupils goes as well.
    expect(await app.deleteClassroom(await app.createClassroom('Seule', 2025, EMPTY))).toBe(true);
  });
});

describe('a creation that fails part-way', () => {
  // Refuses the third skill row of any classroom, and a pupil's fifth copied row.
  const triggers = [
    'CREATE TRIGGER refuse_third_skill BEFORE INSERT ON classroom_skill ' +
      'WHEN (SELECT COUNT(*) FROM classroom_skill WHERE classroom = NEW.classroom) = 2 ' +
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END",
    'CREATE TRIGGER refuse_fifth_copy BEFORE INSERT ON student_skill ' +
      'WHEN (SELECT COUNT(*) FROM student_skill WHERE student = NEW.student) = 4 ' +
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END",
    "CREATE TRIGGER refuse_classroom BEFORE INSERT ON classroom WHEN NEW.name = 'Interdite' " +
      "BEGIN SELECT RAISE(ABORT, 'interdit'); END",
  ];
  const refused = 'error returned from database: (code: 1811) refusé';

  it('leaves no row behind and keeps the texts of each step', async () => {
    await app.clean();
    const model = makeModel('M', [[2, 2]]);
    const small = await app.createClassroom('Petite', 2025, makeModel('M', [[1]]));
    for (const trigger of triggers) await db.execute(trigger, []);
    try {
      let message = '';
      let shown = await shownDuring(page, async () => {
        message = await failure(app.createClassroom('Cassée', 2025, model));
      });
      expect(message).toBe(`Erreur lors de l'insertion des compétences pour la classe Cassée: ${refused}`);
      expect(shown).toEqual([message]);
      // The classroom row's own failure is the bridge's text, shown by nobody here.
      shown = await shownDuring(page, async () => {
        message = await failure(app.createClassroom('Interdite', 2025, model));
      });
      expect(message).toBe('error returned from database: (code: 1811) interdit');
      expect(shown).toEqual([]);
      expect(await count('classroom')).toBe(1);
      expect(await count('classroom_skill')).toBe(3);

      await db.execute('DROP TRIGGER refuse_third_skill', []);
      const big = await app.createClassroom('Grande', 2025, model);
      expect(await failure(app.createStudent(big, 'Léa'))).toBe(refused);
      expect(await count('student')).toBe(0);
      expect(await count('student_skill')).toBe(0);
      // A tree short enough passes, whole.
      const lou = await app.createStudent(small, 'Lou');
      expect(await count('student_skill', 'student = $1', [lou])).toBe(3);
    } finally {
      for (const name of ['refuse_third_skill', 'refuse_fifth_copy', 'refuse_classroom']) {
        await db.execute(`DROP TRIGGER IF EXISTS ${name}`, []);
      }
    }
  });
});
