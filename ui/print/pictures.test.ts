import { describe, expect, it } from 'vitest';

import { GALLERY_FILES } from './gallery';
import { pictureFile } from './pictures';

const cubes = 'b06ed750-60dd-479e-8045-994b5b889b04';
const gallery = new Map([[cubes, '/opt/kerbelle/public/skills/cubes.jpg']]);

describe('pictureFile', () => {
  it.each([
    [
      'imported, folder without separator',
      'pictures/a.png',
      '/home/k/data',
      '/',
      '/home/k/data/pictures/a.png',
    ],
    [
      'imported, folder with separator',
      'pictures/a.png',
      '/home/k/data/',
      '/',
      '/home/k/data/pictures/a.png',
    ],
    ['imported, Windows folder', 'pictures\\a.JPG', 'D:\\Classe', '\\', 'D:\\Classe\\pictures\\a.JPG'],
    [
      'imported, Windows folder with separator',
      'pictures\\a.JPG',
      'D:\\Classe\\',
      '\\',
      'D:\\Classe\\pictures\\a.JPG',
    ],
    ['prefix alone decides', 'picturesX.png', '/d', '/', '/d/picturesX.png'],
    ['gallery key', cubes, '/d', '/', '/opt/kerbelle/public/skills/cubes.jpg'],
    ['gallery key not resolved', '352a3133-629c-4c0b-bb63-9d6d5a536612', '/d', '/', undefined],
    ['unknown key', 'ffffffff-0000-4000-8000-000000000000', '/d', '/', undefined],
    ['empty', '', '/d', '/', undefined],
    ['absent', undefined, '/d', '/', undefined],
    ['not a text', 42, '/d', '/', undefined],
  ])('%s', (_name, value, dataPath, separator, file) => {
    expect(pictureFile(value, dataPath, separator, gallery)).toBe(file);
  });

  it('knows the nine built-in pictures by their stored keys', () => {
    expect(Object.keys(GALLERY_FILES)).toHaveLength(9);
    expect(GALLERY_FILES[cubes]).toBe('cubes.jpg');
    for (const key of Object.keys(GALLERY_FILES))
      expect(key).toMatch(/^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$/);
  });
});
