import { AppError } from '../../app/app-error';
import { DEPTH_SKILL, type ClassroomSkillRow, type StudentSkillRow } from '../model';
import Database, { type BatchStatement } from '../../shell/sql';
import { allOrNothing } from './sql-batch';

/**
 * One of the two skill-tree tables and how its nodes are found: the classroom's `classroom_skill`
 * rows by their identifier alone, a pupil's `student_skill` rows by identifier within the pupil
 * (every pupil's copy of a classroom node has the classroom node's identifier).
 */
export interface SkillTree<R> {
  /** Every row of one classroom or pupil, in the tree's read order. */
  selectAll: string;
  selectNode: string;
  selectChildren: string;
  deleteNode: string;
  /** The values of `selectNode` and `deleteNode`. */
  nodeValues(id: string, owner: string): unknown[];
  /** The values of `selectChildren`. */
  childValues(id: string, owner: string): unknown[];
  /** Only for the type: the table's row. */
  readonly row?: R;
}

export const CLASSROOM_TREE: SkillTree<ClassroomSkillRow> = {
  selectAll: 'SELECT * FROM classroom_skill WHERE classroom=$1',
  selectNode: 'SELECT * FROM classroom_skill WHERE id=$1',
  selectChildren: 'SELECT * FROM classroom_skill WHERE parent = $1',
  deleteNode: 'DELETE FROM classroom_skill WHERE id = $1',
  nodeValues: (id) => [id],
  childValues: (id) => [id],
};

export const PUPIL_TREE: SkillTree<StudentSkillRow> = {
  selectAll: 'SELECT * FROM student_skill WHERE student=$1 ORDER BY position',
  selectNode: 'SELECT * FROM student_skill WHERE id=$1 AND student=$2',
  selectChildren: 'SELECT * FROM student_skill WHERE student = $1 AND parent = $2',
  deleteNode: 'DELETE FROM student_skill WHERE id = $1 AND student = $2',
  nodeValues: (id, student) => [id, student],
  childValues: (id, student) => [student, id],
};

export function selectTree<R>(db: Database, tree: SkillTree<R>, owner: string): Promise<R[]> {
  return db.select<R[]>(tree.selectAll, [owner]);
}

export function selectNode<R>(db: Database, tree: SkillTree<R>, id: string, owner = ''): Promise<R[]> {
  return db.select<R[]>(tree.selectNode, tree.nodeValues(id, owner));
}

/** The deletions of the node's descendants, children before their parent, read one level at a time. */
export async function subtreeDeletes<R extends { id: string; depth: number }>(
  db: Database,
  tree: SkillTree<R>,
  id: string,
  owner = '',
): Promise<BatchStatement[]> {
  const children = await db.select<R[]>(tree.selectChildren, tree.childValues(id, owner));
  const statements: BatchStatement[] = [];
  for (const child of children) {
    if (child.depth < DEPTH_SKILL) statements.push(...(await subtreeDeletes(db, tree, child.id, owner)));
    statements.push({ query: tree.deleteNode, values: tree.nodeValues(child.id, owner) });
  }
  return statements;
}

/**
 * The node and its descendants, children first; empty when `find` (the operation's own look-up of
 * the node, with its message) rejects.
 */
export async function nodeDeletes<R extends { id: string; depth: number }>(
  db: Database,
  tree: SkillTree<R>,
  find: () => Promise<unknown>,
  id: string,
  owner = '',
): Promise<BatchStatement[]> {
  try {
    await find();
    return [
      ...(await subtreeDeletes(db, tree, id, owner)),
      { query: tree.deleteNode, values: tree.nodeValues(id, owner) },
    ];
  } catch {
    return [];
  }
}

/** Never rejects: any failure, the node's absence included, resolves with false. All or nothing. */
export async function deleteWholeNode(db: Database, statements: BatchStatement[]): Promise<boolean> {
  if (statements.length === 0) return false;
  return allOrNothing(db, statements).then(
    () => true,
    () => false,
  );
}

/**
 * Inserts a node one level below `parent`, refusing below a skill; `insert` gives the statement for
 * the new node's depth.
 */
export async function insertChild(
  db: Database,
  parent: { depth: number },
  insert: (depth: number) => BatchStatement,
): Promise<void> {
  if (parent.depth >= DEPTH_SKILL) throw new AppError('Impossible de créer des compétences de profondeur 4');
  const { query, values } = insert(parent.depth + 1);
  try {
    await db.execute(query, values);
  } catch {
    throw new AppError('Impossible de créer la compétence');
  }
}
