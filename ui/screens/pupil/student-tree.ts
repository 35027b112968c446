import {
  DEPTH_SKILL,
  type SkillResult,
  type StudentDomainNode,
  type StudentTreeNode,
} from '../../data/model';

type TreeNode = { id: string; title: string; depth: number; skills?: TreeNode[] };

/**
 * The pupil page's filter: the title in lower case contains the filter in lower case; nothing else is
 * folded (accents, punctuation and spaces match as typed), and an empty title never matches.
 */
export function nodeMatches(node: { title?: string | null }, filter: string): boolean {
  return !!node.title && node.title.toLowerCase().includes(filter.toLowerCase());
}

/** Filters longer than 3 characters open the whole tree. */
export function filterExpandsAll(filter: string): boolean {
  return filter.length > 3;
}

/** Identifiers of every node that has children, parents first. */
export function parentIds(nodes: readonly TreeNode[]): string[] {
  const ids: string[] = [];
  const walk = (list: readonly TreeNode[]) => {
    for (const node of list) {
      if (node.skills && node.skills.length > 0) {
        ids.push(node.id);
        walk(node.skills);
      }
    }
  };
  walk(nodes);
  return ids;
}

export function findNode(nodes: readonly StudentDomainNode[], id: string): StudentTreeNode | undefined {
  for (const domain of nodes) {
    if (domain.id === id) return domain;
    for (const main of domain.skills) {
      if (main.id === id) return main;
      const skill = main.skills.find((s) => s.id === id);
      if (skill) return skill;
    }
  }
  return undefined;
}

export function isSkill(node: StudentTreeNode): node is Extract<StudentTreeNode, SkillResult> {
  return node.depth === DEPTH_SKILL;
}

/** The list with `id` added when absent, removed when present. */
export function toggled(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}

/** The list with `more` added, nothing removed. */
export function withAll(ids: readonly string[], more: readonly string[]): string[] {
  const set = new Set(ids);
  return [...ids, ...more.filter((id) => !set.has(id))];
}
