import { v4 as uuidv4 } from 'uuid';

import { AppError } from '../../app/app-error';
import { join } from '../../shell/path';
import Database, { type BatchFailure, type BatchStatement, type QueryResult } from '../../shell/sql';
import {
  DB_FILE_NAME,
  DEPTH_SKILL,
  SkillModel,
  type ClassroomSkillRow,
  type ClassroomSkillValues,
  type ClassroomTreeNode,
  type DomainNode,
  type SkillResult,
  type SkillsModel,
  type StudentDomainNode,
  type StudentSkillRow,
  type StudentTreeNode,
} from '../model';
import type { Classroom, Student, StudentListItem } from './rows';
import * as schema from './schema';
import { SerialQueue } from './serial-queue';

const NEXT_POSITION = '(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill)';
const INSERT_STUDENT_SKILL_SQL = `INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, ${NEXT_POSITION})`;
const INSERT_CLASSROOM_SKILL_SQL = 'INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)';
const SELECT_STUDENTS_SQL =
  'SELECT student.id, student.name, COUNT(student_skill.id) AS valid FROM student ' +
  'LEFT JOIN student_skill ON student.id = student_skill.student ' +
  `AND student_skill.data LIKE '%"valid":true%' AND student_skill.data NOT NULL ` +
  'WHERE student.classroom = $1 GROUP BY student.id ORDER BY student.name';
const DELETE_CLASSROOM_PUPILS_SKILLS_SQL =
  'DELETE FROM student_skill WHERE student_skill.student IN ( SELECT student.id FROM student ' +
  'INNER JOIN student_skill ON student.id = student_skill.student WHERE student.classroom = $1 )';
const DELETE_CLASSROOM_PUPILS_SQL = 'DELETE FROM student WHERE classroom = $1';
const DELETE_CLASSROOM_SKILLS_SQL = 'DELETE FROM classroom_skill WHERE classroom = $1';
const DELETE_CLASSROOM_SKILL_SQL = 'DELETE FROM classroom_skill WHERE id = $1';
const DELETE_STUDENT_SKILL_SQL = 'DELETE FROM student_skill WHERE id = $1 AND student = $2';
const DELETE_STUDENT_SKILLS_SQL = 'DELETE FROM student_skill WHERE student = $1';
const DEPTH_LIMIT = 'Impossible de créer des compétences de profondeur 4';
const CREATE_SKILL_FAILED = 'Impossible de créer la compétence';

/** JSON columns hold compact JSON text, which the pupil list and the statistics rely on. */
function jsonOrNull(value: unknown): string | null {
  return value === null ? null : JSON.stringify(value);
}

/** A batch's rejection; anything else (the bridge refusing the request itself) counts as the transaction's. */
function batchFailure(error: unknown): BatchFailure {
  if (error !== null && typeof error === 'object' && 'message' in error && 'statement' in error) {
    return error as BatchFailure;
  }
  return { message: String(error), statement: null };
}

/** Runs statements as one transaction; rejects with the bridge's text of the failure. */
async function allOrNothing(db: Database, statements: BatchStatement[]): Promise<QueryResult[]> {
  try {
    return await db.batch(statements);
  } catch (error) {
    throw batchFailure(error).message;
  }
}

/**
 * The front end's one connection object to `data.sqlite`: every query of the
 * application is one of its operations. Statements that depend on an earlier
 * one are sent only once it has completed, since the bridge may run requests
 * in flight together on different pooled connections in any order. The
 * creation of a classroom or a pupil and the deletion of a classroom, a pupil
 * or a skill with its descendants are each one transaction, stored whole or
 * not at all; no other sequence is.
 */
export class AppDatabase {
  private static path: string | undefined;
  private static instance: AppDatabase | undefined;
  private static opening: Promise<AppDatabase> | undefined;

  /** Keeps writes of the same row in the order they were requested. */
  private readonly rowWrites = new SerialQueue();

  constructor(private readonly db: Database) {}

  // Connection

  static async initPath(dataFolder: string): Promise<string> {
    AppDatabase.path = await join(dataFolder, DB_FILE_NAME);
    return AppDatabase.path;
  }

  static getDbFilePath(): string | undefined {
    return AppDatabase.path;
  }

