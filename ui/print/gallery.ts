import { resolveResource } from '../shell/path';

// The built-in pictures' keys, as stored in the teachers' data, and their files in the resource folder.
// Kept here until the gallery's own catalogue can be read from the print page.
export const GALLERY_FILES: Readonly<Record<string, string>> = Object.freeze({
  '352a3133-629c-4c0b-bb63-9d6d5a536612': 'compter3.jpg',
  '42f5b702-3ebb-40fc-a51a-78618fca0b6a': 'constellation6.jpg',
  '5ea56462-7063-4bed-9808-4f0d36453550': 'comptine3.jpg',
  '380dea0b-9fbf-4d8d-bfe8-3f6eb384f794': 'comptine10.jpg',
  '596d7313-b071-4d92-86e9-f6c66617ca84': 'ecrire_prenom.jpg',
  'a41cd310-7cd9-4f59-ad5f-a0d62bc9cd20': 'tenir_crayon.jpg',
  'b06ed750-60dd-479e-8045-994b5b889b04': 'cubes.jpg',
  '24ca7abf-341b-4651-8e55-3d965821917e': 'sauter_obstacle.jpg',
  '0440c084-8521-4dfe-b05b-3aa2e26d48f4': 'ecrire_jusqua_3.jpg',
});

/** Each gallery key with the absolute path of its file; empty when the paths cannot be resolved. */
export async function galleryPaths(): Promise<Map<string, string>> {
  const entries = Object.entries(GALLERY_FILES);
  try {
    const paths = await Promise.all(entries.map(([, url]) => resolveResource(`../public/skills/${url}`)));
    return new Map(entries.map(([key], i) => [key, paths[i]]));
  } catch (error) {
    console.error('Error updating pictures path:', error);
    return new Map();
  }
}
