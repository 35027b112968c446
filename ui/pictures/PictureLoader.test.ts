import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { Quasar } from 'quasar';
import { DataFolder } from '../data/data-folder';
import { convertFileSrc, setTransport, type InvokeArgs } from '../shell/core';
import { PICTURES_CATALOGUE } from './catalogue';
import { useMediaStore } from './media-store';
import PictureLoader from './PictureLoader.vue';

// The shell is replaced at its boundary, the transport: every call the field makes is recorded, in order,
// together with the field's events.
type Handler = (args: Record<string, unknown>) => unknown;

const CHOSEN = '/home/anne/Photos/IMG_01.JPG';
const DATA = '/home/anne/Classe';
const CUBES = 'b06ed750-60dd-479e-8045-994b5b889b04';
const UUID_NAME = /^pictures\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.JPG$/;

const standard: Record<string, Handler> = {
  'plugin:dialog|open': () => CHOSEN,
  'plugin:fs|mkdir': () => null,
  'plugin:path|extname': ({ path }) => {
    const name = String(path).split('/').pop()!;
    if (!name.includes('.')) throw 'the file name has no extension';
    return name.slice(name.lastIndexOf('.') + 1);
  },
  'plugin:path|join': ({ paths }) => (paths as string[]).join('/'),
  copy_picture: () => true,
  'plugin:log|log': () => null,
  'plugin:event|emit': () => null,
};

let record: (string | [string, unknown])[];
let calls: { cmd: string; args: Record<string, unknown> }[];
let pinia: Pinia;
let wrapper: VueWrapper | undefined;

function useShell(overrides: Record<string, Handler> = {}): void {
  const handlers = { ...standard, ...overrides };
  setTransport(async (cmd: string, args: InvokeArgs) => {
    const named = args as Record<string, unknown>;
    calls.push({ cmd, args: named });
    record.push(cmd);
    const handler = handlers[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    return handler(named);
  });
}

function mountField(props: Record<string, unknown> = {}) {
  wrapper = mount(PictureLoader, {
    props: {
      label: 'Photo',
      'onUpdate:modelValue': (value: string) => record.push(['update:modelValue', value]),
      onChange: () => record.push('change'),
      ...props,
    },
    global: { plugins: [pinia, Quasar] },
    attachTo: document.body,
  });
  return wrapper;
}

const events = () => record.filter((entry) => Array.isArray(entry) || entry === 'change');
const notices = () => calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args.payload);
const buttonLabels = () => wrapper!.findAll('.picture-buttons .q-btn .block').map((b) => b.text());
const picture = () => wrapper!.find('.picture-card img');

async function startImport() {
  await wrapper!.find('.picture-add').trigger('click');
  await flushPromises();
}

beforeEach(() => {
  record = [];
  calls = [];
  pinia = createPinia();
  setActivePinia(pinia);
  DataFolder.setDataPath(DATA);
  useShell();
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
  setTransport(null);
  vi.restoreAllMocks();
});

