// The window the program opens at start, the page in it and the policy that
// page runs under.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchApp, waitFor } from './harness.mjs';
import { crop, readPng } from './png.mjs';
import { startupDone } from './screens.mjs';

const entryPage = fs.readFileSync(new URL('../../assets/index.html', import.meta.url), 'utf8');

describe('start-up', () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(() => app?.close());

  test('exactly one window "main", titled "main", maximized, showing the entry page', async () => {
    assert.deepEqual(await app.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    assert.deepEqual(await app.invoke('plugin:window|title'), { ok: true, value: 'main' });
    await waitFor(async () => (await app.invoke('plugin:window|is_maximized')).value === true, {
      what: 'the main window to be maximized',
    });
    // With a window manager the request is carried out, not only recorded:
    // the window is larger than its configured 800 by 1000 in one direction.
    if (app.wm) {
      // The window manager carries the request out a moment after GTK records it.
      await waitFor(async () => (await app.invoke('plugin:window|inner_size')).value.width > 800, {
        what: 'the maximized size',
      });
      // Restored, it has its configured size; maximized again, the screen's.
      const maximized = async (wanted) =>
        waitFor(async () => (await app.invoke('plugin:window|is_maximized')).value === wanted, {
          what: `is_maximized to become ${wanted}`,
        });
      await app.invoke('plugin:window|internal_toggle_maximize');
      await maximized(false);
      const scale = (await app.invoke('plugin:window|scale_factor')).value;
      await waitFor(
        async () => (await app.invoke('plugin:window|inner_size')).value.height === 1000 * scale,
        { what: 'the restored size' },
      );
      assert.deepEqual((await app.invoke('plugin:window|inner_size')).value, {
        width: 800 * scale,
        height: 1000 * scale,
      });
      await app.invoke('plugin:window|internal_toggle_maximize');
      await maximized(true);
    }
    assert.equal(await app.driver.getCurrentUrl(), 'kerbelle://localhost/');
    const page = await app.evaluate(async () => ({
      app: document.getElementById('app') !== null,
      module: [...document.scripts].some(
        (s) => s.type === 'module' && s.src.startsWith('kerbelle://localhost/'),
      ),
    }));
    assert.deepEqual(page, { app: true, module: true });
  });

  test('every page knows the platform and the path separator from its first script on', async () => {
    const internals = await app.evaluate(async () => {
      const i = window.__KERBELLE_INTERNALS__;
      return { platform: i.platform, separator: i.separator, os: i.os.platform, deliver: typeof i.deliver };
    });
    assert.deepEqual(internals, { platform: 'linux', separator: '/', os: 'linux', deliver: 'function' });
  });

  test('the page runs under the served policy, which admits the bridge and blocks other connections', async () => {
    const violation = await app.evaluate(async () => {
      const seen = new Promise((resolve) =>
        document.addEventListener(
          'securitypolicyviolation',
          (e) =>
            resolve({
              directive: e.effectiveDirective,
              policy: e.originalPolicy,
              disposition: e.disposition,
            }),
          { once: true },
        ),
      );
      const blocked = await fetch('https://127.0.0.1:9/').then(
        () => false,
        () => true,
      );
      return { blocked, ...(await seen) };
    });
    assert.equal(violation.blocked, true);
    assert.equal(violation.directive, 'connect-src');
    assert.equal(violation.disposition, 'enforce');
    const directives = Object.fromEntries(
      violation.policy.split(';').map((d) => {
        const [name, ...sources] = d.trim().split(/\s+/);
        return [name, sources];
      }),
    );
    assert.deepEqual(directives['default-src'], ["'self'"]);
    assert.deepEqual(directives['img-src'], ["'self'", 'asset:', 'http://asset.localhost']);
    assert.deepEqual(directives['style-src'], ["'self'", "'unsafe-inline'"]);
    assert.deepEqual(directives['connect-src'], ['ipc:', 'http://ipc.localhost']);
    for (const name of ['frame-src', 'object-src', 'base-uri', 'form-action'])
      assert.deepEqual(directives[name], ["'none'"], name);
    // 'self', the application script's hash and the hash of the entry page's empty script text.
    const scripts = directives['script-src'];
    assert.equal(scripts.length, 3, scripts.join(' '));
    assert.equal(scripts[0], "'self'");
    assert.ok(scripts.includes("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"));
    assert.ok(scripts.every((s, i) => i === 0 || /^'sha256-[A-Za-z0-9+/]{43}='$/.test(s)));
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
  });

  test('the header bar the entry page holds before its script runs draws what the mounted one draws', async () => {
    await waitFor(() => app.evaluate(async () => !!document.querySelector('#app .q-header:not([inert] *)')), {
      what: 'the application to mount',
    });
    // Until the start-up's last step (here the creation dialog) focus may still move, and a control that a
    // script focuses before any click shows its keyboard focus ring.
    await startupDone(app);
    // Nor may the pointer rest on one of its buttons: the inert copy takes no hover.
    await app.driver.actions().move({ x: 5, y: 400 }).perform();
    // The header band and its shadow, with everything else hidden: the mounted layout, then the entry
    // page's own markup in its place.
    const band = async () => {
      const picture = readPng(await app.screenshot());
      return crop(picture, 0, 0, picture.width, 60);
    };
    const inertCopy = await app.evaluate(async (html) => {
      /** @type {HTMLElement | null} */ (document.activeElement)?.blur();
      window.__hiddenForBand = [
        .../** @type {HTMLElement[]} */ ([...document.body.children]).filter((node) => node.id !== 'app'),
        ...document.querySelectorAll('#app .q-page-container, #app .q-drawer-container'),
      ];
      for (const node of window.__hiddenForBand) node.style.visibility = 'hidden';
      const copy = new DOMParser().parseFromString(html, 'text/html').getElementById('app');
      return { markup: copy.innerHTML, inert: copy.firstElementChild?.hasAttribute('inert') };
    }, entryPage);
    assert.equal(inertCopy.inert, true, 'the early header takes no clicks');
    const mounted = await band();
    // Drawn before Quasar's install gives the body its classes.
    await app.evaluate(async (markup) => {
      const early = document.createElement('div');
      early.id = 'early-header';
      early.innerHTML = markup;
      document.getElementById('app').style.visibility = 'hidden';
      document.body.append(early);
      window.__bodyClasses = document.body.className;
      document.body.className = '';
    }, inertCopy.markup);
    const early = await band();
    await app.evaluate(async () => {
      document.body.className = window.__bodyClasses;
      document.getElementById('early-header').remove();
      document.getElementById('app').style.visibility = '';
      for (const node of window.__hiddenForBand) node.style.visibility = '';
    });
    let differing = 0;
    for (let i = 0; i < mounted.rgba.length; i += 4)
      if (mounted.rgba.readUInt32BE(i) !== early.rgba.readUInt32BE(i)) differing++;
    assert.equal(differing, 0, `${differing} pixels of the header band differ`);
  });
});
