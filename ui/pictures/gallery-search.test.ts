import { describe, expect, it } from 'vitest';
import { PICTURES_CATALOGUE } from './catalogue';
import { filterPictures, normaliseSearch, searchWithTag } from './gallery-search';

const ALL = Object.values(PICTURES_CATALOGUE).map((picture) => picture.title);
const MATHS = [
  "Compter jusqu'à 3",
  "Constellation jusqu'à 6",
  "Comptine jusqu'à 3",
  "Comptine jusqu'à 10",
  "J'écris les chiffres jusqu'à 3",
];

function titlesFor(search: string | null): string[] {
  return filterPictures(Object.entries(PICTURES_CATALOGUE), search).map(([, picture]) => picture.title);
}

describe('gallery search', () => {
  it.each([
    { search: '', shown: ALL },
    { search: null, shown: ALL },
    { search: '   ', shown: ALL },
    { search: '!!!', shown: ALL },
    { search: 'mathématiques', shown: MATHS },
    { search: 'MATHEMATIQUES', shown: MATHS },
    { search: 'mathematiques', shown: MATHS },
    { search: "jusqu'à", shown: MATHS },
    { search: 'comptine 10', shown: ["Comptine jusqu'à 10"] },
    { search: 'numerique 3', shown: ["Comptine jusqu'à 3"] },
    { search: 'crayon écriture', shown: ['Je sais tenir un crayon'] },
    { search: '3', shown: ["Compter jusqu'à 3", "Comptine jusqu'à 3", "J'écris les chiffres jusqu'à 3"] },
    {
      search: 'ecri',
      shown: ['Je sais écrire mon prénom', 'Je sais tenir un crayon', "J'écris les chiffres jusqu'à 3"],
    },
    { search: 'obstacle sauter', shown: ['Sauter un obstacle'] },
    { search: '  Sauter\t  obstacle ', shown: ['Sauter un obstacle'] },
    // A word may be found in the title and another in a tag of the same picture.
    { search: 'cubes manipulation', shown: ["J'empile des cubes"] },
    // Words combine with AND: no picture has both.
    { search: 'cubes motricite', shown: [] },
    // Punctuation inside a word joins its pieces, it does not split them.
    { search: "j'empile", shown: ["J'empile des cubes"] },
    { search: 'xyz', shown: [] },
  ])('"$search" shows $shown', ({ search, shown }) => {
    expect(titlesFor(search)).toEqual(shown);
  });

  it.each([
    { text: "J'écris les chiffres jusqu'à 3", normal: 'jecris les chiffres jusqua 3' },
    { text: 'mathématiques', normal: 'mathematiques' },
    { text: 'Motricité', normal: 'motricite' },
    // Decomposed accents (as some keyboards and file names give them) read as the precomposed ones.
    { text: 'e\u0301criture', normal: 'ecriture' },
    { text: '  Œuf, 10 ! ', normal: 'uf 10' },
    { text: undefined, normal: '' },
  ])('normalises "$text" to "$normal"', ({ text, normal }) => {
    expect(normaliseSearch(text)).toBe(normal);
  });
});

describe('tag chip', () => {
  it.each([
    { search: 'Comptine', tag: 'comptine', after: 'Comptine' },
    { search: 'comptine ', tag: 'comptine', after: 'comptine ' },
    { search: 'mathematiques 3', tag: 'mathématiques', after: 'mathematiques 3' },
    { search: '', tag: 'comptine', after: 'comptine' },
    { search: null, tag: 'comptine', after: 'comptine' },
    { search: '   ', tag: 'écriture', after: 'écriture' },
    { search: '10 ', tag: 'comptine', after: '10 comptine' },
    { search: '  cubes  ', tag: 'numérique', after: 'cubes numérique' },
    // A word that only contains the tag is not the tag.
    { search: 'comptines', tag: 'comptine', after: 'comptines comptine' },
  ])('"$search" + chip "$tag" gives "$after"', ({ search, tag, after }) => {
    expect(searchWithTag(search, tag)).toBe(after);
  });
});
