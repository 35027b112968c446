import { describe, expect, it, vi } from 'vitest';
import { createApp } from 'vue';

// Each case starts the application afresh: the deferral and Quasar's plugin keep their state per module.
async function start() {
  vi.resetModules();
  document.body.innerHTML = '<div id="app"></div>';
  const quasar = await import('quasar');
  const notify = await import('./notify');
  createApp({ render: () => null })
    .use(quasar.Quasar, { plugins: { Notify: notify.deferredNotify } })
    .mount('#app');
  return { notify, Notify: quasar.Notify };
}

const container = () => document.getElementById('q-notify');
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 10)));

describe('notifications set up after the first frame', () => {
  it('mounts nothing before the first frame, then sets up on its own', async () => {
    await start();
    expect(container()).toBeNull();
    await painted();
    expect(container()).not.toBeNull();
  });

  it.each([
    ['an error', (n: typeof import('./notify')) => n.notifyError('Refusé'), 'Refusé'],
    ['a success', (n: typeof import('./notify')) => n.notifySuccess('Enregistré'), 'Enregistré'],
  ])('shows %s raised before the first frame at once', async (_what, raise, text) => {
    const { notify } = await start();
    raise(notify);
    expect(container()).not.toBeNull();
    await vi.waitFor(() => expect(container()?.textContent).toContain(text));
  });

  it('is set up once, whichever comes first', async () => {
    const { notify, Notify: plugin } = await start();
    const install = vi.spyOn(plugin as unknown as { install: () => void }, 'install');
    notify.notifyError('Premier');
    await painted();
    notify.notifyError('Second');
    expect(install).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll('#q-notify')).toHaveLength(1);
  });
});