  /** The one object of the page, opened and its schema version checked at the first call. */
  static get(): Promise<AppDatabase> {
    if (AppDatabase.instance) return Promise.resolve(AppDatabase.instance);
    if (AppDatabase.opening) return AppDatabase.opening;
    if (AppDatabase.path === undefined) {
      return Promise.reject(new AppError("Le chemin de la base de données n'est pas défini."));
    }
    const opening = AppDatabase.open(AppDatabase.path);
    AppDatabase.opening = opening;
    const done = () => {
      if (AppDatabase.opening === opening) AppDatabase.opening = undefined;
    };
    opening.then(done, done);
    return opening;
  }

  private static async open(path: string): Promise<AppDatabase> {
    const database = new AppDatabase(await Database.load(`sqlite:${path}`));
    await AppDatabase.updateDb(database);
    AppDatabase.instance = database;
    return database;
  }

  /**
   * Closes the page's connection, once what was sent on it has finished; SQLite then folds its log back
   * into the file and removes the side files, so the file alone holds the data and can be moved. The next
   * get() opens the file again. Rejects with the bridge's text, and the connection is then kept.
   */
  static async close(): Promise<void> {
    const database = AppDatabase.instance ?? (await AppDatabase.opening?.catch(() => undefined));
    if (!database) return;
    await database.db.close();
    if (AppDatabase.instance === database) AppDatabase.instance = undefined;
  }

  getConnector(): Database {
    return this.db;
  }

  // Schema

  createSchema(): Promise<boolean> {
    return schema.createSchema(this.db);
  }

  isEmpty(): Promise<boolean> {
    return schema.isEmpty(this.db);
  }

  static updateDb(database: AppDatabase): Promise<boolean> {
    return schema.updateDb(database.db);
  }

  static getVersion(database: AppDatabase): Promise<number> {
    return schema.getVersion(database.db);
  }

  // Classrooms

  getClassrooms(archived = false): Promise<Classroom[]> {
    return this.db.select<Classroom[]>('SELECT * FROM classroom WHERE archived=$1', [archived ? 1 : 0]);
  }

  async getDefaultClassroom(): Promise<string> {
    const classrooms = await this.getClassrooms();
    if (classrooms.length === 0) throw new Error('Aucune classe trouvée.');
    return classrooms[0].id;
  }

  async getClassroom(id: string): Promise<Classroom> {
    const missing = `La classe avec l'identifiant ${id} n'existe pas.`;
    let rows: Classroom[];
    try {
      rows = await this.db.select<Classroom[]>('SELECT * FROM classroom WHERE id=$1', [id]);
    } catch {
      throw new AppError(missing);
    }
    if (rows.length === 0) throw new AppError(missing);
    return rows[0];
  }

  /** All or nothing: the classroom row and its skill rows are one transaction. */
  async createClassroom(name: string, startYear: number, model: SkillsModel): Promise<string> {
    const id = uuidv4();
    const rows = SkillModel.parseSkillsModel(id, model);
    try {
      await this.db.batch([
        { query: 'INSERT INTO classroom VALUES ($1, $2, $3, false)', values: [id, name, startYear] },
        ...rows.map((values) => ({ query: INSERT_CLASSROOM_SKILL_SQL, values })),
      ]);
    } catch (error) {
      const { message, statement } = batchFailure(error);
      // The classroom row's own failure passes on; a skill row's is told with the classroom's name.
      if (statement === null || statement === 0) throw message;
      throw new AppError(`Erreur lors de l'insertion des compétences pour la classe ${name}: ${message}`);
    }
    return id;
  }

  /** Inserts the skill rows one after another, parents first; `createClassroom` does it in its transaction. */
  async insertClassroomSkills(
    rows: ClassroomSkillValues[],
    classroomId: string,
    name: string,
  ): Promise<string> {
    try {
      for (const values of rows) await this.db.execute(INSERT_CLASSROOM_SKILL_SQL, values);
    } catch (error) {
      throw new AppError(`Erreur lors de l'insertion des compétences pour la classe ${name}: ${error}`);
    }
    return classroomId;
  }

  setClassroomArchiveState(id: string, archived: boolean): Promise<boolean> {
    return this.rowWrites.run(`classroom:${id}`, async () => {
      await this.db.execute('UPDATE classroom SET archived = $2 WHERE id = $1', [id, archived ? 1 : 0]);
      return true;
    });
  }

  renameClassroom(id: string, name: string): Promise<boolean> {
    return this.rowWrites.run(`classroom:${id}`, async () => {
      const result = await this.db.execute('UPDATE classroom SET name = $2 WHERE id = $1', [id, name]);
      return result.rowsAffected === 1;
    });
  }

