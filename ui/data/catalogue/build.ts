import type { ModelDomain, ModelMainSkill, SkillsModel } from '../model';

/** The seven domains every level shares, in catalogue order. */
export const CATALOGUE_DOMAINS = [
  { title: 'FRANÇAIS', color: '#A8D0E6', icon: 'fa-solid fa-book' },
  { title: 'MATHÉMATIQUES', color: '#B8E2C8', icon: 'fa-solid fa-calculator' },
  { title: 'ACTIVITÉ MOTRICE', color: '#FFF3B0', icon: 'fa-solid fa-person-walking' },
  { title: 'ARTS', color: '#F7C6C7', icon: 'fa-solid fa-palette' },
  { title: 'EXPLORER LE MONDE', color: '#D6CDEA', icon: 'fa-solid fa-earth-europe' },
  { title: 'VIVRE ENSEMBLE / AUTONOMIE', color: '#FFD8B1', icon: 'fa-solid fa-handshake' },
  { title: 'COMPÉTENCES PSYCHOSOCIALES', color: '#F4A6A6', icon: 'fa-solid fa-comment' },
] as const;

export function main(title: string, ...skills: string[]): ModelMainSkill {
  return { title, skills: skills.map((skill) => ({ title: skill })) };
}

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object') {
    for (const child of Object.values(value)) deepFreeze(child);
    Object.freeze(value);
  }
  return value;
}

/**
 * A level's model from the main skills of each shared domain, in domain
 * order. Frozen, since every classroom keeps its own copy and the catalogue
 * must stay as shipped.
 */
export function level(title: string, mainSkillsByDomain: ModelMainSkill[][]): SkillsModel {
  if (mainSkillsByDomain.length !== CATALOGUE_DOMAINS.length) {
    throw new Error(`Level ${title} must list ${CATALOGUE_DOMAINS.length} domains`);
  }
  const skills: ModelDomain[] = CATALOGUE_DOMAINS.map((domain, i) => ({
    ...domain,
    skills: mainSkillsByDomain[i],
  }));
  return deepFreeze({ title, skills });
}
