import type { GalleryPicture } from './catalogue';

/**
 * The form in which searches and pictures are compared: lower case, accents dropped, then only a–z, digits
 * and white space, trimmed. So "jusqu'à" becomes one word, "jusqua".
 */
export function normaliseSearch(text: string | null | undefined): string {
  return (text ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9\s]/g, '')
    .trim();
}

function words(text: string): string[] {
  return text.split(/\s+/).filter((word) => word !== '');
}

/** The normalised words of a search; none for a search that normalises to nothing. */
export function searchWords(search: string | null | undefined): string[] {
  return words(normaliseSearch(search));
}

/** Every word in the title or in one of the tags. */
function matches(picture: GalleryPicture, wanted: string[]): boolean {
  const title = normaliseSearch(picture.title);
  const tags = picture.tags.map(normaliseSearch);
  return wanted.every((word) => title.includes(word) || tags.some((tag) => tag.includes(word)));
}

/** The entries that the search shows, in their given order. */
export function filterPictures<T extends GalleryPicture>(
  entries: [string, T][],
  search: string | null | undefined,
): [string, T][] {
  const wanted = searchWords(search);
  if (wanted.length === 0) return entries;
  return entries.filter(([, picture]) => matches(picture, wanted));
}

/** The search after a click on a tag's chip: the tag appended as written, unless it is already searched. */
export function searchWithTag(search: string | null | undefined, tag: string): string {
  const current = search ?? '';
  const trimmed = current.trim();
  const wanted = normaliseSearch(tag);
  if (words(trimmed).some((word) => normaliseSearch(word) === wanted)) return current;
  return trimmed === '' ? tag : `${trimmed} ${tag}`;
}
