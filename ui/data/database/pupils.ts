import { v4 as uuidv4 } from 'uuid';

import { AppError } from '../../app/app-error';
import Database, { type BatchStatement } from '../../shell/sql';
import { SkillModel, type ClassroomSkillRow } from '../model';
import type { Student, StudentListItem } from './rows';
import { CLASSROOM_TREE, selectTree } from './skill-tree';
import { batchFailure, oneRow } from './sql-batch';

const NEXT_POSITION = '(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill)';
export const INSERT_STUDENT_SKILL_SQL = `INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, ${NEXT_POSITION})`;
export const DELETE_STUDENT_SKILLS_SQL = 'DELETE FROM student_skill WHERE student = $1';
const SELECT_STUDENTS_SQL =
  'SELECT student.id, student.name, COUNT(student_skill.id) AS valid FROM student ' +
  'LEFT JOIN student_skill ON student.id = student_skill.student ' +
  `AND student_skill.data LIKE '%"valid":true%' AND student_skill.data NOT NULL ` +
  'WHERE student.classroom = $1 GROUP BY student.id ORDER BY student.name';

export function selectStudents(db: Database, classroomId: string): Promise<StudentListItem[]> {
  return db.select<StudentListItem[]>(SELECT_STUDENTS_SQL, [classroomId]);
}

export function selectStudent(db: Database, id: string): Promise<Student> {
  return oneRow(db, 'SELECT * FROM student WHERE id=$1', [id], () => {
    return new AppError(`L'élève avec l'identifiant ${id} n'existe pas.`);
  });
}

/** The inserts of a pupil's copy of the classroom's rows, in the classroom's row order. */
export async function classroomSkillCopies(
  db: Database,
  classroomId: string,
  studentId: string,
): Promise<BatchStatement[]> {
  const rows = await selectTree<ClassroomSkillRow>(db, CLASSROOM_TREE, classroomId);
  return rows.map((row) => ({
    query: INSERT_STUDENT_SKILL_SQL,
    values: SkillModel.createStudentSkillDb(row, studentId),
  }));
}

/** Settles only once the new pupil's copy of the classroom's tree is complete; all or nothing. */
export async function insertStudent(
  db: Database,
  classroomId: string,
  name: string,
  copySkills: boolean,
): Promise<string> {
  const id = uuidv4();
  const row = { query: 'INSERT INTO student VALUES ($1, $2, $3, $4)', values: [id, classroomId, name, ''] };
  const copies = copySkills ? await classroomSkillCopies(db, classroomId, id) : [];
  try {
    await db.batch([row, ...copies]);
  } catch (error) {
    throw batchFailure(error).message;
  }
  return id;
}
