import { PICTURES_DIR, DataFolder } from '../data/data-folder';
import { sep } from '../shell/path';
import type { GalleryPicture } from './catalogue';

/**
 * The imported picture's full path. A name written on Windows holds back-slashes; read here, they are
 * separators, so a data folder carried over keeps its pictures.
 */
export function importedFile(value: string): string {
  const name = sep() === '/' ? value.replaceAll('\\', '/') : value;
  return DataFolder.getFilePath(name);
}

/**
 * The file that a picture value names, or undefined when there is none to show. Read in this order:
 * nothing; an imported file (a bare "pictures" prefix: the separator is not part of the test); a gallery
 * key, whose entry may be missing or not resolved yet.
 */
export function pictureFile(
  value: string | null | undefined,
  gallery: Readonly<Record<string, GalleryPicture>>,
): string | undefined {
  if (!value) return undefined;
  if (value.startsWith(PICTURES_DIR)) return importedFile(value);
  const entry = Object.hasOwn(gallery, value) ? gallery[value] : undefined;
  return entry?.path ? entry.path : undefined;
}