describe('PictureLoader import', () => {
  it('asks for one picture, makes the folder, names the copy and only then takes the value', async () => {
    mountField();
    await startImport();
    const name = (events()[0] as [string, string])[1];
    expect(name).toMatch(UUID_NAME);
    const dest = `${DATA}/${name}`;
    expect(calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      [
        'plugin:dialog|open',
        { multiple: false, filters: [{ name: 'Image', extensions: ['png', 'jpeg', 'jpg'] }] },
      ],
      ['plugin:fs|mkdir', { path: `${DATA}/pictures`, recursive: true }],
      ['plugin:path|extname', { path: CHOSEN }],
      ['plugin:path|join', { paths: ['pictures', name.slice('pictures/'.length)] }],
      ['copy_picture', { src: CHOSEN, dest, resize: true }],
    ]);
    // The value, then "change", after the copy.
    expect(record.slice(-3)).toEqual(['copy_picture', ['update:modelValue', name], 'change']);
    expect(picture().attributes('src')).toBe(convertFileSrc(dest));
    expect(buttonLabels()).toEqual([]);
  });

  it('draws a new name for every import', async () => {
    mountField();
    await startImport();
    await wrapper!.find('.picture-remove').trigger('click');
    await startImport();
    const names = events()
      .filter((e): e is [string, string] => Array.isArray(e) && e[1] !== '')
      .map((e) => e[1]);
    expect(names).toHaveLength(2);
    expect(names[0]).not.toBe(names[1]);
  });

  it('shows a spinner instead of both buttons while the copy runs, and keeps the value until it ends', async () => {
    let finish!: () => void;
    useShell({ copy_picture: () => new Promise((resolve) => (finish = () => resolve(true))) });
    mountField();
    await startImport();
    expect(wrapper!.find('.q-spinner-mat, .q-spinner').exists()).toBe(true);
    expect(buttonLabels()).toEqual([]);
    expect(events()).toEqual([]);
    finish();
    await flushPromises();
    expect(wrapper!.find('.q-spinner').exists()).toBe(false);
    expect(events().map((e) => (Array.isArray(e) ? e[0] : e))).toEqual(['update:modelValue', 'change']);
  });

  it('a cancelled chooser is a failed selection: red notice, nothing else', async () => {
    useShell({ 'plugin:dialog|open': () => null });
    mountField({ modelValue: '' });
    await startImport();
    expect(notices()).toEqual(['Problème dans la sélection']);
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:dialog|open', 'plugin:log|log', 'plugin:event|emit']);
    expect(events()).toEqual([]);
    expect(buttonLabels()).toEqual(['Ajouter une photo', "Gallerie d'images"]);
  });

  it.each<{ step: string; failing: Record<string, Handler>; last: string; told: string; logged?: number }>([
    {
      step: 'the folder',
      failing: { 'plugin:fs|mkdir': () => Promise.reject('Permission denied') },
      last: 'plugin:fs|mkdir',
      told: 'Permission denied',
      logged: 1,
    },
    {
      step: 'the extension',
      failing: { 'plugin:dialog|open': () => '/home/anne/Photos/IMG_01' },
      last: 'plugin:path|extname',
      told: 'the file name has no extension',
      logged: 1,
    },
    {
      step: 'the name',
      failing: { 'plugin:path|join': () => Promise.reject('bad path') },
      last: 'plugin:path|join',
      told: 'bad path',
      logged: 1,
    },
    {
      step: 'the copy',
      failing: { copy_picture: () => Promise.reject('Error Not a JPEG file: starts with 0x89 0x50') },
      last: 'copy_picture',
      told: 'Error Not a JPEG file: starts with 0x89 0x50',
    },
  ])(
    'stops at a failure of $step: told in French with the failure, no later step, value and buttons back',
    async ({ failing, last, told, logged = 0 }) => {
      const consoleLines = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      useShell(failing);
      mountField();
      await startImport();
      // The failing step, then the error's log record and notification only.
      expect(calls.map((c) => c.cmd).slice(-3)).toEqual([last, 'plugin:log|log', 'plugin:event|emit']);
      expect(notices()).toEqual([`La photo n'a pas pu être importée. ${told}`]);
      expect(events()).toEqual([]);
      expect(buttonLabels()).toEqual(['Ajouter une photo', "Gallerie d'images"]);
      expect(wrapper!.find('.picture-card').exists()).toBe(false);
      expect(consoleLines).toHaveBeenCalledTimes(logged);
    },
  );

  it('imports nothing while no data folder is known', async () => {
    DataFolder.dataPath = '';
    mountField();
    await startImport();
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:log|log', 'plugin:event|emit']);
    expect(notices()).toEqual(["La photo n'a pas pu être importée. Aucun dossier de données n'est ouvert."]);
    expect(events()).toEqual([]);
  });
});