  /** All or nothing: the pupils' rows, the pupils, the skill rows and the classroom in one transaction. */
  async deleteClassroom(id: string): Promise<boolean> {
    const values = [id];
    const results = await allOrNothing(this.db, [
      { query: DELETE_CLASSROOM_PUPILS_SKILLS_SQL, values },
      { query: DELETE_CLASSROOM_PUPILS_SQL, values },
      { query: DELETE_CLASSROOM_SKILLS_SQL, values },
      { query: 'DELETE FROM classroom WHERE id = $1', values },
    ]);
    if (results[3].rowsAffected === 0) throw new AppError(`La classe ${id} n'a pas été trouvée.`);
    return true;
  }

  async deleteClassroomSkills(id: string): Promise<boolean> {
    // One statement: the parent foreign key is checked at its end, when the whole tree is gone.
    await this.db.execute(DELETE_CLASSROOM_SKILLS_SQL, [id]);
    return true;
  }

  // Pupils

  getStudents(classroomId: string): Promise<StudentListItem[]> {
    return this.db.select<StudentListItem[]>(SELECT_STUDENTS_SQL, [classroomId]);
  }

  async getStudent(id: string): Promise<Student> {
    const missing = `L'élève avec l'identifiant ${id} n'existe pas.`;
    let rows: Student[];
    try {
      rows = await this.db.select<Student[]>('SELECT * FROM student WHERE id=$1', [id]);
    } catch {
      throw new AppError(missing);
    }
    if (rows.length === 0) throw new AppError(missing);
    return rows[0];
  }

  /** Settles only once the new pupil's copy of the classroom's tree is complete; all or nothing. */
  async createStudent(classroomId: string, name: string, copySkills = true): Promise<string> {
    const id = uuidv4();
    const insertStudent = {
      query: 'INSERT INTO student VALUES ($1, $2, $3, $4)',
      values: [id, classroomId, name, ''],
    };
    const copies = copySkills ? await this.classroomSkillCopies(classroomId, id) : [];
    try {
      await this.db.batch([insertStudent, ...copies]);
    } catch (error) {
      throw batchFailure(error).message;
    }
    return id;
  }

  async copyClassroomSkillToStudent(classroomId: string, studentId: string): Promise<boolean> {
    // One after another, so the positions follow the classroom's row order.
    for (const { query, values } of await this.classroomSkillCopies(classroomId, studentId)) {
      await this.db.execute(query, values);
    }
    return true;
  }

  /** The inserts of a pupil's copy of the classroom's rows, in the classroom's row order. */
  private async classroomSkillCopies(classroomId: string, studentId: string): Promise<BatchStatement[]> {
    const rows = await this.db.select<ClassroomSkillRow[]>(
      'SELECT * FROM classroom_skill WHERE classroom=$1',
      [classroomId],
    );
    return rows.map((row) => ({
      query: INSERT_STUDENT_SKILL_SQL,
      values: SkillModel.createStudentSkillDb(row, studentId),
    }));
  }

  renameStudent(id: string, name: string): Promise<boolean> {
    return this.rowWrites.run(`student:${id}`, async () => {
      const result = await this.db.execute('UPDATE student SET name = $2 WHERE id = $1', [id, name]);
      return result.rowsAffected > 0;
    });
  }

  /** Called at every change of the text without waiting: the last text requested stays. */
  updateStudentEvaluation(id: string, html: string): Promise<boolean> {
    return this.rowWrites.run(`student:${id}`, async () => {
      const result = await this.db.execute('UPDATE student SET evaluation = $1 WHERE id = $2', [html, id]);
      return result.rowsAffected > 0;
    });
  }

  /** All or nothing: the pupil's rows and the pupil in one transaction. */
  async deleteStudent(id: string): Promise<boolean> {
    const results = await allOrNothing(this.db, [
      { query: DELETE_STUDENT_SKILLS_SQL, values: [id] },
      { query: 'DELETE FROM student WHERE id = $1', values: [id] },
    ]);
    return results[1].rowsAffected > 0;
  }

  async deleteStudentSkills(id: string): Promise<boolean> {
    const result = await this.db.execute(DELETE_STUDENT_SKILLS_SQL, [id]);
    return result.rowsAffected > 0;
  }

