import { afterEach, describe, expect, it } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { Quasar } from 'quasar';
import ConfirmDialog from './ConfirmDialog.vue';

let wrapper: VueWrapper | undefined;

async function open(props: Record<string, unknown>) {
  const dialog = mount(ConfirmDialog, {
    props: { modelValue: true, content: 'Supprimer la classe ?', ...props },
    global: { plugins: [Quasar] },
    attachTo: document.body,
  });
  wrapper = dialog;
  await nextTick();
  await nextTick();
  return dialog;
}

// The dialog is teleported to the body, outside the wrapper's own element.
function buttons(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>('.q-dialog .q-card__actions .q-btn')];
}

function captions(): string[] {
  return buttons().map((button) => button.textContent?.trim() ?? '');
}

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

describe('ConfirmDialog', () => {
  it.each([
    { props: {}, shown: ['Annuler', 'Valider'], colours: ['negative', 'primary'] },
    { props: { cancelLabel: '' }, shown: ['Valider'], colours: ['primary'] },
    { props: { validLabel: 'Confirmer' }, shown: ['Annuler', 'Confirmer'], colours: ['negative', 'primary'] },
    {
      props: { otherLabel: 'Écraser', validLabel: 'Utiliser' },
      shown: ['Annuler', 'Écraser', 'Utiliser'],
      colours: ['negative', 'secondary', 'primary'],
    },
    {
      props: { cancelLabel: '', otherLabel: 'Écraser' },
      shown: ['Écraser', 'Valider'],
      colours: ['secondary', 'primary'],
    },
  ])('shows the buttons $shown for $props', async ({ props, shown, colours }) => {
    await open(props);
    expect(captions()).toEqual(shown);
    buttons().forEach((button, index) => {
      expect(button.classList.contains(`text-${colours[index]}`)).toBe(true);
      expect(button.classList.contains('q-btn--flat')).toBe(true);
    });
  });

  it.each([
    { caption: 'Annuler', event: 'cancel' },
    { caption: 'Écraser', event: 'other' },
    { caption: 'Utiliser', event: 'valid' },
  ])('"$caption" emits "$event" and then closes', async ({ caption, event }) => {
    const dialog = await open({ otherLabel: 'Écraser', validLabel: 'Utiliser' });
    buttons()
      .find((button) => button.textContent?.trim() === caption)!
      .click();
    await nextTick();
    const order = Object.keys(dialog.emitted());
    const choices = ['valid', 'cancel', 'other'].filter((name) => order.includes(name));
    expect(choices).toEqual([event]);
    expect(dialog.emitted(event)).toEqual([[]]);
    expect(dialog.emitted('update:modelValue')).toEqual([[false]]);
    expect(order.indexOf(event)).toBeLessThan(order.indexOf('update:modelValue'));
    // The prop belongs to the caller: the dialog only asks to be closed.
    expect(dialog.props('modelValue')).toBe(true);
  });

  it('shows a text with markup characters literally', async () => {
    await open({ content: 'Déplacer vers /home/a&b/<b>classe</b> ?' });
    const section = document.querySelector('.q-dialog .q-card__section')!;
    expect(section.querySelector('b')).toBeNull();
    expect(section.querySelector('span.q-ml-sm')!.textContent).toBe(
      'Déplacer vers /home/a&b/<b>classe</b> ?',
    );
  });

  it('inserts the content as markup only when asked to', async () => {
    await open({ content: 'Une <b>question</b>', htmlContent: true });
    const content = document.querySelector('.q-dialog .q-card__section div.q-ml-sm')!;
    expect(content.querySelector('b')!.textContent).toBe('question');
  });

  it('shows the icon in a primary avatar, "question" by default', async () => {
    await open({});
    const avatar = document.querySelector('.q-dialog .q-avatar')!;
    expect(avatar.classList.contains('bg-primary')).toBe(true);
    expect(avatar.classList.contains('text-white')).toBe(true);
    expect(avatar.textContent?.trim()).toBe('question');
  });

  it('stays open on the Escape key and on a click outside', async () => {
    const dialog = await open({});
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keyup', { key: 'Escape', keyCode: 27, bubbles: true }));
    document.querySelector<HTMLElement>('.q-dialog__backdrop')?.click();
    await nextTick();
    expect(dialog.emitted('update:modelValue')).toBeUndefined();
    expect(buttons()).toHaveLength(2);
  });

  it('shows nothing while closed', async () => {
    await open({ modelValue: false });
    expect(buttons()).toHaveLength(0);
  });
});
