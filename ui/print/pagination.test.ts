import { describe, expect, it } from 'vitest';
import { cutOffsets, paginate, samePages, type FlowBlock, type Piece, type Span } from './pagination';

/** "b" a block kept with the next (a band, a heading), "r" any other; its height follows. */
/** The blocks of each page, for pages of whole blocks. */
const indexes = (pages: Piece[][]) => pages.map((page) => page.map((piece) => piece.at));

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
    expect(indexes(paginate(blocks, room))).toEqual(expected);
  });

  it('keeps every block once, in order, and never ends a page with a kept block that has a next', () => {
    // Heights from a fixed sequence, with runs of kept blocks of every length.
    const blocks = Array.from({ length: 400 }, (_, i) => ({
      height: 5 + ((i * 37) % 41),
      keepWithNext: i % 7 < i % 3,
    }));
    const pages = indexes(paginate(blocks, () => 120));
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

/** Lines of text `line` high, one after the other from the top, as a tall block's spans. */
const lines = (count: number, line: number): Span[] =>
  Array.from({ length: count }, (_, i) => ({ top: i * line, bottom: (i + 1) * line }));

describe('cutOffsets', () => {
  it.each([
    ['a block that fits is not cut', lines(5, 10), 50, 60, 60, [0]],
    // Cut between two lines, never through one: 10 lines of 12 in pages of 50 give 48, 96.
    ['cut at the last line that fits whole', lines(10, 12), 120, 50, 50, [0, 48, 96]],
    ['the first piece has its own room', lines(10, 12), 120, 30, 50, [0, 24, 72]],
    // A gap between lines is a place to cut as good as any.
    [
      'cut in a gap',
      [
        { top: 0, bottom: 20 },
        { top: 70, bottom: 90 },
      ],
      90,
      50,
      50,
      [0, 50],
    ],
    [
      'a picture taller than a page is cut at the limit',
      [{ top: 0, bottom: 130 }],
      130,
      50,
      50,
      [0, 50, 100],
    ],
  ])('%s', (_, spans, height, first, room, expected) => {
    expect(cutOffsets(spans, height, (k) => (k === 0 ? first : room))).toEqual(expected);
  });

  it('every piece fits and every line is whole on one piece', () => {
    const spans = Array.from({ length: 90 }, (_, i) => ({ top: i * 17 + (i % 4), bottom: i * 17 + 15 }));
    const offsets = cutOffsets(spans, 90 * 17, (k) => (k === 0 ? 200 : 320));
    const ends = [...offsets.slice(1), 90 * 17];
    offsets.forEach((from, k) => expect(ends[k] - from).toBeLessThanOrEqual(k === 0 ? 200 : 320));
    for (const span of spans) {
      const piece = offsets.filter((from) => from <= span.top).length - 1;
      expect(span.bottom).toBeLessThanOrEqual(ends[piece]);
    }
  });
});

describe('paginate, with a block taller than a page', () => {
  it('starts it where its first line fits, after the heading kept with it, and cuts it between lines', () => {
    const spans = () => lines(25, 10);
    const blocks = [
      { height: 30 },
      { height: 20, keepWithNext: true },
      { height: 250, spans },
      { height: 30 },
    ];
    expect(paginate(blocks, () => 100)).toEqual([
      [
        { at: 0, from: 0 },
        { at: 1, from: 0 },
        { at: 2, from: 0, to: 50 },
      ],
      [{ at: 2, from: 50, to: 150 }],
      [{ at: 2, from: 150, to: 250 }],
      [{ at: 3, from: 0 }],
    ]);
  });

  it('moves it with its heading when not even its first line fits', () => {
    const spans = () => [
      { top: 0, bottom: 40 },
      ...lines(20, 10).map((l) => ({ top: l.top + 40, bottom: l.bottom + 40 })),
    ];
    const blocks = [{ height: 50 }, { height: 20, keepWithNext: true }, { height: 240, spans }];
    expect(paginate(blocks, () => 100)).toEqual([
      [{ at: 0, from: 0 }],
      [
        { at: 1, from: 0 },
        { at: 2, from: 0, to: 80 },
      ],
      [{ at: 2, from: 80, to: 180 }],
      [{ at: 2, from: 180, to: 240 }],
    ]);
  });

  it('reads the lines of the tall blocks only, once', () => {
    let read = 0;
    const spans = () => {
      read++;
      return lines(9, 10);
    };
    const blocks = [
      { height: 30, spans },
      { height: 90, spans },
    ];
    expect(paginate(blocks, (page) => (page === 0 ? 80 : 100))).toEqual([
      [
        { at: 0, from: 0 },
        { at: 1, from: 0, to: 50 },
      ],
      [{ at: 1, from: 50, to: 90 }],
    ]);
    expect(read).toBe(1);
  });
});

describe('samePages', () => {
  it.each([
    [[[{ at: 0, from: 0 }], [{ at: 1, from: 0 }]], [[{ at: 0, from: 0 }], [{ at: 1, from: 0 }]], true],
    [
      [
        [
          { at: 0, from: 0 },
          { at: 1, from: 0 },
        ],
      ],
      [[{ at: 0, from: 0 }], [{ at: 1, from: 0 }]],
      false,
    ],
    [[[{ at: 2, from: 0, to: 80 }]], [[{ at: 2, from: 0, to: 90 }]], false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(samePages(a, b)).toBe(same);
  });
});
