import { beforeEach, describe, expect, it } from 'vitest';
import { DataFolder } from '../data/data-folder';
import { pictureFile } from './picture-value';

const CUBES = 'b06ed750-60dd-479e-8045-994b5b889b04';
const JUMP = '24ca7abf-341b-4651-8e55-3d965821917e';
const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

const gallery = {
  [CUBES]: {
    title: "J'empile des cubes",
    tags: ['manipulation'],
    url: 'cubes.jpg',
    path: '/opt/k/public/skills/cubes.jpg',
  },
  // Not resolved yet.
  [JUMP]: { title: 'Sauter un obstacle', tags: ['motricité'], url: 'sauter_obstacle.jpg', path: '' },
};

beforeEach(() => DataFolder.setDataPath('/home/anne/Classe'));

describe('reading a picture value', () => {
  it.each([
    { value: '', file: undefined },
    { value: undefined, file: undefined },
    { value: null, file: undefined },
    { value: `pictures/${UUID}.JPG`, file: `/home/anne/Classe/pictures/${UUID}.JPG` },
    // Written on Windows: the back-slash is read as the separator.
    { value: `pictures\\${UUID}.jpg`, file: `/home/anne/Classe/pictures/${UUID}.jpg` },
    // The prefix test is bare: no separator needed.
    { value: `pictures${UUID}.png`, file: `/home/anne/Classe/pictures${UUID}.png` },
    // "pictures" is tested before the gallery, even for a name that is also a key.
    { value: 'pictures', file: '/home/anne/Classe/pictures' },
    { value: CUBES, file: '/opt/k/public/skills/cubes.jpg' },
    { value: JUMP, file: undefined },
    { value: UUID, file: undefined },
    { value: 'Pictures/a.jpg', file: undefined },
    // Names that every object has are not keys.
    { value: 'constructor', file: undefined },
    { value: '__proto__', file: undefined },
  ])('$value → $file', ({ value, file }) => {
    expect(pictureFile(value, gallery)).toBe(file);
  });
});
