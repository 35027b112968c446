import { h, render, type AppContext } from 'vue';

import type { StudentDomainNode } from '../../data/model';
import SkillFormCard from './SkillFormCard.vue';

/** The pictures the skill card paints as its and its buttons' shadows (assets/styles/global.css). */
export const SHADOW_PICTURES = ['/card-shadow.png', '/button-shadow.png'];

/** The tree's first skill, depth first, if it has one. */
export function firstSkillId(tree: readonly StudentDomainNode[]): string | undefined {
  for (const domain of tree)
    for (const main of domain.skills) if (main.skills.length > 0) return main.skills[0].id;
  return undefined;
}

/**
 * Builds one skill card of the pupil's, outside the document, until it shows its result, then takes it down:
 * the page's first run of the card's code (the kit's fields, the picture field, the query and its reading)
 * cost the first click of a session some 4 ms more of script than a later page's. Nothing is shown or written:
 * the card writes only on an edit. Resolves with whether the card got as far as its result (false after
 * `patience` ms without it).
 */
export async function warmSkillCard(
  appContext: AppContext,
  studentId: string,
  skillId: string,
  patience = 2000,
): Promise<boolean> {
  const holder = document.createElement('div');
  const card = h(SkillFormCard, { studentId, skillId });
  card.appContext = appContext;
  const shown = new Promise<boolean>((resolve) => {
    const observer = new MutationObserver(() => {
      if (holder.querySelector('.skill-result-form') === null) return;
      observer.disconnect();
      resolve(true);
    });
    observer.observe(holder, { childList: true, subtree: true });
    setTimeout(() => {
      observer.disconnect();
      resolve(false);
    }, patience);
  });
  render(card, holder);
  try {
    return await shown;
  } finally {
    render(null, holder);
  }
}

let warmed = false;

/**
 * Once a session, in the page's idle time after a pupil's tree is shown: the shadow pictures fetched and
 * decoded, so the first card paints with its shadows, and a card of the tree's first skill built out of
 * sight. A tree without skills leaves it to the next page.
 */
export function warmUpSkillCardWhenIdle(
  appContext: AppContext,
  studentId: string,
  tree: readonly StudentDomainNode[],
): void {
  const skillId = firstSkillId(tree);
  if (warmed || skillId === undefined) return;
  warmed = true;
  for (const source of SHADOW_PICTURES) {
    const picture = new Image();
    picture.src = source;
    picture.decode().catch(() => undefined);
  }
  const run = () => void warmSkillCard(appContext, studentId, skillId);
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 1000 });
  else setTimeout(run, 100);
}
