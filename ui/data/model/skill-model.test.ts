import { describe, expect, it } from 'vitest';

import { SKILLS_CATALOGUE } from '../catalogue';
import { DEFAULT_SKILL_RESULT, MONTHS, monthRank } from './constants';
import { SkillModel } from './skill-model';
import type { ClassroomSkillRow, SkillsModel, StudentDomainNode, StudentSkillRow } from './types';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const model: SkillsModel = {
  title: 'Modèle',
  skills: [
    {
      title: 'D1',
      color: '#112233',
      icon: 'fa-solid fa-book',
      skills: [
        { title: 'M1', skills: [{ title: 'S1' }, { title: 'S2' }] },
        { title: 'M2', skills: [] },
      ],
    },
    { title: 'D2', icon: 'fa-solid fa-palette', skills: [{ title: 'M3', skills: [{ title: 'S3' }] }] },
  ],
};

function classroomRow(over: Partial<ClassroomSkillRow>): ClassroomSkillRow {
  return { id: 'x', classroom: 'c', parent: null, title: 'T', depth: 0, options: null, ...over };
}

function studentRow(over: Partial<StudentSkillRow>): StudentSkillRow {
  return { id: 'x', student: 'p', parent: null, title: 'T', depth: 0, data: null, position: 0, ...over };
}

describe('parseSkillsModel', () => {
  it('writes the model in pre-order with parents before children and fresh identifiers', () => {
    const rows = SkillModel.parseSkillsModel('class-1', model);
    expect(rows.map(([, , , title, depth]) => [title, depth])).toEqual([
      ['D1', 0],
      ['M1', 1],
      ['S1', 2],
      ['S2', 2],
      ['M2', 1],
      ['D2', 0],
      ['M3', 1],
      ['S3', 2],
    ]);
    const ids = rows.map((r) => r[0]);
    for (const id of ids) expect(id).toMatch(UUID_V4);
    expect(new Set(ids).size).toBe(ids.length);
    const [d1, m1, s1, s2, m2, d2, m3, s3] = rows;
    expect([d1[2], m1[2], s1[2], s2[2], m2[2], d2[2], m3[2], s3[2]]).toEqual([
      null,
      d1[0],
      m1[0],
      m1[0],
      d1[0],
      null,
      d2[0],
      m3[0],
    ]);
    for (const r of rows) expect(r[1]).toBe('class-1');
  });

  it.each([
    ['colour then icon', model.skills[0], '{"color":"#112233","icon":"fa-solid fa-book"}'],
    ['icon only when the colour is absent', model.skills[1], '{"icon":"fa-solid fa-palette"}'],
  ])('stores a domain look compactly: %s', (_name, domain, options) => {
    const [row] = SkillModel.parseSkillsModel('c', { title: 't', skills: [domain] });
    expect(row[5]).toBe(options);
  });

  it('stores no options for main skills and skills, and nothing for an empty model', () => {
    const rows = SkillModel.parseSkillsModel('c', model);
    expect(rows.filter((r) => r[4] !== 0).every((r) => r[5] === null)).toBe(true);
    expect(SkillModel.parseSkillsModel('c', { title: 'vide', skills: [] })).toEqual([]);
  });

  it.each([
    ['Petite Section', 112],
    ['Moyenne Section', 107],
    ['Grande Section', 111],
  ])('turns %s into %i rows, with new identifiers each time', (level, count) => {
    const first = SkillModel.parseSkillsModel('c', SKILLS_CATALOGUE[level]);
    const second = SkillModel.parseSkillsModel('c', SKILLS_CATALOGUE[level]);
    expect(first).toHaveLength(count);
    const firstIds = new Set(first.map((r) => r[0]));
    expect(second.some((r) => firstIds.has(r[0]))).toBe(false);
    expect(second.map((r) => r[3])).toEqual(first.map((r) => r[3]));
  });

  it('ignores identifiers carried by a classroom tree offered as a model', () => {
    const tree = {
      title: 'Classe',
      skills: [{ id: 'old', depth: 0, title: 'D', color: '', icon: '', skills: [] }],
    };
    const [row] = SkillModel.parseSkillsModel('c', tree);
    expect(row[0]).not.toBe('old');
    expect(row[0]).toMatch(UUID_V4);
  });
});

