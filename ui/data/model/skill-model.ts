import { v4 as uuidv4 } from 'uuid';

import { DEFAULT_SKILL_RESULT, DEPTH_DOMAIN, DEPTH_MAIN_SKILL, DEPTH_SKILL } from './constants';
import type {
  ClassroomSkillRow,
  ClassroomSkillValues,
  DomainNode,
  MainSkillNode,
  SkillNode,
  SkillResult,
  SkillsModel,
  StudentDomainNode,
  StudentMainSkillNode,
  StudentSkillNode,
  StudentSkillRow,
  StudentSkillValues,
} from './types';

/** What every stored row of a tree has, whichever table it comes from. */
interface TreeRow {
  id: string;
  parent: string | null;
  depth: number;
}

/** Colour and icon of a domain from its stored JSON text; invalid JSON throws. */
function readDomainLook(text: string | null): { color: string; icon: string } {
  const look = { color: '', icon: '' };
  if (text === null || text === '') return look;
  const parsed: unknown = JSON.parse(text);
  if (parsed !== null && typeof parsed === 'object') {
    const o = parsed as Record<string, unknown>;
    if ('color' in o) look.color = o.color as string;
    if ('icon' in o) look.icon = o.icon as string;
  }
  return look;
}

/** Conversions of a skill tree between models, database rows and nodes. */
export class SkillModel {
  private constructor() {}

  /** Rows of a new classroom's tree, in pre-order, with fresh identifiers. */
  static parseSkillsModel(classroomId: string, model: SkillsModel): ClassroomSkillValues[] {
    const rows: ClassroomSkillValues[] = [];
    for (const domain of model.skills) {
      const d = uuidv4();
      // JSON.stringify leaves out a key whose value is undefined.
      const options = JSON.stringify({ color: domain.color, icon: domain.icon });
      rows.push([d, classroomId, null, domain.title, DEPTH_DOMAIN, options]);
      for (const main of domain.skills) {
        const s = uuidv4();
        rows.push([s, classroomId, d, main.title, DEPTH_MAIN_SKILL, null]);
        for (const skill of main.skills) {
          rows.push([uuidv4(), classroomId, s, skill.title, DEPTH_SKILL, null]);
        }
      }
    }
    return rows;
  }

  static createSkillResult(skillId = ''): SkillResult {
    return { skillId, comment: '', obtainingMonth: '', valid: false, picture: '' };
  }

  static classroomSkillToObject(row: ClassroomSkillRow): DomainNode | MainSkillNode | SkillNode {
    switch (row.depth) {
      case DEPTH_DOMAIN:
        return SkillModel.classroomSkillToDomain(row);
      case DEPTH_MAIN_SKILL:
        return SkillModel.classroomSkillToMainSkill(row);
      default:
        return { id: row.id, depth: row.depth, title: row.title };
    }
  }

  static classroomSkillToDomain(row: ClassroomSkillRow): DomainNode {
    const { color, icon } = readDomainLook(row.options);
    return { id: row.id, title: row.title, depth: DEPTH_DOMAIN, color, icon, skills: [] };
  }

  static classroomSkillToMainSkill(row: ClassroomSkillRow): MainSkillNode {
    return { id: row.id, title: row.title, depth: DEPTH_MAIN_SKILL, skills: [] };
  }

  /** A pupil's copy of a classroom row: skills start with the default result, domains keep their look. */
  static createStudentSkillDb(row: ClassroomSkillRow, studentId: string): StudentSkillValues {
    const data = row.depth === DEPTH_SKILL ? JSON.stringify(DEFAULT_SKILL_RESULT) : row.options;
    return [row.id, studentId, row.parent, row.title, row.depth, data];
  }

  static studentSkillToObject(
    row: StudentSkillRow,
  ): StudentDomainNode | StudentMainSkillNode | StudentSkillNode {
    switch (row.depth) {
      case DEPTH_DOMAIN:
        return SkillModel.studentSkillToDomain(row);
      case DEPTH_MAIN_SKILL:
        return SkillModel.studentSkillToMainSkill(row);
      default:
        return SkillModel.studentSkillToSkill(row);
    }
  }

  static studentSkillToDomain(row: StudentSkillRow): StudentDomainNode {
    const { color, icon } = readDomainLook(row.data);
    return { id: row.id, title: row.title, depth: DEPTH_DOMAIN, color, icon, skills: [] };
  }

  static studentSkillToMainSkill(row: StudentSkillRow): StudentMainSkillNode {
    return { id: row.id, title: row.title, depth: DEPTH_MAIN_SKILL, skills: [] };
  }

  static studentSkillToSkill(row: StudentSkillRow): StudentSkillNode {
    const result: SkillResult = row.data === null ? { ...DEFAULT_SKILL_RESULT } : JSON.parse(row.data);
    return { id: row.id, title: row.title, depth: DEPTH_SKILL, ...result };
  }

  /**
   * The `data` text of a node added to one pupil below a parent of depth
   * `parentDepth`: a given result is stored as is; without one a new skill
   * gets the default result and a new main skill nothing.
   */
  static getStudentSkillDataAtCreate(parentDepth: number, data?: SkillResult | null): string | null {
    if (data === undefined) {
      return parentDepth === DEPTH_MAIN_SKILL ? JSON.stringify(DEFAULT_SKILL_RESULT) : null;
    }
    if (data === null) return null;
    return JSON.stringify(data);
  }

  /**
   * The tree of domains from a flat list of rows in their read order. Rows
   * that cannot be reached from a domain (missing parent, or below a skill)
   * are left out; each row is converted by its own depth.
   */
  static assembleTree<R extends TreeRow, D extends DomainNode>(
    rows: readonly R[],
    toNode: (row: R) => unknown,
  ): D[] {
    const children = new Map<string, R[]>();
    for (const row of rows) {
      if (row.parent === null) continue;
      const list = children.get(row.parent);
      if (list) list.push(row);
      else children.set(row.parent, [row]);
    }
    const under = (id: string) => children.get(id) ?? [];
    const domains: D[] = [];
    for (const row of rows) {
      if (row.depth !== DEPTH_DOMAIN) continue;
      const domain = toNode(row) as D;
      for (const mainRow of under(row.id)) {
        const main = toNode(mainRow) as { skills?: unknown[] };
        domain.skills.push(main as never);
        if (!Array.isArray(main.skills)) continue;
        for (const skillRow of under(mainRow.id)) main.skills.push(toNode(skillRow));
      }
      domains.push(domain);
    }
    return domains;
  }

  /** Sets `validated` and `skillsCount` on every domain and main skill of a pupil's tree. */
  static countProgress<T extends StudentDomainNode[]>(domains: T): T {
    for (const domain of domains) {
      domain.validated = 0;
      domain.skillsCount = 0;
      for (const main of domain.skills) {
        main.validated = main.skills.filter((skill) => skill.valid === true).length;
        main.skillsCount = main.skills.length;
        domain.validated += main.validated;
        domain.skillsCount += main.skillsCount;
      }
    }
    return domains;
  }
}