  async deleteStudentsFromClassroom(classroomId: string): Promise<boolean> {
    await this.db.execute(DELETE_CLASSROOM_PUPILS_SKILLS_SQL, [classroomId]);
    const result = await this.db.execute(DELETE_CLASSROOM_PUPILS_SQL, [classroomId]);
    return result.rowsAffected > 0;
  }

  /** Empties every table, children first. */
  async clean(): Promise<void> {
    for (const table of ['student_skill', 'student', 'classroom_skill', 'classroom']) {
      try {
        await this.db.execute(`DELETE FROM ${table}`, []);
      } catch {
        throw new AppError(`Erreur au nettoyage de ${table}`);
      }
    }
  }

  // Classroom tree

  async getClassroomSkillsTree(classroomId: string): Promise<DomainNode[]> {
    const rows = await this.selectClassroomSkills(classroomId);
    return SkillModel.assembleTree<ClassroomSkillRow, DomainNode>(rows, SkillModel.classroomSkillToObject);
  }

  async getAllClassroomSkills(classroomId: string): Promise<ClassroomTreeNode[]> {
    const rows = await this.selectClassroomSkills(classroomId);
    return rows.map((row) => SkillModel.classroomSkillToObject(row));
  }

  private async selectClassroomSkills(classroomId: string): Promise<ClassroomSkillRow[]> {
    const rows = await this.db.select<ClassroomSkillRow[]>(
      'SELECT * FROM classroom_skill WHERE classroom=$1',
      [classroomId],
    );
    if (rows.length === 0)
      throw new AppError(`Impossible d'obtenir les compétences de la classe ${classroomId}`);
    return rows;
  }

  async getClassroomSkill(id: string): Promise<ClassroomTreeNode> {
    const rows = await this.db.select<ClassroomSkillRow[]>('SELECT * FROM classroom_skill WHERE id=$1', [id]);
    if (rows.length === 0) throw new AppError(`Impossibl d'obtenir la compétence ${id}`);
    return SkillModel.classroomSkillToObject(rows[0]);
  }

