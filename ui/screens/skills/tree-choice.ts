import { ref } from 'vue';
import { AppDatabase } from '../../data/database';
import type { DomainNode, MainSkillNode, SkillNode } from '../../data/model';
import { useSchoolStore } from '../../data/stores/school';

/**
 * The chain of selects over the current classroom's tree that the quick addition and the group validation
 * offer: domain, main skill, skill. Each choice clears those below it, so the selects always lead to where a
 * write goes, and a load shows only the tree of the classroom current when it was asked for.
 */
export function useTreeChoice() {
  const school = useSchoolStore();
  const tree = ref<DomainNode[] | undefined>();
  const domain = ref<DomainNode | null>(null);
  const mainSkill = ref<MainSkillNode | null>(null);
  const skill = ref<SkillNode | null>(null);
  let loads = 0;

  function chooseDomain(node: DomainNode | null): void {
    domain.value = node;
    chooseMainSkill(null);
  }

  function chooseMainSkill(node: MainSkillNode | null): void {
    mainSkill.value = node;
    skill.value = null;
  }

  /**
   * Clears the tree and every choice, then loads the current classroom's tree. Resolves with true when the
   * tree shown is the one asked for; false when a later load took its place meanwhile.
   */
  async function load(): Promise<boolean> {
    const mine = ++loads;
    tree.value = undefined;
    chooseDomain(null);
    const database = await AppDatabase.get();
    const loaded = await database.getClassroomSkillsTree(school.currentClassroom ?? '');
    if (mine !== loads) return false;
    tree.value = loaded;
    return true;
  }

  return { tree, domain, mainSkill, skill, chooseDomain, chooseMainSkill, load };
}
