// @vitest-environment jsdom
// The print page against a recording transport: what it asks the host, what it shows, what it sends back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { Notify, Quasar } from 'quasar';

import { freshDefaultSettings } from '../data/settings-files/settings';
import { setTransport, type InvokeArgs } from '../shell/core';
import { deliverEvent } from '../shell/event';
import PrintApp from './PrintApp.vue';

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

let calls: Call[];
let wrapper: VueWrapper | undefined;

beforeEach(() => {
  calls = [];
  setTransport(async (cmd: string, args: InvokeArgs) => {
    calls.push({ cmd, args: args as Record<string, unknown> });
    if (cmd === 'plugin:path|resolve_directory') return `/opt/kerbelle/${(args as { path: string }).path}`;
    return null;
  });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  setTransport(null);
  vi.useRealTimers();
});

const emits = (event: string) =>
  calls.filter((c) => c.cmd === 'plugin:event|emit' && c.args.event === event).map((c) => c.args.payload);

function payload(settings: Record<string, unknown>) {
  return {
    student: {
      id: 's1',
      classroom: 'c1',
      name: 'Léa Martin',
      evaluation:
        '<p>Très bien</p><script>window.ran = true</script><img src="x" onerror="window.ran = true">',
    },
    classroom: { id: 'c1', name: 'Moyenne Section A', startYear: 2024, archived: 0 },
    skills: [
      {
        id: 'd1',
        title: 'Mobiliser le langage',
        depth: 0,
        color: '#A8D0E6',
        icon: 'fa-solid fa-book',
        skills: [
          {
            id: 'm1',
            title: "L'oral",
            depth: 1,
            skills: [
              {
                id: 'k1',
                title: 'Nommer',
                depth: 2,
                valid: true,
                obtainingMonth: 'Mars',
                comment: '',
                picture: '',
              },
              {
                id: 'k2',
                title: 'Raconter',
                depth: 2,
                valid: true,
                obtainingMonth: 'Octobre',
                comment: '',
                picture: '',
              },
              {
                id: 'k3',
                title: 'Chanter',
                depth: 2,
                valid: false,
                obtainingMonth: '',
                comment: '',
                picture: '',
              },
            ],
          },
        ],
      },
    ],
    settings,
    dataPath: '/home/k/data',
  };
}

async function mountWithData(settings: Record<string, unknown>) {
  wrapper = mount(PrintApp, { global: { plugins: [Quasar] }, attachTo: document.body });
  await flushPromises();
  const listen = calls.find((c) => c.cmd === 'plugin:event|listen' && c.args.event === 'print-data')!;
  deliverEvent({ event: 'print-data', id: listen.args.handler as number, payload: payload(settings) });
  await flushPromises();
  return wrapper;
}

describe('the print page', () => {
  it('registers its listener before it asks, then waits; after 5 s it says nothing came', async () => {
    vi.useFakeTimers();
    wrapper = mount(PrintApp, { global: { plugins: [Quasar] } });
    await flushPromises();
    const listenAt = calls.findIndex((c) => c.cmd === 'plugin:event|listen' && c.args.event === 'print-data');
    const askAt = calls.findIndex((c) => c.cmd === 'plugin:event|emit' && c.args.event === 'get-print-data');
    expect(listenAt).toBeGreaterThanOrEqual(0);
    expect(askAt).toBeGreaterThan(listenAt);
    expect(wrapper.text()).toBe('Chargement du carnet…');
    vi.advanceTimersByTime(4999);
    await flushPromises();
    expect(wrapper.text()).toBe('Chargement du carnet…');
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(wrapper.text()).toBe('Aucune donnée reçue : fermez cette fenêtre et réessayez.');
  });

  it('shows the booklet of an older settings file with the defaults, the Bilan sanitised', async () => {
    const page = await mountWithData({ schoolName: 'École des Tilleuls', startPeriod: 'Janvier' });
    const text = page.text();
    expect(text).toContain('Carnet de suivi des apprentissages');
    expect(text).toContain('École des Tilleuls');
    expect(text).toContain('2024-2025');
    expect(text).toContain('Période : Janvier – Juin');
    expect(text).toContain("◐ En cours d'acquisition");
    // Only what was validated counts; a skill nobody touched is neither acquired nor in progress.
    expect(page.find('.band-count').text()).toBe('2 / 3');
    expect(page.findAll('.skill-mark').map((mark) => mark.text())).toEqual([
      '✓ AcquisMars',
      '◆ Déjà acquis',
      '—',
    ]);
    // One page after the cover here (nothing is laid out), headed and numbered.
    expect(page.findAll('.sheet.page').map((sheet) => sheet.find('.page-footer').text())).toEqual([
      'page 2 / 2',
    ]);
    expect(page.find('.content-classroom').text()).toBe('Moyenne Section A · 2024–2025');
    expect(page.find('.evaluation-text').html()).toContain('<p>Très bien</p>');
    expect(page.find('.evaluation-text').html()).not.toMatch(/script|onerror|img/);
    expect((window as { ran?: boolean }).ran).toBeUndefined();
    expect(emits('save-settings')).toEqual([]);
  });

  it('sends a whole plain settings object at each change and redraws', async () => {
    const sent = { ...freshDefaultSettings(), password: 'F'.repeat(64), help: { a: false }, extra: 1 };
    const page = await mountWithData(sent);
    const cover = page.findAll('.q-toggle').find((t) => t.text().includes('Couverture'))!;
    await cover.trigger('click');
    await flushPromises();
    expect(page.find('[data-part="cover"]').exists()).toBe(false);
    expect(page.find('.page-footer').text()).toBe('page 1 / 1');
    const saved = emits('save-settings');
    expect(saved).toHaveLength(1);
    expect(saved[0]).toEqual({ ...sent, showCover: false });
    // What goes out is JSON, not the page's reactive state.
    expect(JSON.parse(JSON.stringify(saved[0]))).toEqual(saved[0]);

    const legend = page.findAll('.q-toggle').find((t) => t.text().includes('Légende'))!;
    await legend.trigger('click');
    await flushPromises();
    expect(emits('save-settings')[1]).toEqual({ ...sent, showCover: false, showLegend: false });
    expect(page.text()).not.toContain('(avec son mois)');
  });

  it('tells a failed print on this page until it is closed, and not in the other windows', async () => {
    const cause = 'le disque du dossier « /media/cle » est plein. Détail technique : No space left on device';
    setTransport(async (cmd: string, args: InvokeArgs) => {
      calls.push({ cmd, args: args as Record<string, unknown> });
      if (cmd === 'plugin:webview|print') throw cause;
      return null;
    });
    // Quasar defines Notify.create when the plugin is installed, as the page's entry does.
    createApp({ render: () => null }).use(Quasar, { plugins: { Notify } });
    const create = vi.spyOn(Notify, 'create').mockImplementation(() => () => {});
    const page = await mountWithData({});
    const print = page.findAll('.q-btn').find((b) => b.text().includes('Imprimer'))!;
    await print.trigger('click');
    await flushPromises();
    const told = `Le carnet n'a pas pu être imprimé : ${cause}.`;
    expect(create).toHaveBeenCalledOnce();
    expect(create.mock.calls[0]![0]).toMatchObject({ message: told, color: 'negative', timeout: 0 });
    expect(emits('notify-error')).toEqual([]);
    expect(calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => c.args.message)).toContain(told);
    create.mockRestore();
  });
});
