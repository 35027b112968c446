import { afterEach, describe, expect, it } from 'vitest';
import type { VueWrapper } from '@vue/test-utils';

import { setTransport } from '../shell/core';
import { DataFolder } from '../data/data-folder';
import { useSettingsStore } from '../data/stores/settings';
import type { Settings } from '../data/settings-files';
import PasswordDialog from './PasswordDialog.vue';
import { fakeHost, sha256, type Call } from './testing/host';
import { mountDialog, settle } from './testing/mount';

const STORED = 'École2024';

let wrapper: VueWrapper | undefined;

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  setTransport(null);
  document.body.innerHTML = '';
});

interface Lock {
  calls: Call[];
  valid: number;
  emitShow: () => void;
  type: (text: string) => Promise<void>;
  enter: () => void;
  click: () => void;
  marked: () => boolean;
  shown: () => boolean;
  /** Replies still held back, answered in the order the test chooses. */
  held: (() => void)[];
}

function lock({ hold = false } = {}): Lock {
  const held: (() => void)[] = [];
  const calls = fakeHost({
    get_sha256_hash: ({ strToHash }: Record<string, unknown>) => {
      const hash = typeof strToHash === 'string' ? sha256(strToHash) : 'refused';
      if (!hold) return hash;
      return new Promise((resolve) => held.push(() => resolve(hash)));
    },
  });
  const mounted = mountDialog(PasswordDialog);
  wrapper = mounted.wrapper;
  useSettingsStore().settings = { password: sha256(STORED) } as Settings;
  const state = { valid: 0 };
  mounted.bus.on('password-valid', () => void state.valid++);
  const input = () => document.querySelector<HTMLInputElement>('.q-dialog input')!;
  return {
    calls,
    held,
    get valid() {
      return state.valid;
    },
    emitShow: () => mounted.bus.emit('show-password'),
    type: async (text) => {
      input().value = text;
      input().dispatchEvent(new Event('input'));
      await settle();
    },
    enter: () => input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13 })),
    click: () => document.querySelector<HTMLElement>('.q-dialog .q-card__actions .q-btn')!.click(),
    marked: () => document.querySelector('.q-dialog .q-field')!.classList.contains('q-field--error'),
    shown: () => document.querySelector('.q-dialog .q-card') !== null,
  };
}

