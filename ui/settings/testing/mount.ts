// For the dialogs' tests only: a component mounted with the kit, a fresh Pinia and the window's bus.
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { Notify, Quasar } from 'quasar';
import type { Component } from 'vue';
import { BUS_KEY, createBus } from '../../app/bus';

export function mountDialog(component: Component) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const bus = createBus();
  const wrapper = mount(component, {
    global: { plugins: [pinia, [Quasar, { plugins: { Notify } }]], provide: { [BUS_KEY]: bus } },
    attachTo: document.body,
  });
  return { wrapper, bus };
}

/** Lets promise chains and the kit's rendering catch up. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