describe('classroom rows to nodes', () => {
  it.each([
    [
      'a domain with its look',
      classroomRow({ id: 'd', title: 'D', depth: 0, options: '{"icon":"i","color":"#fff"}' }),
      { id: 'd', title: 'D', depth: 0, color: '#fff', icon: 'i', skills: [] },
    ],
    [
      'a domain without options',
      classroomRow({ id: 'd', depth: 0, options: null }),
      { id: 'd', title: 'T', depth: 0, color: '', icon: '', skills: [] },
    ],
    [
      'a domain with empty options',
      classroomRow({ id: 'd', depth: 0, options: '' }),
      { id: 'd', title: 'T', depth: 0, color: '', icon: '', skills: [] },
    ],
    [
      'a domain whose options lack the colour',
      classroomRow({ id: 'd', depth: 0, options: '{"icon":"i"}' }),
      { id: 'd', title: 'T', depth: 0, color: '', icon: 'i', skills: [] },
    ],
    [
      'a domain whose options are not an object',
      classroomRow({ id: 'd', depth: 0, options: '42' }),
      { id: 'd', title: 'T', depth: 0, color: '', icon: '', skills: [] },
    ],
    [
      'a main skill',
      classroomRow({ id: 'm', parent: 'd', depth: 1 }),
      { id: 'm', title: 'T', depth: 1, skills: [] },
    ],
    ['a skill', classroomRow({ id: 's', parent: 'm', depth: 2 }), { id: 's', depth: 2, title: 'T' }],
    ['an unknown depth as a skill', classroomRow({ id: 's', depth: 5 }), { id: 's', depth: 5, title: 'T' }],
  ])('%s', (_name, row, node) => {
    expect(SkillModel.classroomSkillToObject(row)).toStrictEqual(node);
  });

  it('fails on options that are not JSON', () => {
    expect(() => SkillModel.classroomSkillToObject(classroomRow({ options: '{oops' }))).toThrow(SyntaxError);
  });
});

describe('createStudentSkillDb', () => {
  it.each([
    [
      'a skill gets the default result',
      classroomRow({ id: 's', parent: 'm', title: 'S', depth: 2 }),
      ['s', 'p', 'm', 'S', 2, '{"comment":"","obtainingMonth":"","valid":false,"picture":""}'],
    ],
    [
      'a domain keeps its options text unchanged',
      classroomRow({ id: 'd', depth: 0, options: '{"icon":"i","color":"#fff"}' }),
      ['d', 'p', null, 'T', 0, '{"icon":"i","color":"#fff"}'],
    ],
    [
      'a domain without options stays without',
      classroomRow({ id: 'd', depth: 0 }),
      ['d', 'p', null, 'T', 0, null],
    ],
    [
      'a main skill holds null',
      classroomRow({ id: 'm', parent: 'd', depth: 1 }),
      ['m', 'p', 'd', 'T', 1, null],
    ],
  ])('%s', (_name, row, values) => {
    expect(SkillModel.createStudentSkillDb(row, 'p')).toEqual(values);
  });
});

