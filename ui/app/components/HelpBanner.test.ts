import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { defineComponent, h, nextTick } from 'vue';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { Quasar } from 'quasar';
import HelpBanner from './HelpBanner.vue';
import { useSettingsStore } from '../../data/stores/settings';
import type { Settings } from '../../data/settings-files';

// The store writes settings.json through the shell; the page's shell API is replaced here, nothing else.
const written = vi.hoisted(() => [] as { path: string; text: string }[]);
vi.mock('../../shell/fs', () => ({
  exists: vi.fn(async () => true),
  mkdir: vi.fn(async () => undefined),
  readTextFile: vi.fn(async () => '{}'),
  writeTextFile: vi.fn(async (path: string, text: string) => void written.push({ path, text })),
  replaceTextFile: vi.fn(async (path: string, text: string) => void written.push({ path, text })),
  rename: vi.fn(async () => undefined),
  remove: vi.fn(async () => undefined),
}));
vi.mock('../../shell/path', () => ({
  join: vi.fn(async (...parts: string[]) => parts.join('/')),
  appConfigDir: vi.fn(async () => '/config'),
  sep: () => '/',
}));

let pinia: Pinia;
let wrapper: VueWrapper | undefined;

const CREATE = 'Les classes à plusieurs niveaux doivent être séparées en plusieurs classes.';
const MODEL = 'Les modèles vides ne contiennent aucune compétences par défaut, vous devrez toutes les créer.';

function mountBanners(banners: { id: string; text: string }[]) {
  const Host = defineComponent({ render: () => banners.map((banner) => h(HelpBanner, banner)) });
  wrapper = mount(Host, { global: { plugins: [pinia, Quasar] } });
  return wrapper;
}

function shownTexts(): string[] {
  return wrapper!.findAll('.q-banner p').map((paragraph) => paragraph.text());
}

beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  written.length = 0;
  const store = useSettingsStore();
  store.dataPath = '/data';
  store.settings = {} as Settings;
  // As after a start-up that read settings.json: the store writes the file only then.
  store.configState = 'loaded';
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('HelpBanner', () => {
  it('shows a hint never hidden, also without a help object, as plain text in an orange banner', () => {
    mountBanners([{ id: 'createClassroom', text: CREATE }]);
    const banner = wrapper!.find('.q-banner');
    expect(banner.classes()).toEqual(expect.arrayContaining(['bg-orange-9', 'text-white']));
    expect(banner.find('.q-banner__avatar .q-icon').text()).toBe('info');
    expect(shownTexts()).toEqual([CREATE]);
    expect(banner.find('.q-checkbox').text()).toBe('Ne plus afficher');
    expect(banner.find('.q-checkbox').attributes('aria-checked')).toBe('false');
  });

  it('renders nothing for an identifier already hidden', () => {
    useSettingsStore().settings = { help: { createClassroom: false } } as unknown as Settings;
    mountBanners([
      { id: 'createClassroom', text: CREATE },
      { id: 'createClassroomModel', text: MODEL },
    ]);
    expect(shownTexts()).toEqual([MODEL]);
  });

  it('"Ne plus afficher" hides every banner of that identifier at once and records the flag', async () => {
    mountBanners([
      { id: 'createClassroom', text: CREATE },
      { id: 'createClassroomModel', text: MODEL },
      { id: 'createClassroom', text: CREATE },
    ]);
    expect(shownTexts()).toEqual([CREATE, MODEL, CREATE]);
    await wrapper!.find('.q-checkbox').trigger('click');
    await nextTick();
    expect(shownTexts()).toEqual([MODEL]);
    expect(useSettingsStore().settings.help).toEqual({ createClassroom: false });
    await vi.waitFor(() => expect(written.length).toBeGreaterThan(0));
    expect(JSON.parse(written.at(-1)!.text).help).toEqual({ createClassroom: false });
  });

  it('follows the settings when they are replaced', async () => {
    mountBanners([{ id: 'quickAddSkillGroup', text: 'x' }]);
    expect(shownTexts()).toEqual(['x']);
    await useSettingsStore().setSettings(
      { help: { quickAddSkillGroup: false } } as unknown as Settings,
      true,
    );
    await nextTick();
    expect(shownTexts()).toEqual([]);
    await useSettingsStore().setSettings({ help: { quickAddSkillGroup: true } } as unknown as Settings, true);
    await nextTick();
    expect(shownTexts()).toEqual(['x']);
  });
});
