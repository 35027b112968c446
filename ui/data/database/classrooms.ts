import { v4 as uuidv4 } from 'uuid';

import { AppError, messageOf } from '../../app/app-error';
import Database from '../../shell/sql';
import { SkillModel, type ClassroomSkillValues, type SkillsModel } from '../model';
import type { Classroom } from './rows';
import { batchFailure, oneRow } from './sql-batch';

export const INSERT_CLASSROOM_SKILL_SQL = 'INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)';
export const DELETE_CLASSROOM_PUPILS_SKILLS_SQL =
  'DELETE FROM student_skill WHERE student_skill.student IN ( SELECT student.id FROM student ' +
  'INNER JOIN student_skill ON student.id = student_skill.student WHERE student.classroom = $1 )';
export const DELETE_CLASSROOM_PUPILS_SQL = 'DELETE FROM student WHERE classroom = $1';
export const DELETE_CLASSROOM_SKILLS_SQL = 'DELETE FROM classroom_skill WHERE classroom = $1';

export function selectClassrooms(db: Database, archived: boolean): Promise<Classroom[]> {
  return db.select<Classroom[]>('SELECT * FROM classroom WHERE archived=$1', [archived ? 1 : 0]);
}

export function selectClassroom(db: Database, id: string): Promise<Classroom> {
  return oneRow(db, 'SELECT * FROM classroom WHERE id=$1', [id], () => {
    return new AppError(`La classe avec l'identifiant ${id} n'existe pas.`);
  });
}

/** The classroom holding a skill node; undefined when no classroom holds it. */
export async function classroomOfSkill(db: Database, id: string): Promise<string | undefined> {
  const rows = await db.select<{ classroom: string }[]>(
    'SELECT classroom FROM classroom_skill WHERE id = $1',
    [id],
  );
  return rows[0]?.classroom;
}

/** All or nothing: the classroom row and its skill rows are one transaction. */
export async function insertClassroom(
  db: Database,
  name: string,
  startYear: number,
  model: SkillsModel,
): Promise<string> {
  const id = uuidv4();
  const rows = SkillModel.parseSkillsModel(id, model);
  try {
    await db.batch([
      { query: 'INSERT INTO classroom VALUES ($1, $2, $3, false)', values: [id, name, startYear] },
      ...rows.map((values) => ({ query: INSERT_CLASSROOM_SKILL_SQL, values })),
    ]);
  } catch (error) {
    const { message, statement } = batchFailure(error);
    // The classroom row's own failure passes on; a skill row's is told with the classroom's name.
    if (statement === null || statement === 0) throw message;
    throw skillsInsertError(name, message);
  }
  return id;
}

/** Inserts the skill rows one after another, parents first; `insertClassroom` does it in its transaction. */
export async function insertClassroomSkillRows(
  db: Database,
  rows: ClassroomSkillValues[],
  name: string,
): Promise<void> {
  try {
    for (const values of rows) await db.execute(INSERT_CLASSROOM_SKILL_SQL, values);
  } catch (error) {
    throw skillsInsertError(name, error);
  }
}

function skillsInsertError(name: string, reason: unknown): AppError {
  return new AppError(
    `Erreur lors de l'insertion des compétences pour la classe ${name}: ${messageOf(reason)}`,
  );
}
