import { describe, expect, it } from 'vitest';

import { SKILLS_CATALOGUE } from '.';

const LEVELS = ['Petite Section', 'Moyenne Section', 'Grande Section'];

const DOMAINS = [
  ['FRANÇAIS', '#A8D0E6', 'fa-solid fa-book'],
  ['MATHÉMATIQUES', '#B8E2C8', 'fa-solid fa-calculator'],
  ['ACTIVITÉ MOTRICE', '#FFF3B0', 'fa-solid fa-person-walking'],
  ['ARTS', '#F7C6C7', 'fa-solid fa-palette'],
  ['EXPLORER LE MONDE', '#D6CDEA', 'fa-solid fa-earth-europe'],
  ['VIVRE ENSEMBLE / AUTONOMIE', '#FFD8B1', 'fa-solid fa-handshake'],
  ['COMPÉTENCES PSYCHOSOCIALES', '#F4A6A6', 'fa-solid fa-comment'],
];

// [main skills, skills] per domain, in domain order.
const COUNTS: Record<string, [number, number][]> = {
  'Petite Section': [
    [5, 13],
    [3, 7],
    [4, 12],
    [3, 13],
    [4, 12],
    [3, 13],
    [3, 10],
  ],
  'Moyenne Section': [
    [5, 10],
    [3, 7],
    [4, 12],
    [3, 13],
    [4, 12],
    [3, 12],
    [3, 9],
  ],
  'Grande Section': [
    [5, 10],
    [3, 9],
    [4, 12],
    [3, 15],
    [4, 12],
    [3, 12],
    [3, 9],
  ],
};

// First main skill and skill, last main skill and skill of each level.
const ENDS: Record<string, [string, string, string, string]> = {
  'Petite Section': [
    'Langage oral',
    'Nommer des objets, des personnes, des actions',
    'Compétences cognitives',
    'Répéter un modèle (verbal, gestuel, moteur)',
  ],
  'Moyenne Section': [
    'Langage oral',
    'Produire des phrases complètes',
    'Compétences cognitives',
    "Faire un choix parmi plusieurs possibilités (choix d'un atelier, d'un outil)",
  ],
  'Grande Section': [
    'Langage oral',
    'Raconter une histoire complète',
    'Compétences cognitives',
    'Anticiper une conséquence à court terme (« si je fais ça\u2026 »)',
  ],
};

function allSkills(level: string): string[] {
  return SKILLS_CATALOGUE[level].skills.flatMap((d) => d.skills.flatMap((m) => m.skills.map((s) => s.title)));
}

describe('SKILLS_CATALOGUE', () => {
  it('holds the three levels in order, each titled by its key', () => {
    expect(Object.keys(SKILLS_CATALOGUE)).toEqual(LEVELS);
    for (const level of LEVELS) expect(SKILLS_CATALOGUE[level].title).toBe(level);
  });

  describe.each(LEVELS)('%s', (level) => {
    const model = SKILLS_CATALOGUE[level];

    it('has the seven shared domains with their colours and icons', () => {
      expect(model.skills.map((d) => [d.title, d.color, d.icon])).toEqual(DOMAINS);
    });

    it('has the main skills and skills of each domain', () => {
      expect(
        model.skills.map((d) => [d.skills.length, d.skills.reduce((n, m) => n + m.skills.length, 0)]),
      ).toEqual(COUNTS[level]);
    });

    it('starts and ends with the listed entries', () => {
      const mains = model.skills.flatMap((d) => d.skills.map((m) => m.title));
      const skills = allSkills(level);
      expect([mains[0], skills[0], mains.at(-1), skills.at(-1)]).toEqual(ENDS[level]);
    });

    it('holds only the keys of a skills model', () => {
      for (const d of model.skills) {
        expect(Object.keys(d)).toEqual(['title', 'color', 'icon', 'skills']);
        for (const m of d.skills) {
          expect(Object.keys(m)).toEqual(['title', 'skills']);
          for (const s of m.skills) expect(Object.keys(s)).toEqual(['title']);
        }
      }
    });
  });

  it('holds 234 skills, with typographic characters kept exactly', () => {
    const skills = LEVELS.flatMap(allSkills);
    expect(skills).toHaveLength(234);
    expect(skills).toContain('Commencer à comprendre le "non" et la règle');
    expect(skills).toContain('S\'arrêter à la consigne "stop"');
    expect(skills).toContain("Compter jusqu'à 6\u20138");
    expect(skills).toContain('Connaître les grandes étapes de la croissance (graine \u2192 plante)');
    expect(skills).toContain('Observer un cycle animal (\u0153uf \u2192 papillon)');
    expect(skills).toContain('Créer une ambiance sonore (forêt, pluie, ville\u2026)');
    expect(skills).toContain("Utiliser des mots pour résoudre un petit conflit (ex. : « tu m'as poussé »)");
    // Only ASCII apostrophes and ordinary spaces.
    expect(skills.filter((s) => /[\u2019\u00a0\u202f]/.test(s))).toEqual([]);
  });

  it('cannot be changed at run time', () => {
    const level = SKILLS_CATALOGUE['Petite Section'];
    expect(() => {
      (level.skills as unknown[]).push({});
    }).toThrow(TypeError);
    expect(() => {
      level.skills[0].skills[0].skills[0].title = 'changé';
    }).toThrow(TypeError);
    expect(level.skills[0].skills[0].skills[0].title).toBe('Nommer des objets, des personnes, des actions');
  });
});
