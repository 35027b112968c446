import { afterEach, describe, expect, it } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { nextTick } from 'vue';
import { Quasar } from 'quasar';
import { createPinia } from 'pinia';
import SkillResultForm from './SkillResultForm.vue';

let wrapper: VueWrapper | undefined;

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

function form(listeners: Record<string, unknown> = {}) {
  wrapper = mount(SkillResultForm, {
    props: { comment: 'Bien', obtainingMonth: 'Mars', picture: 'pictures/a.png', ...listeners },
    global: { plugins: [Quasar, createPinia()] },
  });
  return wrapper;
}

describe('SkillResultForm', () => {
  it('asks for a save whenever the comment or the month changes, from whichever side', async () => {
    const w = form();
    expect(w.emitted('save')).toBeUndefined();
    await w.setProps({ comment: 'Très bien' });
    await w.setProps({ obtainingMonth: 'Avril' });
    // The parent putting another result in place changes both at once: one save per value.
    await w.setProps({ comment: '', obtainingMonth: 'Mai' });
    expect(w.emitted('save')).toHaveLength(4);
    // The picture alone is the picture field's business.
    await w.setProps({ picture: '' });
    expect(w.emitted('save')).toHaveLength(4);
  });

  it('hands the typed comment back and keeps nothing of its own', async () => {
    const w = form();
    await w.find('.skill-comment textarea').setValue('Encore');
    expect(w.emitted('update:comment')).toEqual([['Encore']]);
    // Until the parent takes the value, the form still shows the parent's.
    await nextTick();
    expect(w.emitted('save')).toBeUndefined();
  });

  it('offers the twelve months and never an empty one', async () => {
    const w = form();
    const select = w.findComponent({ name: 'QSelect' });
    expect(select.props('options')).toEqual([
      'Septembre',
      'Octobre',
      'Novembre',
      'Décembre',
      'Janvier',
      'Février',
      'Mars',
      'Avril',
      'Mai',
      'Juin',
      'Juillet',
      'Août',
    ]);
    expect(select.props('clearable')).toBe(false);
    select.vm.$emit('update:modelValue', null);
    select.vm.$emit('update:modelValue', 'Juin');
    expect(w.emitted('update:obtainingMonth')).toEqual([['Juin']]);
  });

  it('hands a picture removal back, then asks for a save', async () => {
    const order: string[] = [];
    const w = form({
      'onUpdate:picture': (value: string) => order.push(`picture=${value}`),
      onSave: () => order.push('save'),
    });
    await w.find('.picture-remove').trigger('click');
    expect(w.emitted('update:picture')).toEqual([['']]);
    expect(w.emitted('save')).toHaveLength(1);
    expect(order).toEqual(['picture=', 'save']);
  });
});
