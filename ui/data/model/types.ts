/** The result of one skill for one pupil. */
export interface SkillResult {
  /** Informative only: a result is found by its row, never by this key. */
  skillId?: string;
  comment: string;
  /** One of MONTHS, or the empty text. */
  obtainingMonth: string;
  valid: boolean;
  /** A picture value: empty, a gallery key, or a name under "pictures". */
  picture: string;
}

/** Counts the pupil page adds to domains and main skills; never stored. */
export interface Progress {
  validated?: number;
  skillsCount?: number;
}

/** A skill (depth 2) of a classroom tree. */
export interface SkillNode {
  id: string;
  title: string;
  depth: number;
}

/** A skill (depth 2) of a pupil's tree: the node followed by the pupil's result. */
export type StudentSkillNode = SkillNode & SkillResult;

/** A main skill (depth 1). */
export interface MainSkillNode<S extends SkillNode = SkillNode> extends Progress {
  id: string;
  title: string;
  depth: number;
  skills: S[];
}

/** A domain (depth 0): the root level, with its colour and icon. */
export interface DomainNode<S extends SkillNode = SkillNode> extends Progress {
  id: string;
  title: string;
  depth: number;
  /** CSS colour such as "#A8D0E6", or empty. */
  color: string;
  /** Font Awesome class list such as "fa-solid fa-book", or empty. */
  icon: string;
  skills: MainSkillNode<S>[];
}

export type StudentMainSkillNode = MainSkillNode<StudentSkillNode>;
export type StudentDomainNode = DomainNode<StudentSkillNode>;

/** Any node of a classroom tree. */
export type ClassroomTreeNode = DomainNode | MainSkillNode | SkillNode;
/** Any node of a pupil's tree. */
export type StudentTreeNode = StudentDomainNode | StudentMainSkillNode | StudentSkillNode;

/** A skills model: titles, colours and icons only (a catalogue level or a classroom's tree). */
export interface SkillsModel {
  title: string;
  skills: ModelDomain[];
}

export interface ModelDomain {
  title: string;
  color?: string;
  icon?: string;
  skills: ModelMainSkill[];
}

export interface ModelMainSkill {
  title: string;
  skills: ModelSkill[];
}

export interface ModelSkill {
  title: string;
}

/** A row of `classroom_skill` as the SQL bridge returns it. */
export interface ClassroomSkillRow {
  id: string;
  classroom: string;
  parent: string | null;
  title: string;
  depth: number;
  options: string | null;
}

/** A row of `student_skill` as the SQL bridge returns it. */
export interface StudentSkillRow {
  id: string;
  student: string;
  parent: string | null;
  title: string;
  depth: number;
  data: string | null;
  position: number;
}

/** Values of a `classroom_skill` insert, in column order. */
export type ClassroomSkillValues = [
  id: string,
  classroom: string,
  parent: string | null,
  title: string,
  depth: number,
  options: string | null,
];

/** Values of a `student_skill` insert without the position, in column order. */
export type StudentSkillValues = [
  id: string,
  student: string,
  parent: string | null,
  title: string,
  depth: number,
  data: string | null,
];
