/** Where a line of text or a picture lies in its block, from the block's top. */
export interface Span {
  top: number;
  bottom: number;
}

/**
 * One block of the booklet's flow, as laid out: its height, whether it must share a page with the next, and
 * for a block that may be cut over pages, its lines (read only when it has to be cut).
 */
export interface FlowBlock {
  height: number;
  keepWithNext?: boolean;
  spans?: () => readonly Span[];
}

/** What a page shows of one block: all of it, or the part from `from` to `to` of a block cut over pages. */
export interface Piece {
  at: number;
  from: number;
  to?: number;
}

/**
 * The offsets at which a block of `height` is cut into pieces, piece k at most `reach(k)` high. Each cut
 * falls at the lowest place within reach that no line or picture straddles, or at the limit itself when
 * there is none (a picture taller than a page).
 */
export function cutOffsets(
  spans: readonly Span[],
  height: number,
  reach: (piece: number) => number,
): number[] {
  const offsets = [0];
  const clear = (y: number) => !spans.some((span) => span.top < y - 0.5 && span.bottom > y + 0.5);
  for (let from = 0; height - from > reach(offsets.length - 1);) {
    const limit = from + reach(offsets.length - 1);
    const places = spans
      .flatMap((span) => [span.top, span.bottom])
      .filter((y) => y > from + 0.5 && y <= limit && clear(y));
    const at = clear(limit) ? limit : places.length ? Math.max(...places) : limit;
    offsets.push(at);
    from = at;
  }
  return offsets;
}

/**
 * The booklet's pages, filled in order: a block goes on the current page when it fits there together with
 * the blocks it is kept with, else it starts the next page. A block with lines that is taller than a page
 * starts where it stands, once its first line fits, and goes on over the next pages; a group of other
 * blocks taller than a page starts a page of its own and runs over. `room(page)` is the height a page's
 * body offers.
 */
export function paginate(blocks: readonly FlowBlock[], room: (page: number) => number): Piece[][] {
  const pages: Piece[][] = [[]];
  let used = 0;
  const limit = Math.min(room(0), room(1));
  const spans = new Map<number, readonly Span[]>();
  const spansOf = (i: number) => {
    if (!spans.has(i)) spans.set(i, blocks[i].spans?.() ?? []);
    return spans.get(i)!;
  };
  const cut = (i: number) => blocks[i].spans !== undefined && blocks[i].height > limit;
  // What must fit for a block to start on the page: it and the blocks kept with it, of a block to be cut
  // only its first line.
  const needed = (i: number) => {
    let sum = 0;
    for (let at = i; at < blocks.length; at++) {
      if (cut(at)) return sum + Math.min(blocks[at].height, spansOf(at)[0]?.bottom ?? 0);
      sum += blocks[at].height;
      if (!blocks[at].keepWithNext) break;
    }
    return sum;
  };
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    const first = i === 0 || !blocks[i - 1].keepWithNext;
    if (first && pages[pages.length - 1].length > 0 && used + needed(i) > room(pages.length - 1)) {
      pages.push([]);
      used = 0;
    }
    if (cut(i) && used + block.height > room(pages.length - 1)) {
      const start = pages.length - 1;
      const offsets = cutOffsets(spansOf(i), block.height, (k) => room(start + k) - (k === 0 ? used : 0));
      offsets.forEach((from, k) => {
        const to = offsets[k + 1] ?? block.height;
        if (k > 0) pages.push([]);
        pages[pages.length - 1].push({ at: i, from, to });
        used = (k === 0 ? used : 0) + to - from;
      });
    } else {
      pages[pages.length - 1].push({ at: i, from: 0 });
      used += block.height;
    }
  }
  return pages;
}

/** Whether two paginations hold the same pages. */
export function samePages(a: readonly Piece[][], b: readonly Piece[][]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
