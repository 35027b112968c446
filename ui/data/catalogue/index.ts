import type { SkillsModel } from '../model';
import { GRANDE_SECTION } from './grande-section';
import { MOYENNE_SECTION } from './moyenne-section';
import { PETITE_SECTION } from './petite-section';

export { CATALOGUE_DOMAINS } from './build';

/** The built-in skills models, keyed by level name; the first key is the initial choice. */
export const SKILLS_CATALOGUE: Readonly<Record<string, SkillsModel>> = Object.freeze({
  [PETITE_SECTION.title]: PETITE_SECTION,
  [MOYENNE_SECTION.title]: MOYENNE_SECTION,
  [GRANDE_SECTION.title]: GRANDE_SECTION,
});
