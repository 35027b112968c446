// The main layout in the real window: the start-up states, the menu and the about dialog, the red
// notifications, the print window's two requests, the page under its policy, and how soon the first
// screen shows.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { identifier, launchApp, waitFor } from './harness.mjs';
import { reloadFromEntry, startupDone } from './screens.mjs';

/** What the layout shows: route, tabs, drawer entries, dialogs and notifications. */
const layout = (app) =>
  app.evaluate(async () => {
    const text = (element) => element.textContent.trim();
    return {
      path: location.pathname,
      spinner: document.getElementById('loading-spinner') !== null,
      title: text(document.querySelector('.q-header .q-toolbar__title')),
      tabs: [...document.querySelectorAll('.q-header .q-tabs .q-tab')].map((tab) => ({
        label: text(tab),
        href: tab.getAttribute('href'),
        active: tab.classList.contains('q-tab--active'),
      })),
      drawer: document.querySelector('.q-drawer') !== null,
      pupils: [...document.querySelectorAll('.q-drawer .q-item')].map((item) => ({
        name: text(item.querySelector('.q-item__section--main')),
        chip: item.querySelector('.q-chip') ? text(item.querySelector('.q-chip')) : null,
        href: item.getAttribute('href'),
        active: item.classList.contains('q-item--active'),
      })),
      page: {
        elements: [...document.querySelectorAll('.q-page-container *')].map((element) => element.tagName),
        text: text(document.querySelector('.q-page-container')),
      },
      dialogs: [...document.querySelectorAll('.q-dialog .q-card')].map(text),
    };
  });

// Without an update server the changelog cannot be fetched at start: that toast belongs to the notice.
const notifications = (app) =>
  app.evaluate(async () =>
    [...document.querySelectorAll('.q-notification')]
      .map((n) => ({
        message: n.querySelector('.q-notification__message').textContent,
        negative: n.classList.contains('bg-negative'),
      }))
      .filter((n) => n.message !== 'Impossible de récupérer le changelog'),
  );

const clearNotifications = (app) =>
  app.evaluate(async () => {
    for (const button of document.querySelectorAll('.q-notification')) button.remove();
  });

// The harness removes the program's folders as soon as the program has ended, while its web process may
// still be writing the GL shader cache there.
const quietEnv = { env: { MESA_SHADER_CACHE_DISABLE: 'true' } };

/** When the process started, in milliseconds since 1970, from its /proc entry. */
function processStart(pid) {
  const ticksPerSecond = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - uptime * 1000 + (startTicks / ticksPerSecond) * 1000;
}

