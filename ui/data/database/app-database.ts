import { v4 as uuidv4 } from 'uuid';

import { AppError } from '../../app/app-error';
import { join } from '../../shell/path';
import Database from '../../shell/sql';
import {
  DB_FILE_NAME,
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
import {
  DELETE_CLASSROOM_PUPILS_SKILLS_SQL,
  DELETE_CLASSROOM_PUPILS_SQL,
  DELETE_CLASSROOM_SKILLS_SQL,
  INSERT_CLASSROOM_SKILL_SQL,
  classroomOfSkill,
  insertClassroom,
  insertClassroomSkillRows,
  selectClassroom,
  selectClassrooms,
} from './classrooms';
import {
  DELETE_STUDENT_SKILLS_SQL,
  INSERT_STUDENT_SKILL_SQL,
  classroomSkillCopies,
  insertStudent,
  selectStudent,
  selectStudents,
} from './pupils';
import type { Classroom, Student, StudentListItem } from './rows';
import * as schema from './schema';
import { SerialQueue } from './serial-queue';
import {
  CLASSROOM_TREE,
  PUPIL_TREE,
  deleteWholeNode,
  insertChild,
  nodeDeletes,
  selectNode,
  selectTree,
  subtreeDeletes,
} from './skill-tree';
import { allOrNothing, batchFailure, jsonOrNull } from './sql-batch';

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
    return selectClassrooms(this.db, archived);
  }

  async getDefaultClassroom(): Promise<string> {
    const classrooms = await this.getClassrooms();
    if (classrooms.length === 0) throw new Error('Aucune classe trouvée.');
    return classrooms[0].id;
  }

  getClassroom(id: string): Promise<Classroom> {
    return selectClassroom(this.db, id);
  }

  /** All or nothing: the classroom row and its skill rows are one transaction. */
  createClassroom(name: string, startYear: number, model: SkillsModel): Promise<string> {
    return insertClassroom(this.db, name, startYear, model);
  }

  /** Inserts the skill rows one after another, parents first; `createClassroom` does it in its transaction. */
  async insertClassroomSkills(
    rows: ClassroomSkillValues[],
    classroomId: string,
    name: string,
  ): Promise<string> {
    await insertClassroomSkillRows(this.db, rows, name);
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
    return selectStudents(this.db, classroomId);
  }

  getStudent(id: string): Promise<Student> {
    return selectStudent(this.db, id);
  }

  /** Settles only once the new pupil's copy of the classroom's tree is complete; all or nothing. */
  createStudent(classroomId: string, name: string, copySkills = true): Promise<string> {
    return insertStudent(this.db, classroomId, name, copySkills);
  }

  async copyClassroomSkillToStudent(classroomId: string, studentId: string): Promise<boolean> {
    // One after another, so the positions follow the classroom's row order.
    for (const { query, values } of await classroomSkillCopies(this.db, classroomId, studentId)) {
      await this.db.execute(query, values);
    }
    return true;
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
    const rows = await selectTree<ClassroomSkillRow>(this.db, CLASSROOM_TREE, classroomId);
    if (rows.length === 0)
      throw new AppError(`Impossible d'obtenir les compétences de la classe ${classroomId}`);
    return rows;
  }

  async getClassroomSkill(id: string): Promise<ClassroomTreeNode> {
    const rows = await selectNode<ClassroomSkillRow>(this.db, CLASSROOM_TREE, id);
    if (rows.length === 0) throw new AppError(`Impossibl d'obtenir la compétence ${id}`);
    return SkillModel.classroomSkillToObject(rows[0]);
  }

  async addSkillToClassroom(parentId: string, title: string): Promise<string> {
    let rows: ClassroomSkillRow[];
    try {
      rows = await selectNode<ClassroomSkillRow>(this.db, CLASSROOM_TREE, parentId);
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas.`);
    }
    if (rows.length === 0) throw new AppError(`Impossible de trouver la compétence ${parentId}`);
    const parent = rows[0];
    const id = uuidv4();
    await insertChild(this.db, parent, (depth) => ({
      query: INSERT_CLASSROOM_SKILL_SQL,
      values: [id, parent.classroom, parentId, title, depth, null],
    }));
    return id;
  }

  /** Deletes the node's descendants, children before their parent, in one transaction. */
  async deleteTreeClassroomSkills(id: string): Promise<void> {
    await allOrNothing(this.db, await subtreeDeletes(this.db, CLASSROOM_TREE, id));
  }

  /** The node and its descendants, children first; empty (after the node's message) when it is missing. */
  private classroomSkillDeletes(id: string) {
    return nodeDeletes(this.db, CLASSROOM_TREE, () => this.getClassroomSkill(id), id);
  }

  /** Never rejects: any failure resolves with false. All or nothing. */
  async deleteClassroomSkill(id: string): Promise<boolean> {
    return deleteWholeNode(this.db, await this.classroomSkillDeletes(id));
  }

  updateClassroomSkillTitle(id: string, title: string): Promise<boolean> {
    return this.rowWrites.run(`classroom_skill:${id}`, () => this.setClassroomSkillTitle(id, title));
  }

  private async setClassroomSkillTitle(id: string, title: string): Promise<boolean> {
    const result = await this.db.execute('UPDATE classroom_skill SET title = $1 WHERE id = $2', [title, id]);
    return result.rowsAffected > 0;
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
    const classroom = await classroomOfSkill(this.db, id);
    if (classroom === undefined) throw new AppError(`Aucune classe possédant le skill ${id} n'a été trouvé.`);
    return classroom;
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
    const rows = await selectTree<StudentSkillRow>(this.db, PUPIL_TREE, studentId);
    if (rows.length === 0) throw new AppError(`Aucune compétence pour l'élève ${studentId}`);
    return rows;
  }

  async getStudentSkill(studentId: string, id: string): Promise<StudentTreeNode> {
    const rows = await selectNode<StudentSkillRow>(this.db, PUPIL_TREE, id, studentId);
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
    const nodeId = id ?? uuidv4();
    await insertChild(this.db, parent, (depth) => ({
      query: INSERT_STUDENT_SKILL_SQL,
      values: [
        nodeId,
        studentId,
        parentId,
        title,
        depth,
        SkillModel.getStudentSkillDataAtCreate(parent.depth, data),
      ],
    }));
    return nodeId;
  }

  /** Deletes the node's descendants in the pupil's tree, children before their parent, in one transaction. */
  async deleteStudentSubSkillsTree(studentId: string, id: string): Promise<void> {
    await allOrNothing(this.db, await subtreeDeletes(this.db, PUPIL_TREE, id, studentId));
  }

  /** The pupil's node and its descendants, children first; empty (after "Not found") when it is missing. */
  private studentSkillDeletes(studentId: string, id: string) {
    return nodeDeletes(this.db, PUPIL_TREE, () => this.getStudentSkill(studentId, id), id, studentId);
  }

  /** Never rejects: any failure resolves with false. All or nothing. */
  async deleteSkillFromStudent(studentId: string, id: string): Promise<boolean> {
    return deleteWholeNode(this.db, await this.studentSkillDeletes(studentId, id));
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
    const classroomId = await classroomOfSkill(this.db, id);
    if (classroomId === undefined)
      throw new AppError(`La classe appartenant à la compétence ${id} n'a pas été trouvée.`);
    const classroom = await this.classroomSkillDeletes(id);
    if (classroom.length === 0) throw new AppError("L'identifiant n'existe pas");
    // The classroom's node first, then each pupil's copy in the list's order; a pupil without the node
    // is passed over, as before.
    const statements = [...classroom];
    for (const student of await this.getStudents(classroomId)) {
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
      if (!(await this.setClassroomSkillTitle(id, title))) return false;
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
