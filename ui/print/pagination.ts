/** One block of the booklet's flow, as laid out: its height and whether it must share a page with the next. */
export interface FlowBlock {
  height: number;
  keepWithNext?: boolean;
}

/**
 * The booklet's pages as lists of block indexes, filled in order: a block goes on the current page when it
 * fits there together with the blocks it is kept with, else it starts the next page. A group taller than a
 * whole page starts a page of its own and runs over. `room(page)` is the height a page's body offers.
 */
export function paginate(blocks: readonly FlowBlock[], room: (page: number) => number): number[][] {
  const pages: number[][] = [[]];
  let used = 0;
  for (let i = 0; i < blocks.length; i++) {
    let group = blocks[i].height;
    for (let next = i; blocks[next].keepWithNext && next + 1 < blocks.length; next++) {
      group += blocks[next + 1].height;
    }
    const page = pages[pages.length - 1];
    // Only the first block of a group is tested: the others follow it onto its page.
    const first = i === 0 || !blocks[i - 1].keepWithNext;
    if (first && page.length > 0 && used + group > room(pages.length - 1)) {
      pages.push([i]);
      used = blocks[i].height;
    } else {
      page.push(i);
      used += blocks[i].height;
    }
  }
  return pages;
}

/** Whether two paginations hold the same pages. */
export function samePages(a: readonly number[][], b: readonly number[][]): boolean {
  return a.length === b.length && a.every((page, i) => page.join() === b[i].join());
}