describe('pupil rows to nodes', () => {
  it.each([
    [
      'a domain reads its look from data',
      studentRow({ id: 'd', depth: 0, data: '{"color":"#abc","icon":"i"}' }),
      { id: 'd', title: 'T', depth: 0, color: '#abc', icon: 'i', skills: [] },
    ],
    [
      'a main skill',
      studentRow({ id: 'm', depth: 1, parent: 'd' }),
      { id: 'm', title: 'T', depth: 1, skills: [] },
    ],
    [
      'a skill without data reads as the default result, without skillId',
      studentRow({ id: 's', depth: 2 }),
      { id: 's', title: 'T', depth: 2, comment: '', obtainingMonth: '', valid: false, picture: '' },
    ],
    [
      'a skill carries every stored key',
      studentRow({
        id: 's',
        depth: 2,
        data: '{"skillId":"s","comment":"bien","obtainingMonth":"Mars","valid":true,"picture":"pictures/a.png"}',
      }),
      {
        id: 's',
        title: 'T',
        depth: 2,
        skillId: 's',
        comment: 'bien',
        obtainingMonth: 'Mars',
        valid: true,
        picture: 'pictures/a.png',
      },
    ],
    [
      'an unknown depth as a skill of depth 2',
      studentRow({ id: 's', depth: 7, data: '{"valid":true}' }),
      {
        id: 's',
        title: 'T',
        depth: 2,
        valid: true,
      },
    ],
  ])('%s', (_name, row, node) => {
    expect(SkillModel.studentSkillToObject(row)).toStrictEqual(node);
  });

  it('never shares the default result between nodes', () => {
    const a = SkillModel.studentSkillToSkill(studentRow({ depth: 2 }));
    const b = SkillModel.studentSkillToSkill(studentRow({ depth: 2 }));
    a.valid = true;
    a.comment = 'changé';
    expect(b.valid).toBe(false);
    expect(DEFAULT_SKILL_RESULT).toEqual({ comment: '', obtainingMonth: '', valid: false, picture: '' });
  });

  it('fails on data that is not JSON', () => {
    expect(() => SkillModel.studentSkillToObject(studentRow({ depth: 2, data: 'not json' }))).toThrow(
      SyntaxError,
    );
    expect(() => SkillModel.studentSkillToObject(studentRow({ depth: 0, data: '{' }))).toThrow(SyntaxError);
  });
});

describe('getStudentSkillDataAtCreate', () => {
  const result = { skillId: '', comment: 'c', obtainingMonth: 'Mai', valid: true, picture: '' };
  it.each([
    [
      'a new skill without a result',
      1,
      undefined,
      '{"comment":"","obtainingMonth":"","valid":false,"picture":""}',
    ],
    ['a new main skill without a result', 0, undefined, null],
    ['an explicit null', 1, null, null],
    ['a given result below a main skill', 1, result, JSON.stringify(result)],
    ['a given result below a domain', 0, result, JSON.stringify(result)],
  ])('%s', (_name, depth, data, text) => {
    expect(SkillModel.getStudentSkillDataAtCreate(depth, data)).toBe(text);
  });

  it('writes "valid":true without a blank, as the pupil list counts it', () => {
    expect(SkillModel.getStudentSkillDataAtCreate(1, result)).toContain('"valid":true');
  });
});

describe('createSkillResult', () => {
  it('gives independent default results', () => {
    const a = SkillModel.createSkillResult();
    const b = SkillModel.createSkillResult('id-1');
    a.valid = true;
    expect(a).toStrictEqual({ skillId: '', comment: '', obtainingMonth: '', valid: true, picture: '' });
    expect(b).toStrictEqual({ skillId: 'id-1', comment: '', obtainingMonth: '', valid: false, picture: '' });
    expect(DEFAULT_SKILL_RESULT.valid).toBe(false);
    expect(Object.isFrozen(DEFAULT_SKILL_RESULT)).toBe(true);
  });
});