describe('first start', () => {
  let app;
  let startedAt;
  before(async () => {
    app = await launchApp(quietEnv);
    startedAt = processStart(app.pid);
  });
  after(() => app?.close());

  test('the layout shows at once; the spinner goes; no classroom, so no tabs and no drawer', async (t) => {
    // Figures only: how soon the page had its layout and left the spinner, from process start.
    const seen = await app.evaluate(async () => {
      const origin = Date.now() - performance.now();
      const navigation = performance.getEntriesByType('navigation')[0];
      const firstLook = performance.now();
      const spinnerAtFirstLook = document.getElementById('loading-spinner') !== null;
      while (document.getElementById('loading-spinner') && performance.now() < firstLook + 20000) {
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      return {
        origin,
        domContentLoaded: /** @type {PerformanceNavigationTiming | undefined} */ (navigation)
          ?.domContentLoadedEventEnd,
        spinnerAtFirstLook,
        firstLook,
        spinnerGone: performance.now(),
      };
    });
    const fromStart = (ms) => (ms === undefined ? 'n/a' : `${Math.round(seen.origin + ms - startedAt)} ms`);
    t.diagnostic(
      `process start → page requested ${fromStart(0)}, ` +
        `→ page mounted (DOMContentLoaded) ${fromStart(seen.domContentLoaded)}, ` +
        `→ spinner gone ${seen.spinnerAtFirstLook ? '' : '≤ '}${fromStart(seen.spinnerGone)}`,
    );

    await startupDone(app);
    const shown = await layout(app);
    assert.equal(shown.path, '/');
    assert.equal(shown.title, 'Kerbelle');
    assert.deepEqual(shown.tabs, []);
    assert.equal(shown.drawer, false);
    // The home view's one empty block.
    assert.deepEqual(shown.page, { elements: ['DIV'], text: '' });
    assert.deepEqual(await notifications(app), []);
  });

  test('the menu has its four entries; " A propos " opens the about dialog and closes the menu', async () => {
    await app.evaluate(async () => document.querySelector('.q-header .q-btn').click());
    const entries = await waitFor(
      () =>
        app.evaluate(async () => {
          const items = [...document.querySelectorAll('.q-menu .q-item')];
          return items.length === 0
            ? null
            : items.map((item) => ({
                icon: item.querySelector('.q-icon').textContent,
                label: item.querySelector('.q-item__section--main').textContent,
              }));
        }),
      { what: 'the menu to open' },
    );
    assert.deepEqual(entries, [
      { icon: 'group_add', label: ' Ajouter une classe ' },
      { icon: 'settings', label: ' Paramètres ' },
      { icon: 'sync', label: ' Vérifier la mise à jour ' },
      { icon: 'info', label: ' A propos ' },
    ]);

    await app.evaluate(async () =>
      [...document.querySelectorAll('.q-menu .q-item')]
        .find((item) => item.querySelector('.q-item__section--main').textContent === ' A propos ')
        .click(),
    );
    const dialog = await waitFor(
      () =>
        app.evaluate(async () => {
          // The classroom creation is open behind it at a first start.
          const card = [...document.querySelectorAll('.q-dialog .q-card')].find((c) => c.querySelector('h6'));
          return card && document.querySelector('.q-menu') === null
            ? {
                title: card.querySelector('.text-h6').textContent,
                heading: card.querySelector('h6').textContent,
                credits: [...card.querySelectorAll('li')].map((li) => li.textContent),
                links: [...card.querySelectorAll('a')].map((a) => a.href),
                buttons: [...card.querySelectorAll('.q-card__actions .q-btn')].map((b) => ({
                  label: b.querySelector('.block').textContent,
                  icon: b.querySelector('.q-icon').textContent,
                })),
              }
            : null;
        }),
      { what: 'the about dialog to open and the menu to close' },
    );
    assert.equal(dialog.title, 'A propos');
    assert.equal(dialog.heading, "Droits d'auteur :");
    assert.equal(dialog.credits.length, 3);
    assert.deepEqual(dialog.links, []);
    assert.deepEqual(dialog.buttons, [{ label: 'Fermer', icon: 'close' }]);

    const aboutShown = async () =>
      [...document.querySelectorAll('.q-dialog .q-card')].some((c) => c.querySelector('h6'));
    await app.evaluate(async () =>
      [...document.querySelectorAll('.q-dialog .q-card')]
        .find((c) => c.querySelector('h6'))
        .querySelector('.q-card__actions .q-btn')
        .click(),
    );
    await waitFor(async () => !(await app.evaluate(aboutShown)), {
      what: 'the about dialog to close',
    });
  });

  test('unhandled rejections and "notify-error" show as red notifications, a rejection without reason as none', async () => {
    await clearNotifications(app);
    await app.evaluate(async () => {
      Promise.reject('Le fichier est introuvable');
      Promise.reject(new Error('Panne du disque'));
      Promise.reject();
    });
    // The shell's own emit, as another window would send it.
    assert.equal(
      (
        await app.invoke('plugin:event|emit', {
          event: 'notify-error',
          payload: "Erreur d'une autre fenêtre",
        })
      ).ok,
      true,
    );
    const shown = await waitFor(
      async () => {
        const list = await notifications(app);
        return list.length >= 3 ? list : null;
      },
      { what: 'three notifications' },
    );
    // A moment more, for a stray fourth one.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const all = await notifications(app);
    assert.deepEqual(
      all.map((n) => n.message).sort(),
      ['Panne du disque', "Erreur d'une autre fenêtre", 'Le fichier est introuvable'].sort(),
    );
    assert.ok(shown.every((n) => n.negative));
  });

  test('the print window is answered: no pupil selected is refused, its booklet settings are stored', async () => {
    await clearNotifications(app);
    assert.equal((await app.invoke('plugin:event|emit', { event: 'get-print-data' })).ok, true);
    const refused = await waitFor(
      async () => {
        const list = await notifications(app);
        return list.length > 0 ? list : null;
      },
      { what: 'the refusal' },
    );
    assert.deepEqual(refused, [{ message: 'Aucun élève ou classe sélectionné', negative: true }]);

    const settingsFile = path.join(app.dirs.config, identifier, 'settings.json');
    const before = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    // A key that is not the booklet's keeps the main window's value: the print page's object is a snapshot.
    const settings = { ...before, showCover: false, schoolName: 'Les Lilas' };
    assert.equal(
      (await app.invoke('plugin:event|emit', { event: 'save-settings', payload: settings })).ok,
      true,
    );
    const written = await waitFor(
      () => {
        const now = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
        return now.showCover === false ? now : null;
      },
      { what: 'settings.json to be written' },
    );
    assert.deepEqual(written, { ...before, showCover: false });
  });

  // Last here: the page loaded into the frame runs a second front end beside the window's own.
  test('the page loads under the served policy with no violation', async () => {
    const loaded = await app.evaluate(async () => {
      // A frame made by the page keeps the page's policy; its listener is in place before the entry page's
      // script, style sheet and fonts are requested.
      const html =
        `<!doctype html><html lang="en"><head>${document.head.innerHTML}</head>` +
        '<body><div id="app"></div><i class="fa-solid fa-book"></i><i class="fa-regular fa-star"></i></body></html>';
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      doc.open();
      const violations = [];
      doc.addEventListener('securitypolicyviolation', (e) =>
        violations.push(`${e.effectiveDirective} ${e.blockedURI}`),
      );
      doc.write(html);
      doc.close();
      const until = performance.now() + 15000;
      while (!doc.querySelector('.q-layout .q-toolbar__title') && performance.now() < until) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await doc.fonts.ready;
      await new Promise((resolve) => setTimeout(resolve, 500));
      const result = {
        violations: [...violations],
        mounted: doc.querySelector('.q-layout .q-toolbar__title') !== null,
        sheets: doc.styleSheets.length,
        fonts: [...new Set([...doc.fonts].filter((f) => f.status === 'loaded').map((f) => f.family))].sort(),
        failedFonts: [...doc.fonts].filter((f) => f.status === 'error').map((f) => f.family),
      };
      // The policy is really the frame's: a data: picture, which it does not admit, is reported.
      const picture = doc.createElement('img');
      picture.src = 'data:image/png;base64,iVBORw0KGgo=';
      doc.body.appendChild(picture);
      await new Promise((resolve) => setTimeout(resolve, 300));
      result.probe = violations.slice(result.violations.length);
      frame.remove();
      return result;
    });
    assert.deepEqual(loaded.violations, []);
    assert.equal(loaded.mounted, true);
    assert.ok(loaded.sheets >= 1);
    assert.deepEqual(loaded.failedFonts, []);
    for (const family of ['Roboto', 'Material Icons'])
      assert.ok(loaded.fonts.includes(family), loaded.fonts.join());
    assert.ok(
      loaded.fonts.some((family) => family.startsWith('Font Awesome')),
      loaded.fonts.join(),
    );
    assert.deepEqual(loaded.probe, ['img-src data']);
  });
});

describe('start-up with classrooms', () => {
  let app;
  let db;
  const A = 'aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa';
  const B = 'bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb';
  const ADAM = 'cccccccc-3333-4333-8333-cccccccccccc';
  const ZOE = 'dddddddd-4444-4444-8444-dddddddddddd';

  const sql = async (query, values = []) => {
    const result = await app.invoke('plugin:sql|execute', { db, query, values });
    assert.equal(result.ok, true, JSON.stringify(result.value));
  };

  before(async () => {
    app = await launchApp(quietEnv);
    await startupDone(app);
    // The first start made the data folder in the configuration folder; fill its database as the screens would.
    const load = await app.invoke('plugin:sql|load', {
      db: `sqlite:${path.join(app.dirs.config, identifier, 'data.sqlite')}`,
    });
    assert.equal(load.ok, true, JSON.stringify(load.value));
    db = load.value;
  });
  after(() => app?.close());

  test('one classroom: it opens, no tabs show, the drawer lists its pupils with their counts', async () => {
    await sql('INSERT INTO classroom VALUES ($1, $2, $3, $4)', [A, 'Moyenne Section', 2025, 0]);
    await sql('INSERT INTO student VALUES ($1, $2, $3, $4)', [ZOE, A, 'Zoé', '']);
    await sql('INSERT INTO student VALUES ($1, $2, $3, $4)', [ADAM, A, 'Adam', '']);
    for (const [n, valid] of [
      [1, true],
      [2, true],
      [3, true],
      [4, false],
    ]) {
      await sql('INSERT INTO student_skill VALUES ($1, $2, NULL, $3, 2, $4, $5)', [
        `eeeeeeee-5555-4555-8555-00000000000${n}`,
        ADAM,
        `Compétence ${n}`,
        JSON.stringify({ comment: '', obtainingMonth: '', valid, picture: '' }),
        n,
      ]);
    }
    await sql('INSERT INTO student_skill VALUES ($1, $2, NULL, $3, 2, $4, 1)', [
      'eeeeeeee-5555-4555-8555-000000000009',
      ZOE,
      'Compétence 1',
      JSON.stringify({ comment: '', obtainingMonth: '', valid: false, picture: '' }),
    ]);
    await reloadFromEntry(app);
    const shown = await waitFor(
      async () => {
        const now = await layout(app);
        return now.path === `/${A}` && now.pupils.length === 2 ? now : null;
      },
      { what: 'the classroom to open' },
    );
    assert.deepEqual(shown.tabs, []);
    assert.deepEqual(shown.pupils, [
      { name: 'Adam', chip: '3', href: `/${A}/${ADAM}`, active: false },
      { name: 'Zoé', chip: null, href: `/${A}/${ZOE}`, active: false },
    ]);
  });

  test('two classrooms: both tabs show, the current one selected; the other tab leads to its classroom', async () => {
    await sql('INSERT INTO classroom VALUES ($1, $2, $3, $4)', [B, 'Grande Section', 2025, 0]);
    await reloadFromEntry(app);
    const shown = await waitFor(
      async () => {
        const now = await layout(app);
        return now.path === `/${A}` && now.tabs.length === 2 && now.tabs.some((tab) => tab.active)
          ? now
          : null;
      },
      { what: 'the tabs' },
    );
    assert.deepEqual(shown.tabs, [
      { label: 'Moyenne Section', href: `/${A}`, active: true },
      { label: 'Grande Section', href: `/${B}`, active: false },
    ]);
    await app.evaluate(async () => document.querySelectorAll('.q-header .q-tab')[1].click());
    const moved = await waitFor(
      async () => {
        const now = await layout(app);
        return now.path === `/${B}` ? now : null;
      },
      { what: 'the second classroom’s route' },
    );
    assert.deepEqual(
      moved.tabs.map((tab) => tab.active),
      [false, true],
    );
  });

  test('a page painted on the CPU scrolls with a classic scrollbar, one composited with an overlay one', async () => {
    // Overlay scrollbars fade for seconds after the page's height changes; painted on the CPU, each of
    // their frames repaints most of the window and clicks wait behind them.
    const onCpu = (await app.readLog()).includes('pages are painted without GPU compositing');
    const gutter = await app.evaluate(async () => {
      const tall = document.createElement('div');
      tall.style.height = `${2 * innerHeight}px`;
      document.body.appendChild(tall);
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      await frame();
      await frame();
      const width = innerWidth - document.documentElement.clientWidth;
      tall.remove();
      return width;
    });
    if (onCpu) assert.ok(gutter > 0, `a page painted on the CPU has an overlay scrollbar (${gutter} px)`);
    else assert.equal(gutter, 0);
  });
});

describe('start-up with a configuration that cannot be loaded', () => {
  let app;
  let configHome;
  before(async () => {
    configHome = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-frame-'));
    fs.mkdirSync(path.join(configHome, identifier));
    // Readable JSON that names no data folder.
    fs.writeFileSync(path.join(configHome, identifier, 'config.json'), '{"dataPath": 5}');
    app = await launchApp({ env: { ...quietEnv.env, XDG_CONFIG_HOME: configHome } });
  });
  after(async () => {
    await app?.close();
    fs.rmSync(configHome, { recursive: true, force: true });
  });

  test('the spinner stays, the message and its cause show, the error is logged once, and the menu still works', async () => {
    await waitFor(
      async () => {
        const list = await notifications(app);
        return list.length >= 2 ? list : null;
      },
      { timeout: 20000, what: 'the message and the cause' },
    );
    // A moment more, for the unhandled rejection, which is the same AppError and is not shown again.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const shown = await notifications(app);
    // The cause, naming the file, stays beside the message.
    const configFile = path.join(configHome, identifier, 'config.json');
    assert.deepEqual(
      shown.sort((a, b) => a.message.localeCompare(b.message)),
      [
        { message: "Impossible d'initialiser la configuration", negative: true },
        {
          message:
            `Le fichier de configuration « ${configFile} » ne désigne aucun dossier de données ; il a été ` +
            'laissé tel quel. Si vos données sont dans un dossier, désignez-le dans « Paramètres » › ' +
            "« Avancée » (« Déplacer les données », puis « Utiliser » s'il en contient déjà).",
          negative: true,
        },
      ],
    );
    const state = await layout(app);
    assert.equal(state.spinner, true);
    assert.equal(state.path, '/');
    assert.deepEqual(state.tabs, []);
    const logged = (await app.readLog())
      .split('\n')
      .filter((line) => line.endsWith("[ERROR] Impossible d'initialiser la configuration"));
    assert.equal(logged.length, 1);
    assert.match(logged[0], /\]\[webview:[^\]]+\]\[ERROR\] /);

    await app.evaluate(async () => document.querySelector('.q-header .q-btn').click());
    await waitFor(() => app.evaluate(async () => document.querySelectorAll('.q-menu .q-item').length === 4), {
      what: 'the menu to open',
    });
  });
});
