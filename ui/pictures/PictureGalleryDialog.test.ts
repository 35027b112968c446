import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { Quasar } from 'quasar';
import { PICTURES_CATALOGUE } from './catalogue';
import { useMediaStore, type ResolvedPicture } from './media-store';
import PictureGalleryDialog from './PictureGalleryDialog.vue';

const KEYS = Object.keys(PICTURES_CATALOGUE);
const COMPTINE_10 = '380dea0b-9fbf-4d8d-bfe8-3f6eb384f794';
const CUBES = 'b06ed750-60dd-479e-8045-994b5b889b04';

let pinia: Pinia;
let wrapper: VueWrapper | undefined;
let record: unknown[][];

// A holder that binds both values two-way, as the picture field does.
async function mountGallery(props: Record<string, unknown> = {}) {
  const gallery = mount(PictureGalleryDialog, {
    props: {
      showed: true,
      'onUpdate:showed': (showed: boolean) => {
        record.push(['update:showed', showed]);
        void gallery.setProps({ showed });
      },
      'onUpdate:modelValue': (key: string) => {
        record.push(['update:modelValue', key]);
        void gallery.setProps({ modelValue: key });
      },
      onValid: () => record.push(['valid']),
      onCancel: () => record.push(['cancel']),
      ...props,
    },
    global: { plugins: [pinia, Quasar] },
    attachTo: document.body,
  });
  wrapper = gallery;
  await flushPromises();
  return gallery;
}

const all = <T extends Element = HTMLElement>(selector: string) => [
  ...document.querySelectorAll<T>(selector),
];
const tiles = () => all('.gallery-tile');
const shownKeys = () => tiles().map((tile) => tile.dataset.key);
const selectedKeys = () => all('.gallery-tile.selected').map((tile) => tile.dataset.key);
const tile = (key: string) => document.querySelector<HTMLElement>(`.gallery-tile[data-key="${key}"]`)!;
const action = (label: string) =>
  all('.gallery-actions .q-btn').find((button) => button.querySelector('.block')?.textContent === label)!;
const searchInput = () => document.querySelector<HTMLInputElement>('.q-dialog input')!;
const isOpen = () => document.querySelector('.gallery-card') !== null;

async function typeSearch(text: string) {
  searchInput().value = text;
  searchInput().dispatchEvent(new Event('input'));
  await flushPromises();
}

async function click(element: HTMLElement) {
  element.click();
  await flushPromises();
}

