import { describe, expect, test } from 'vitest';

import { SkillModel, type StudentDomainNode, type StudentSkillRow } from '../../data/model';
import { findNode, isSkill, nodeMatches, parentIds, toggled, withAll } from './student-tree';
import { workingResultOf } from './working-result';

const result = (valid: boolean, extra: object = {}) =>
  JSON.stringify({ comment: '', obtainingMonth: valid ? 'Mars' : '', valid, picture: '', ...extra });

// A pupil's rows as the database returns them: two domains, one main skill without skills.
const rows: StudentSkillRow[] = [
  { id: 'd1', parent: null, title: 'FRANÇAIS', depth: 0, data: '{"color":"#fff","icon":"fa-solid fa-book"}' },
  { id: 'm1', parent: 'd1', title: "Langage oral (l'écoute)", depth: 1, data: null },
  { id: 's1', parent: 'm1', title: 'Écouter une histoire', depth: 2, data: result(true) },
  { id: 's2', parent: 'm1', title: 'Raconter *vite*', depth: 2, data: result(false) },
  { id: 'm2', parent: 'd1', title: 'Vide', depth: 1, data: null },
  { id: 'd2', parent: null, title: 'AGIR', depth: 0, data: null },
  { id: 'm3', parent: 'd2', title: 'Courir.', depth: 1, data: null },
  {
    id: 's3',
    parent: 'm3',
    title: 'Sauter \\ lancer',
    depth: 2,
    data: result(false, { picture: 'pictures/a.png' }),
  },
  { id: 's4', parent: 'm3', title: '', depth: 2, data: null },
].map((row, position) => ({ ...row, student: 'p', position }));

const pupilTree = () =>
  SkillModel.countProgress(
    SkillModel.assembleTree<StudentSkillRow, StudentDomainNode>(rows, SkillModel.studentSkillToObject),
  );

describe('filter', () => {
  test.each([
    ['fran', 'FRANÇAIS', true],
    ['francais', 'FRANÇAIS', false],
    ['ORAL', "Langage oral (l'écoute)", true],
    ['oral(', "Langage oral (l'écoute)", false],
    ['(l', "Langage oral (l'écoute)", true],
    ["l'é", "Langage oral (l'écoute)", true],
    ['le', "Langage oral (l'écoute)", false],
    ['*vite*', 'Raconter *vite*', true],
    ['r*', 'Raconter *vite*', false],
    ['.', 'Courir.', true],
    ['r.', 'Courir.', true],
    ['c.', 'Courir.', false],
    ['\\', 'Sauter \\ lancer', true],
    ['\\l', 'Sauter \\ lancer', false],
    ['', 'AGIR', true],
    ['', '', false],
    ['a', '', false],
  ])('%j in %j: %s', (filter, title, matches) => {
    expect(nodeMatches({ title }, filter)).toBe(matches);
  });
});

describe('tree of a pupil', () => {
  test('every node with children, parents first; the empty main skill is not one', () => {
    expect(parentIds(pupilTree())).toEqual(['d1', 'm1', 'd2', 'm3']);
  });

  test('a saved result is recounted at once from the flags, without reading the tree again', () => {
    const tree = pupilTree();
    expect(tree.map((d) => [d.validated, d.skillsCount])).toEqual([
      [1, 2],
      [0, 2],
    ]);
    const node = findNode(tree, 's3');
    if (!node || !isSkill(node)) throw new Error('s3 is a skill');
    node.valid = true;
    SkillModel.countProgress(tree);
    expect(tree.map((d) => [d.validated, d.skillsCount])).toEqual([
      [1, 2],
      [1, 2],
    ]);
    expect(tree[1].skills.map((m) => m.validated)).toEqual([1]);
  });

  test('expansion: a toggle opens or closes one node, a filter only ever opens', () => {
    expect(toggled(['d1', 'm1'], 'd1')).toEqual(['m1']);
    expect(toggled(['m1'], 'd1')).toEqual(['m1', 'd1']);
    expect(withAll(['m3'], ['d1', 'm3'])).toEqual(['m3', 'd1']);
  });
});

describe('working result of a read skill', () => {
  test.each([
    {
      name: 'the five keys in their stored order, the identifier from the node',
      node: {
        id: 's1',
        title: 'x',
        depth: 2,
        skillId: 'other',
        comment: 'c',
        obtainingMonth: 'Mai',
        valid: true,
        picture: 'k',
      },
      written: '{"valid":true,"obtainingMonth":"Mai","comment":"c","skillId":"s1","picture":"k"}',
    },
    {
      name: 'a stored result without a picture writes it empty; other keys the row held are left out',
      node: { id: 's2', title: 'x', depth: 2, comment: '', obtainingMonth: '', valid: false, extra: 1 },
      written: '{"valid":false,"obtainingMonth":"","comment":"","skillId":"s2","picture":""}',
    },
  ])('$name', ({ node, written }) => {
    expect(JSON.stringify(workingResultOf(node as never))).toBe(written);
  });
});