describe('PasswordDialog', () => {
  it('stays closed until "show-password", then gives the masked field the focus', async () => {
    const l = lock();
    await settle();
    expect(l.shown()).toBe(false);
    l.emitShow();
    await settle();
    expect(l.shown()).toBe(true);
    const input = document.querySelector<HTMLInputElement>('.q-dialog input')!;
    expect(input.type).toBe('password');
    expect(document.querySelector('.q-dialog .text-h6')!.textContent).toBe('Connexion');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(document.activeElement).toBe(input);
  });

  it.each([
    { way: 'Enter', act: (l: Lock) => l.enter() },
    { way: '"Valider"', act: (l: Lock) => l.click() },
  ])(
    'by $way: a refusal marks the field and keeps the text; acceptance clears and closes',
    async ({ act }) => {
      const l = lock();
      l.emitShow();
      await settle();
      for (const wrong of ['', 'école2024', `${STORED} `, 'E\u0301cole2024']) {
        await l.type(wrong);
        act(l);
        await settle();
        expect(l.marked()).toBe(true);
        expect(l.shown()).toBe(true);
        expect(document.querySelector<HTMLInputElement>('.q-dialog input')!.value).toBe(wrong);
      }
      // Typing alone does not clear the mark.
      await l.type(STORED);
      expect(l.marked()).toBe(true);
      act(l);
      await settle(20);
      expect(l.valid).toBe(1);
      expect(l.shown()).toBe(false);
      expect(l.calls.map((c) => c.args)).toEqual(
        ['', 'école2024', `${STORED} `, 'E\u0301cole2024', STORED].map((strToHash) => ({ strToHash })),
      );
    },
  );

  it('emits "password-valid" once for two accepted replies in flight', async () => {
    const l = lock({ hold: true });
    l.emitShow();
    await settle();
    await l.type(STORED);
    l.enter();
    l.click();
    await settle();
    expect(l.held).toHaveLength(2);
    l.held.forEach((reply) => reply());
    await settle(20);
    expect(l.valid).toBe(1);
    // Shown again by mistake, it still lets the start-up go on only once.
    l.emitShow();
    await settle();
    l.enter();
    await settle();
    l.held[2]();
    await settle(20);
    expect(l.valid).toBe(1);
  });

  it('compares with the value stored when the reply arrives', async () => {
    const l = lock({ hold: true });
    l.emitShow();
    await settle();
    await l.type('nouveau');
    l.enter();
    await settle();
    useSettingsStore().settings.password = sha256('nouveau');
    l.held[0]();
    await settle(20);
    expect(l.valid).toBe(1);
  });

  it('takes a field emptied by its clear icon for an empty text: refused and marked, nothing else', async () => {
    const l = lock();
    l.emitShow();
    await settle();
    await l.type('x');
    document.querySelector<HTMLElement>('.q-dialog .q-field__focusable-action')!.click();
    await settle();
    for (const act of [l.click, l.enter]) {
      act();
      await settle();
      expect(l.calls.at(-1)!).toEqual({ cmd: 'get_sha256_hash', args: { strToHash: '' } });
      expect(l.marked()).toBe(true);
      expect(l.shown()).toBe(true);
    }
    // No notification: only the hash was asked for.
    expect(l.calls.map((c) => c.cmd)).toEqual(['get_sha256_hash', 'get_sha256_hash']);
    expect(l.valid).toBe(0);
  });

  it.each([
    { stored: 123, why: 'a number' },
    { stored: 'secret', why: 'a clear text' },
    { stored: sha256(STORED).toLowerCase(), why: 'the hash in lower case' },
    { stored: `${sha256(STORED)} `, why: 'the hash with a blank' },
    { stored: sha256(STORED).slice(1), why: '63 digits' },
  ])('says in French that a stored $why is damaged, and stays locked', async ({ stored }) => {
    const l = lock();
    const logged: unknown[] = [];
    const emitted: unknown[] = [];
    fakeHost({
      'plugin:log|log': ({ message }) => void logged.push(message),
      'plugin:event|emit': ({ event, payload }) => void emitted.push([event, payload]),
      get_sha256_hash: () => sha256(STORED),
    });
    DataFolder.setDataPath('/home/anne/Classe');
    useSettingsStore().settings = { password: stored } as unknown as Settings;
    l.emitShow();
    await settle();
    const card = document.querySelector('.q-dialog .q-card')!;
    const text =
      'Le réglage du mot de passe est endommagé dans « /home/anne/Classe/settings.json » : aucun mot de passe ' +
      "ne peut l'ouvrir. Kerbelle reste verrouillé et ne modifie pas ce fichier : remettez-en une copie de " +
      'sauvegarde, ou faites-en retirer la valeur « password » pour ouvrir Kerbelle sans mot de passe.';
    expect(card.querySelector('[role="alert"]')!.textContent!.trim()).toBe(text);
    expect(logged).toEqual([text]);
    expect(emitted).toEqual([['notify-error', text]]);
    // No field to type into and no button: no password is asked for that none could give.
    expect(card.querySelector('input')).toBeNull();
    expect(card.querySelector('.q-btn')).toBeNull();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    await settle();
    expect(l.shown()).toBe(true);
    expect(l.valid).toBe(0);
    expect(useSettingsStore().settings.password).toBe(stored);
  });

  it('stays open on the Escape key and on a click outside', async () => {
    const l = lock();
    l.emitShow();
    await settle();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keyup', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.querySelector<HTMLElement>('.q-dialog__backdrop')?.click();
    await settle();
    expect(l.shown()).toBe(true);
  });
});