beforeEach(() => {
  record = [];
  pinia = createPinia();
  setActivePinia(pinia);
  const list: Record<string, ResolvedPicture> = {};
  for (const [key, picture] of Object.entries(PICTURES_CATALOGUE)) {
    list[key] = { ...picture, tags: [...picture.tags], path: `/res/public/skills/${picture.url}` };
  }
  useMediaStore().picturesList = list;
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

describe('PictureGalleryDialog', () => {
  it('lists the store in catalogue order, each with its picture, title and chips', async () => {
    await mountGallery();
    expect(document.querySelector('.gallery-header')!.textContent).toContain("Galerie d'images");
    expect(shownKeys()).toEqual(KEYS);
    const cubes = tile(CUBES);
    const img = cubes.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(
      `asset://localhost/${encodeURIComponent('/res/public/skills/cubes.jpg')}`,
    );
    expect(img.getAttribute('alt')).toBe("J'empile des cubes");
    expect(cubes.querySelector('.tile-title')!.textContent!.trim()).toBe("J'empile des cubes");
    expect(
      [...tile(COMPTINE_10).querySelectorAll('.q-chip')].map((chip) => chip.textContent!.trim()),
    ).toEqual(['comptine', 'numérique', 'mathématiques']);
  });

  it('filters as the teacher types, and shows the search above the input', async () => {
    await mountGallery();
    await typeSearch('comptine 10');
    expect(shownKeys()).toEqual([COMPTINE_10]);
    expect(document.querySelector('.gallery-search-text')!.textContent).toBe('comptine 10');
  });

  it('selects a clicked tile at once; "Valider" closes, confirms the key, then says "valid"', async () => {
    await mountGallery();
    expect(action('Valider').hasAttribute('disabled')).toBe(true);
    await click(tile(CUBES));
    expect(record).toEqual([['update:modelValue', CUBES]]);
    expect(selectedKeys()).toEqual([CUBES]);
    expect(tile(CUBES).querySelector('.tile-check')).not.toBeNull();
    await click(action('Valider'));
    expect(record.slice(1)).toEqual([['update:showed', false], ['update:modelValue', CUBES], ['valid']]);
  });

  it('"Valider" does nothing without a selection', async () => {
    await mountGallery();
    await click(action('Valider'));
    expect(record).toEqual([]);
    expect(isOpen()).toBe(true);
  });

  it('"Annuler" closes and says "cancel"; the cross only closes', async () => {
    await mountGallery();
    await click(action('Annuler'));
    expect(record).toEqual([['update:showed', false], ['cancel']]);
    await wrapper!.setProps({ showed: true });
    await flushPromises();
    await click(document.querySelector<HTMLElement>('.gallery-close')!);
    expect(record.slice(2)).toEqual([['update:showed', false]]);
  });

  it('a chip adds its tag to the search without selecting its tile', async () => {
    await mountGallery();
    await typeSearch('10 ');
    await click(tile(COMPTINE_10).querySelector<HTMLElement>('.q-chip')!);
    expect(searchInput().value).toBe('10 comptine');
    expect(shownKeys()).toEqual([COMPTINE_10]);
    expect(selectedKeys()).toEqual([]);
    expect(record).toEqual([]);
  });

  it('a chip after the input was cleared sets the search to the tag alone', async () => {
    await mountGallery();
    await typeSearch('cubes');
    await click(document.querySelector<HTMLElement>('.q-field__focusable-action')!);
    expect(shownKeys()).toEqual(KEYS);
    await click(tile(COMPTINE_10).querySelector<HTMLElement>('.q-chip')!);
    expect(searchInput().value).toBe('comptine');
  });

  it('keeps a selection that the search hides, and "Valider" still returns it', async () => {
    await mountGallery();
    await click(tile(CUBES));
    await typeSearch('sauter');
    expect(selectedKeys()).toEqual([]);
    await click(action('Valider'));
    expect(record.slice(-2)).toEqual([['update:modelValue', CUBES], ['valid']]);
  });

  it('keeps its search and selection from one opening to the next', async () => {
    await mountGallery();
    await click(tile(CUBES));
    await typeSearch('cubes');
    await click(document.querySelector<HTMLElement>('.gallery-close')!);
    expect(isOpen()).toBe(false);
    await wrapper!.setProps({ showed: true });
    await flushPromises();
    expect(searchInput().value).toBe('cubes');
    expect(selectedKeys()).toEqual([CUBES]);
    expect(action('Valider').hasAttribute('disabled')).toBe(false);
  });

  it('takes the selection from the holder, and follows it', async () => {
    await mountGallery({ modelValue: COMPTINE_10 });
    expect(selectedKeys()).toEqual([COMPTINE_10]);
    await wrapper!.setProps({ modelValue: CUBES });
    expect(selectedKeys()).toEqual([CUBES]);
    await wrapper!.setProps({ modelValue: undefined });
    expect(selectedKeys()).toEqual([]);
    expect(action('Valider').hasAttribute('disabled')).toBe(true);
  });

  it('with an empty store shows no tile, and "Valider" only for a selection given by the holder', async () => {
    useMediaStore().picturesList = {};
    await mountGallery();
    expect(tiles()).toEqual([]);
    expect(action('Valider').hasAttribute('disabled')).toBe(true);
    await wrapper!.setProps({ modelValue: CUBES });
    expect(action('Valider').hasAttribute('disabled')).toBe(false);
  });

  it('stays open on the Escape key and on a click outside', async () => {
    await mountGallery();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keyup', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.querySelector<HTMLElement>('.q-dialog__backdrop')?.click();
    await flushPromises();
    expect(record).toEqual([]);
    expect(isOpen()).toBe(true);
  });
});
