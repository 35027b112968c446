import { PICTURES_DIR } from '../data/data-folder';

/**
 * The file a picture value names: an imported name below the data folder (a separator added when the
 * folder's path has none), a gallery key through `gallery`, or nothing for an empty value or an unknown key.
 */
export function pictureFile(
  value: unknown,
  dataPath: string,
  separator: string,
  gallery: ReadonlyMap<string, string>,
): string | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  if (value.startsWith(PICTURES_DIR)) {
    const folder = dataPath.endsWith(separator) ? dataPath : dataPath + separator;
    return folder + value;
  }
  const path = gallery.get(value);
  return path ? path : undefined;
}
