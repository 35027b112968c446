import type { SkillResult, StudentSkillNode } from '../../data/model';

/** The result the skill card edits and writes, in the order its keys are stored. */
export interface WorkingResult {
  valid: boolean;
  obtainingMonth: string;
  comment: string;
  skillId: string;
  picture: string;
}

export function emptyWorkingResult(): WorkingResult {
  return { valid: false, obtainingMonth: '', comment: '', skillId: '', picture: '' };
}

/**
 * The working result of a node as read: its identifier whatever the stored result held, and only the
 * five keys of a result, so that a write never carries anything else the row may hold.
 */
export function workingResultOf(
  node: StudentSkillNode | (Partial<SkillResult> & { id: string }),
): WorkingResult {
  return {
    valid: node.valid === true,
    obtainingMonth: node.obtainingMonth ?? '',
    comment: node.comment ?? '',
    skillId: node.id,
    picture: node.picture ?? '',
  };
}
