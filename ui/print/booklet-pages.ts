import { onBeforeUnmount, shallowRef, watch, type Ref, type ShallowRef } from 'vue';
import { keptWithNext, type BookletBlock } from './booklet';
import { paginate, samePages, type Piece, type Span } from './pagination';

/** One pixel of slack for the rounding of the measures. */
const SLACK = 1;

/** The lines of text and the pictures of a block, from its top. */
function spansOf(element: HTMLElement, scale: number): Span[] {
  const top = element.getBoundingClientRect().top;
  const rects: DOMRect[] = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    range.selectNodeContents(text);
    rects.push(...range.getClientRects());
  }
  for (const picture of element.querySelectorAll('img')) rects.push(picture.getBoundingClientRect());
  return rects.map((rect) => ({ top: (rect.top - top) / scale, bottom: (rect.bottom - top) / scale }));
}

/**
 * The booklet's pages after the cover, built here rather than left to the printer so that each carries the
 * pupil's name and its number, and the window shows the pages that print. Each block is measured where it
 * stands under `root` (every page body has the same width) and the blocks are dealt out again whenever one's
 * height or the blocks change.
 */
export function useBookletPages(
  blocks: Readonly<Ref<readonly BookletBlock[]>>,
  root: Readonly<Ref<HTMLElement | undefined>>,
): Readonly<ShallowRef<Piece[][]>> {
  const pages = shallowRef<Piece[][]>([]);

  function layOut(): void {
    const boxes = root.value ? [...root.value.querySelectorAll<HTMLElement>('.page-box')] : [];
    if (!boxes.length) return;
    // The screen shows the boxes scaled; their layout is not.
    const scale = boxes[0].getBoundingClientRect().width / boxes[0].offsetWidth;
    const height = (element: Element | null) => (element?.getBoundingClientRect().height ?? 0) / scale;
    const first = height(boxes[0].querySelector('.page-body'));
    if (!(first > 0)) {
      // Not laid out (no display): all on one page.
      const one = [blocks.value.map((_, at) => ({ at, from: 0 }))];
      if (!samePages(one, pages.value)) pages.value = one;
      return;
    }
    const rest = boxes.length > 1 ? height(boxes[1].querySelector('.page-body')) : first;
    const shown = new Map<string, HTMLElement>();
    for (const element of root.value!.querySelectorAll<HTMLElement>('[data-block]')) {
      if (!shown.has(element.dataset.block!)) shown.set(element.dataset.block!, element);
    }
    const next = paginate(
      blocks.value.map((block) => {
        const element = shown.get(block.key);
        return {
          height: element ? height(element) : 0,
          keepWithNext: keptWithNext(block),
          spans: () => (element ? spansOf(element, scale) : []),
        };
      }),
      (page) => (page === 0 ? first : rest) - SLACK,
    );
    if (!samePages(next, pages.value)) pages.value = next;
  }

  let resized: ResizeObserver | undefined;
  function watchSizes(): void {
    resized?.disconnect();
    if (typeof ResizeObserver === 'undefined' || !root.value) return;
    resized ??= new ResizeObserver(() => layOut());
    for (const element of root.value.querySelectorAll('[data-block], .page-body')) resized.observe(element);
  }

  // New blocks start on one page, then are dealt out once measured: both before the window paints. The
  // empty page after it gives the room of the pages that follow the first.
  watch(blocks, (now) => (pages.value = [now.map((_, at) => ({ at, from: 0 })), []]), { immediate: true });
  watch(
    [pages, root],
    () => {
      watchSizes();
      layOut();
    },
    { flush: 'post' },
  );
  onBeforeUnmount(() => resized?.disconnect());
  return pages;
}