describe('PictureLoader display', () => {
  beforeEach(() => {
    useMediaStore().picturesList = {
      [CUBES]: {
        ...PICTURES_CATALOGUE[CUBES],
        tags: ['manipulation'],
        path: '/opt/k/public/skills/cubes.jpg',
      },
    };
  });

  it.each([
    { value: '', buttons: ['Ajouter une photo', "Gallerie d'images"], src: undefined },
    { value: '', gallery: false, buttons: ['Ajouter une photo'], src: undefined },
    { value: 'pictures/a.png', buttons: [], src: convertFileSrc(`${DATA}/pictures/a.png`) },
    { value: 'pictures\\a.png', buttons: [], src: convertFileSrc(`${DATA}/pictures/a.png`) },
    { value: CUBES, buttons: [], src: convertFileSrc('/opt/k/public/skills/cubes.jpg') },
    // A key the catalogue does not know: the caption alone, the value untouched.
    { value: '00000000-0000-4000-8000-000000000000', buttons: [], src: undefined },
  ])('$value (gallery $gallery) shows $buttons and $src', async ({ value, gallery, buttons, src }) => {
    mountField({ modelValue: value, ...(gallery === undefined ? {} : { gallery }) });
    await nextTick();
    expect(wrapper!.find('.picture-label').text()).toBe('Photo');
    expect(buttonLabels()).toEqual(buttons);
    expect(picture().exists() ? picture().attributes('src') : undefined).toBe(src);
    expect(wrapper!.findComponent({ name: 'PictureGalleryDialog' }).exists()).toBe(gallery !== false);
    expect(events()).toEqual([]);
  });

  it('follows the value when the holder replaces it', async () => {
    mountField({ modelValue: 'pictures/a.png' });
    await wrapper!.setProps({ modelValue: CUBES });
    expect(picture().attributes('src')).toBe(convertFileSrc('/opt/k/public/skills/cubes.jpg'));
    await wrapper!.setProps({ modelValue: '' });
    expect(picture().exists()).toBe(false);
    expect(buttonLabels()).toEqual(['Ajouter une photo', "Gallerie d'images"]);
    expect(events()).toEqual([]);
  });

  it('shows a gallery picture once the store has its path', async () => {
    useMediaStore().picturesList = {};
    mountField({ modelValue: CUBES });
    await nextTick();
    expect(picture().exists()).toBe(false);
    useMediaStore().picturesList = {
      [CUBES]: { ...PICTURES_CATALOGUE[CUBES], tags: ['manipulation'], path: '/p/cubes.jpg' },
    };
    await nextTick();
    expect(picture().attributes('src')).toBe(convertFileSrc('/p/cubes.jpg'));
  });

  it('removing empties the value, then says "change"; no file is touched', async () => {
    mountField({ modelValue: 'pictures/a.png' });
    await wrapper!.find('.picture-remove').trigger('click');
    expect(events()).toEqual([['update:modelValue', ''], 'change']);
    expect(calls).toEqual([]);
    expect(buttonLabels()).toEqual(['Ajouter une photo', "Gallerie d'images"]);
  });

  it('a picture that cannot be loaded says so, keeps the value, and can still be removed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    mountField({ modelValue: 'pictures/a.png' });
    await picture().trigger('error');
    expect(wrapper!.find('.picture-missing').text()).toContain('Image introuvable');
    expect(picture().exists()).toBe(false);
    expect(buttonLabels()).toEqual([]);
    expect(events()).toEqual([]);
    // Another value is tried afresh.
    await wrapper!.setProps({ modelValue: CUBES });
    expect(wrapper!.find('.picture-missing').exists()).toBe(false);
    await wrapper!.setProps({ modelValue: 'pictures/a.png' });
    await picture().trigger('error');
    await wrapper!.find('.picture-missing .picture-remove').trigger('click');
    expect(events()).toEqual([['update:modelValue', ''], 'change']);
  });

  it.each([
    { filters: ['grayscale', ''], classes: ['grayscale'] },
    { filters: [''], classes: [] },
    { filters: [], classes: [] },
  ])('gives the picture the classes $classes in the card and the full view', async ({ filters, classes }) => {
    mountField({ modelValue: 'pictures/a.png', filters });
    const extra = (element: Element) => [...element.classList].filter((c) => !c.startsWith('picture-'));
    expect(extra(picture().element)).toEqual(classes);
    await wrapper!.find('.picture-view').trigger('click');
    await flushPromises();
    const full = document.querySelector('.picture-full-image')!;
    expect(extra(full)).toEqual(classes);
    (full as HTMLElement).click();
    await flushPromises();
    expect(wrapper!.find('.picture-card img').exists()).toBe(true);
    expect(events()).toEqual([]);
  });

  it('shows its action bars from the start until the pointer leaves the picture', async () => {
    mountField({ modelValue: 'pictures/a.png' });
    const bars = () => wrapper!.findAll('.picture-bar').length;
    expect(bars()).toBe(2);
    await wrapper!.find('.picture-card').trigger('mouseleave');
    expect(bars()).toBe(0);
    await wrapper!.find('.picture-card').trigger('mouseenter');
    expect(bars()).toBe(2);
  });

  it('takes a gallery pick as its value once the gallery is confirmed', async () => {
    mountField();
    await wrapper!.find('.picture-gallery-button').trigger('click');
    await flushPromises();
    document.querySelector<HTMLElement>(`.gallery-tile[data-key="${CUBES}"]`)!.click();
    await nextTick();
    expect(events()).toEqual([]);
    const valider = [...document.querySelectorAll<HTMLElement>('.gallery-actions .q-btn')].find((b) =>
      b.textContent?.trim().endsWith('Valider'),
    )!;
    valider.click();
    await flushPromises();
    expect(events()).toEqual([['update:modelValue', CUBES], 'change']);
    expect(picture().attributes('src')).toBe(convertFileSrc('/opt/k/public/skills/cubes.jpg'));
  });
});