describe('assembleTree', () => {
  const rows: ClassroomSkillRow[] = [
    classroomRow({ id: 'd1', depth: 0, title: 'D1', options: '{"color":"#1","icon":"a"}' }),
    classroomRow({ id: 'm1', parent: 'd1', depth: 1, title: 'M1' }),
    classroomRow({ id: 's1', parent: 'm1', depth: 2, title: 'S1' }),
    classroomRow({ id: 'd2', depth: 0, title: 'D2' }),
    classroomRow({ id: 's2', parent: 'm1', depth: 2, title: 'S2' }),
    classroomRow({ id: 'm2', parent: 'd2', depth: 1, title: 'M2' }),
    classroomRow({ id: 'orphan', parent: 'gone', depth: 2, title: 'O' }),
    classroomRow({ id: 'deep', parent: 's1', depth: 2, title: 'Too deep' }),
    classroomRow({ id: 'm3', parent: 'd1', depth: 1, title: 'M3' }),
  ];

  it('hangs rows under their parents in read order and leaves out unreachable rows', () => {
    const tree = SkillModel.assembleTree(rows, SkillModel.classroomSkillToObject);
    expect(tree).toStrictEqual([
      {
        id: 'd1',
        title: 'D1',
        depth: 0,
        color: '#1',
        icon: 'a',
        skills: [
          {
            id: 'm1',
            title: 'M1',
            depth: 1,
            skills: [
              { id: 's1', depth: 2, title: 'S1' },
              { id: 's2', depth: 2, title: 'S2' },
            ],
          },
          { id: 'm3', title: 'M3', depth: 1, skills: [] },
        ],
      },
      {
        id: 'd2',
        title: 'D2',
        depth: 0,
        color: '',
        icon: '',
        skills: [{ id: 'm2', title: 'M2', depth: 1, skills: [] }],
      },
    ]);
  });

  it('treats a row of depth 0 as a root whatever its parent holds', () => {
    const tree = SkillModel.assembleTree(
      [classroomRow({ id: 'd', depth: 0, parent: 'someone' })],
      SkillModel.classroomSkillToObject,
    );
    expect(tree.map((d) => d.id)).toEqual(['d']);
  });

  it('rebuilds a catalogue level from its own rows', () => {
    const values = SkillModel.parseSkillsModel('c', SKILLS_CATALOGUE['Moyenne Section']);
    const stored = values.map(([id, classroom, parent, title, depth, options]) => ({
      id,
      classroom,
      parent,
      title,
      depth,
      options,
    }));
    const tree = SkillModel.assembleTree(stored, SkillModel.classroomSkillToObject);
    const strip = tree.map((d) => ({
      title: d.title,
      color: d.color,
      icon: d.icon,
      skills: d.skills.map((m) => ({ title: m.title, skills: m.skills.map((s) => ({ title: s.title })) })),
    }));
    expect(strip).toEqual(SKILLS_CATALOGUE['Moyenne Section'].skills);
  });
});

describe('countProgress', () => {
  function skill(valid: boolean) {
    return { id: 's', title: 'S', depth: 2, comment: '', obtainingMonth: '', valid, picture: '' };
  }
  function tree(...mainSkills: boolean[][]): StudentDomainNode[] {
    return [
      {
        id: 'd',
        title: 'D',
        depth: 0,
        color: '',
        icon: '',
        skills: mainSkills.map((flags, i) => ({
          id: `m${i}`,
          title: 'M',
          depth: 1,
          skills: flags.map(skill),
        })),
      },
    ];
  }

  it.each([
    ['two of three validated', [[true, false, true]], [[2, 3]], [2, 3]],
    ['a main skill without skills', [[]], [[0, 0]], [0, 0]],
    [
      'a domain sums its main skills',
      [[true, false, true], [true], [false, false]],
      [
        [2, 3],
        [1, 1],
        [0, 2],
      ],
      [3, 6],
    ],
  ])('%s', (_name, flags, mainCounts, domainCounts) => {
    const [domain] = SkillModel.countProgress(tree(...flags));
    expect(domain.skills.map((m) => [m.validated, m.skillsCount])).toEqual(mainCounts);
    expect([domain.validated, domain.skillsCount]).toEqual(domainCounts);
  });

  it('counts again from scratch after a result changes', () => {
    const domains = SkillModel.countProgress(tree([false, false]));
    domains[0].skills[0].skills[1].valid = true;
    SkillModel.countProgress(domains);
    expect([domains[0].validated, domains[0].skills[0].validated]).toEqual([1, 1]);
  });

  it('leaves skills without counts', () => {
    const [domain] = SkillModel.countProgress(tree([true]));
    expect(domain.skills[0].skills[0]).not.toHaveProperty('validated');
  });
});

describe('MONTHS', () => {
  it('ranks the twelve school months from September to August', () => {
    expect(MONTHS).toHaveLength(12);
    expect([MONTHS[0], MONTHS[3], MONTHS[5], MONTHS[11]]).toEqual([
      'Septembre',
      'Décembre',
      'Février',
      'Août',
    ]);
    expect(monthRank('Septembre')).toBe(0);
    expect(monthRank('Août')).toBe(11);
    expect(monthRank('')).toBe(-1);
    expect(monthRank('aout')).toBe(-1);
  });
});