  async addSkillToClassroom(parentId: string, title: string): Promise<string> {
    let rows: ClassroomSkillRow[];
    try {
      rows = await this.db.select<ClassroomSkillRow[]>('SELECT * FROM classroom_skill WHERE id=$1', [
        parentId,
      ]);
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas.`);
    }
    if (rows.length === 0) throw new AppError(`Impossible de trouver la compétence ${parentId}`);
    const parent = rows[0];
    if (parent.depth >= DEPTH_SKILL) throw new AppError(DEPTH_LIMIT);
    const id = uuidv4();
    try {
      await this.db.execute(INSERT_CLASSROOM_SKILL_SQL, [
        id,
        parent.classroom,
        parentId,
        title,
        parent.depth + 1,
        null,
      ]);
    } catch {
      throw new AppError(CREATE_SKILL_FAILED);
    }
    return id;
  }

  /** Deletes the node's descendants, children before their parent, in one transaction. */
  async deleteTreeClassroomSkills(id: string): Promise<void> {
    await allOrNothing(this.db, await this.classroomSubtreeDeletes(id));
  }

  /** The deletions of the node's descendants, children before their parent, read one level at a time. */
  private async classroomSubtreeDeletes(id: string): Promise<BatchStatement[]> {
    const children = await this.db.select<ClassroomSkillRow[]>(
      'SELECT * FROM classroom_skill WHERE parent = $1',
      [id],
    );
    const statements: BatchStatement[] = [];
    for (const child of children) {
      if (child.depth < DEPTH_SKILL) statements.push(...(await this.classroomSubtreeDeletes(child.id)));
      statements.push({ query: DELETE_CLASSROOM_SKILL_SQL, values: [child.id] });
    }
    return statements;
  }

  /** The node and its descendants, children first; empty (after the node's message) when it is missing. */
  private async classroomSkillDeletes(id: string): Promise<BatchStatement[]> {
    try {
      await this.getClassroomSkill(id);
      return [
        ...(await this.classroomSubtreeDeletes(id)),
        { query: DELETE_CLASSROOM_SKILL_SQL, values: [id] },
      ];
    } catch {
      return [];
    }
  }

  /** Never rejects: any failure resolves with false. All or nothing. */
  async deleteClassroomSkill(id: string): Promise<boolean> {
    const statements = await this.classroomSkillDeletes(id);
    if (statements.length === 0) return false;
    return allOrNothing(this.db, statements).then(
      () => true,
      () => false,
    );
  }

  updateClassroomSkillTitle(id: string, title: string): Promise<boolean> {
    return this.rowWrites.run(`classroom_skill:${id}`, async () => {
      const result = await this.db.execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', [
        title,
        id,
      ]);
      return result.rowsAffected > 0;
    });
  }

  /** Only the classroom's row: pupils keep the colour and icon their copy was made with. */
  updateClassroomSkillOptions(
    id: string,
    options: { color?: string; icon?: string } | null,
  ): Promise<boolean> {
    return this.rowWrites.run(`classroom_skill:${id}`, async () => {
      const result = await this.db.execute('UPDATE classroom_skill SET options = $1 WHERE id = $2', [
        jsonOrNull(options),
        id,
      ]);
      return result.rowsAffected > 0;
    });
  }

  async getClassroomIdFromSkillId(id: string): Promise<string> {
    const rows = await this.db.select<{ classroom: string }[]>(
      'SELECT classroom FROM classroom_skill WHERE id = $1',
      [id],
    );
    if (rows.length === 0) throw new AppError(`Aucune classe possédant le skill ${id} n'a été trouvé.`);
    return rows[0].classroom;
  }

  // Pupil tree

  async getStudentSkillsTree(studentId: string): Promise<StudentDomainNode[]> {
    const rows = await this.selectStudentSkills(studentId);
    return SkillModel.assembleTree<StudentSkillRow, StudentDomainNode>(rows, SkillModel.studentSkillToObject);
  }

  async getAllStudentSkills(studentId: string): Promise<StudentTreeNode[]> {
    const rows = await this.selectStudentSkills(studentId);
    return rows.map((row) => SkillModel.studentSkillToObject(row));
  }

  private async selectStudentSkills(studentId: string): Promise<StudentSkillRow[]> {
    const rows = await this.db.select<StudentSkillRow[]>(
      'SELECT * FROM student_skill WHERE student=$1 ORDER BY position',
      [studentId],
    );
    if (rows.length === 0) throw new AppError(`Aucune compétence pour l'élève ${studentId}`);
    return rows;
  }

  async getStudentSkill(studentId: string, id: string): Promise<StudentTreeNode> {
    const rows = await this.db.select<StudentSkillRow[]>(
      'SELECT * FROM student_skill WHERE id=$1 AND student=$2',
      [id, studentId],
    );
    if (rows.length === 0) throw new AppError('Not found');
    return SkillModel.studentSkillToObject(rows[0]);
  }

  /**
   * Adds a node below `parentId` in one pupil's tree. `id` is the classroom
   * node's identifier when the node is added to the whole classroom; `data`
   * omitted gives a new skill the default result.
   */
  async addSkillToStudent(
    studentId: string,
    parentId: string,
    title: string,
    id?: string,
    data?: SkillResult | null,
  ): Promise<string> {
    let parent: StudentTreeNode;
    try {
      parent = await this.getStudentSkill(studentId, parentId);
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas dans l'élève ${studentId}`);
    }
    if (parent.depth >= DEPTH_SKILL) throw new AppError(DEPTH_LIMIT);
    const nodeId = id ?? uuidv4();
    const stored = SkillModel.getStudentSkillDataAtCreate(parent.depth, data);
    try {
      await this.db.execute(INSERT_STUDENT_SKILL_SQL, [
        nodeId,
        studentId,
        parentId,
        title,
        parent.depth + 1,
        stored,
      ]);
    } catch {
      throw new AppError(CREATE_SKILL_FAILED);
    }
    return nodeId;
  }

  /** Deletes the node's descendants in the pupil's tree, children before their parent, in one transaction. */
  async deleteStudentSubSkillsTree(studentId: string, id: string): Promise<void> {
    await allOrNothing(this.db, await this.studentSubtreeDeletes(studentId, id));
  }

  private async studentSubtreeDeletes(studentId: string, id: string): Promise<BatchStatement[]> {
    const children = await this.db.select<StudentSkillRow[]>(
      'SELECT * FROM student_skill WHERE student = $1 AND parent = $2',
      [studentId, id],
    );
    const statements: BatchStatement[] = [];
    for (const child of children) {
      if (child.depth < DEPTH_SKILL)
        statements.push(...(await this.studentSubtreeDeletes(studentId, child.id)));
      statements.push({ query: DELETE_STUDENT_SKILL_SQL, values: [child.id, studentId] });
    }
    return statements;
  }

  /** The pupil's node and its descendants, children first; empty (after "Not found") when it is missing. */
  private async studentSkillDeletes(studentId: string, id: string): Promise<BatchStatement[]> {
    try {
      await this.getStudentSkill(studentId, id);
      return [
        ...(await this.studentSubtreeDeletes(studentId, id)),
        { query: DELETE_STUDENT_SKILL_SQL, values: [id, studentId] },
      ];
    } catch {
      return [];
    }
  }

  /** Never rejects: any failure resolves with false. All or nothing. */
  async deleteSkillFromStudent(studentId: string, id: string): Promise<boolean> {
    const statements = await this.studentSkillDeletes(studentId, id);
    if (statements.length === 0) return false;
    return allOrNothing(this.db, statements).then(
      () => true,
      () => false,
    );
  }

  /** Called at every change of a result without waiting: the last result requested stays. */
  updateStudentSkillOptions(studentId: string, id: string, data: SkillResult | null): Promise<boolean> {
    return this.rowWrites.run(`student_skill:${studentId}:${id}`, async () => {
      const result = await this.db.execute(
        'UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3',
        [jsonOrNull(data), studentId, id],
      );
      return result.rowsAffected > 0;
    });
  }

  updateStudentSkillTitle(studentId: string, id: string, title: string): Promise<boolean> {
    return this.rowWrites.run(`student_skill:${studentId}:${id}`, async () => {
      const result = await this.db.execute(
        'UPDATE student_skill SET title = $1 WHERE student = $2 AND id = $3',
        [title, studentId, id],
      );
      return result.rowsAffected > 0;
    });
  }

  // Classroom and all its pupils

  /** One identifier for the classroom's node and every pupil's copy; the pupils are served at the same time. */
  async addSkillToClassroomAndStudents(
    parentId: string,
    title: string,
    data?: SkillResult | null,
  ): Promise<string> {
    const id = await this.addSkillToClassroom(parentId, title);
    const classroomId = await this.getClassroomIdFromSkillId(id);
    const students = await this.getStudents(classroomId);
    await Promise.all(
      students.map((student) => this.addSkillToStudent(student.id, parentId, title, id, data)),
    );
    return id;
  }

  async deleteSkillToClassroomAndStudents(id: string): Promise<string> {
    const rows = await this.db.select<{ classroom: string }[]>(
      'SELECT classroom FROM classroom_skill WHERE id = $1',
      [id],
    );
    if (rows.length === 0)
      throw new AppError(`La classe appartenant à la compétence ${id} n'a pas été trouvée.`);
    const classroom = await this.classroomSkillDeletes(id);
    if (classroom.length === 0) throw new AppError("L'identifiant n'existe pas");
    // The classroom's node first, then each pupil's copy in the list's order; a pupil without the node
    // is passed over, as before.
    const statements = [...classroom];
    for (const student of await this.getStudents(rows[0].classroom)) {
      statements.push(...(await this.studentSkillDeletes(student.id, id)));
    }
    try {
      await this.db.batch(statements);
    } catch (error) {
      const { message, statement } = batchFailure(error);
      if (statement !== null && statement < classroom.length)
        throw new AppError("L'identifiant n'existe pas");
      throw message;
    }
    return id;
  }

  async updateClassroomAndStudentsSkillTitle(id: string, title: string): Promise<boolean> {
    // One task for both statements, so that two quick renames reach the
    // pupils' copies in the order they reach the classroom's row.
    const updated = await this.rowWrites.run(`classroom_skill:${id}`, async () => {
      const result = await this.db.execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', [
        title,
        id,
      ]);
      if (result.rowsAffected === 0) return false;
      await this.db.execute('UPDATE student_skill SET title = $1 WHERE id = $2', [title, id]);
      return true;
    });
    if (!updated) throw new AppError(`Problème de mise à jour du titre de la compétence ${id}`);
    return true;
  }

  // Models

  /** The non-archived classrooms' trees keyed by name; a later classroom of the same name wins. */
  async getModelsFromDatabase(): Promise<Record<string, SkillsModel>> {
    const classrooms = await this.getClassrooms();
    const models = await Promise.all(classrooms.map((c) => this.getModelFromClassroom(c.id, c.name)));
    // fromEntries defines own keys, so no classroom name can reach the prototype.
    return Object.fromEntries(models.map((model) => [model.title, model]));
  }

  async getModelFromClassroom(classroomId: string, name: string): Promise<SkillsModel> {
    return { title: name, skills: await this.getClassroomSkillsTree(classroomId) };
  }
}
