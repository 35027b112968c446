import { describe, expect, it } from 'vitest';
import { paginate, samePages, type FlowBlock } from './pagination';

/** "b" a block kept with the next (a band, a heading), "r" any other; its height follows. */
const flow = (spec: string): FlowBlock[] =>
  spec.split(' ').map((item) => ({ height: Number(item.slice(1)), keepWithNext: item[0] === 'b' }));

describe('paginate', () => {
  it.each([
    ['nothing to lay out: one empty page', '', [100], [[]]],
    ['blocks that fill a page exactly stay on it', 'r40 r60', [100], [[0, 1]]],
    ['the block that does not fit starts the next page', 'r40 r61 r10', [100], [[0], [1, 2]]],
    // A band is never the last line: it goes over with the skill after it.
    ['a band that fits alone goes over with its skill', 'r70 b20 r20', [100], [[0], [1, 2]]],
    ['a band, a heading and a skill go over together', 'r60 b10 b10 r25', [100], [[0], [1, 2, 3]]],
    // No blank at a page's end before a domain whose beginning fits there.
    ['a domain whose beginning fits starts on the page', 'r50 b10 b10 r20 r30', [100], [[0, 1, 2, 3], [4]]],
    ['a kept block as the last of all goes alone', 'r90 b20', [100], [[0], [1]]],
    ['a group taller than a page takes a page of its own', 'r10 b50 r80 r10', [100], [[0], [1, 2], [3]]],
    ['a block taller than a page is not left out', 'r150 r10', [100], [[0], [1]]],
    ['each page has its own room', 'r50 r50 r50 r50', [60, 110], [[0], [1, 2], [3]]],
  ])('%s', (_, spec, rooms, expected) => {
    const blocks = spec ? flow(spec) : [];
    const room = (page: number) => rooms[Math.min(page, rooms.length - 1)];
    expect(paginate(blocks, room)).toEqual(expected);
  });

  it('keeps every block once, in order, and never ends a page with a kept block that has a next', () => {
    // Heights from a fixed sequence, with runs of kept blocks of every length.
    const blocks = Array.from({ length: 400 }, (_, i) => ({
      height: 5 + ((i * 37) % 41),
      keepWithNext: i % 7 < i % 3,
    }));
    const pages = paginate(blocks, () => 120);
    expect(pages.flat()).toEqual(blocks.map((_, i) => i));
    for (const page of pages.slice(0, -1)) expect(blocks[page.at(-1)!].keepWithNext).toBe(false);
    // And no page could have taken the group that opens the next one.
    pages.slice(1).forEach((page, n) => {
      const used = pages[n].reduce((sum, i) => sum + blocks[i].height, 0);
      let group = 0;
      for (const i of page) {
        group += blocks[i].height;
        if (!blocks[i].keepWithNext) break;
      }
      expect(used + group).toBeGreaterThan(120);
    });
  });
});

describe('samePages', () => {
  it.each([
    [[[0, 1], [2]], [[0, 1], [2]], true],
    [[[0, 1], [2]], [[0], [1, 2]], false],
    [[[0, 1, 2]], [[0, 1], [2]], false],
    [[[1, 11]], [[11, 1]], false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(samePages(a, b)).toBe(same);
  });
});
