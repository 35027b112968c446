// The booklet: the print window that "Imprimer" opens, the data it obtains from the main window, the
// settings it sends back, and the PDF that its printing writes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { waitFor } from './harness.mjs';
import {
  activeWindow,
  addPupil,
  bookletReady,
  clearNotifications,
  closePrintWindow,
  dataFolder,
  inPrintWindow,
  notifications,
  pressPrint,
  printNames,
  selectPupil,
  startApp,
  windowLabels,
} from './print-support.mjs';

const skills = (list) =>
  list.map(([title, valid, obtainingMonth, comment = '']) => ({ title, valid, obtainingMonth, comment }));

const LEA = {
  name: 'Léa Martin',
  evaluation:
    '<p>Très bon trimestre</p><script>document.title = "pris"</script><img src="x" onerror="document.title = \'pris\'">',
  domains: [
    {
      title: 'Mobiliser le langage',
      color: '#A8D0E6',
      icon: 'fa-solid fa-book',
      mains: [
        {
          title: "L'oral",
          skills: skills([
            ['Nommer les objets de la classe', true, 'Mars', 'Avec beaucoup d’aisance'],
            ['Raconter une histoire connue', true, 'Octobre'],
            ['Chanter une comptine', true, 'Juillet'],
            ['Dire son prénom', true, ''],
            ['Décrire une image', false, ''],
          ]),
        },
      ],
    },
  ],
};

const pageText = (app) => app.evaluate(async () => document.body.innerText);

const focused = async (app, label) => (await app.invoke('plugin:window|is_focused', { label })).value;

describe('the print window', () => {
  let app;
  let classroom;
  let lea;
  let tom;
  let empty;
  before(async () => {
    app = await startApp();
    classroom = { name: 'Moyenne Section A', startYear: 2024 };
    lea = await addPupil(app, { classroom, ...LEA });
    tom = await addPupil(app, {
      classroom,
      name: 'Tom Durand',
      domains: [
        {
          title: 'Explorer le monde',
          mains: [{ title: 'Le temps', skills: skills([['Se repérer dans la journée', true, 'Mai']]) }],
        },
      ],
    });
    empty = await addPupil(app, { classroom, name: 'Sans Compétence' });
  });
  after(() => app?.close());

  test('with no pupil selected, the main window says so and the page is told nothing', async () => {
    const reply = await pressPrint(app);
    assert.deepEqual(reply, { ok: true, value: null });
    await waitFor(
      async () => (await notifications(app)).some((n) => n.message === 'Aucun élève ou classe sélectionné'),
      {
        what: 'the toast for no pupil',
      },
    );
    const text = await inPrintWindow(app, () => pageText(app));
    assert.match(text, /Chargement du carnet…|Aucune donnée reçue/);
    await closePrintWindow(app);
    await clearNotifications(app);
  });

  test('"Imprimer" opens one maximized window on the pupil\'s booklet; a second press is refused and brings it forward', async () => {
    await selectPupil(app, classroom.id, lea);
    const reply = await pressPrint(app);
    assert.deepEqual(reply, { ok: true, value: null });
    assert.deepEqual(await windowLabels(app), ['main', 'print-window']);
    const title = await app.invoke('plugin:window|title', { label: 'print-window' });
    assert.equal(title.value, 'Impression');
    await waitFor(
      async () => (await app.invoke('plugin:window|is_maximized', { label: 'print-window' })).value,
      {
        what: 'the print window to be maximized',
      },
    );

    const first = await inPrintWindow(app, async () => {
      await bookletReady(app);
      return app.evaluate(async () => ({
        text: document.body.innerText,
        title: document.title,
        at: location.pathname,
      }));
    });
    assert.equal(first.at, '/src-print/index.html');
    assert.match(first.text, /Carnet de suivi des apprentissages/);
    assert.match(first.text, /Léa Martin/);
    assert.match(first.text, /Très bon trimestre/);
    assert.notEqual(first.title, 'pris', 'markup from the record ran');

    // Out of sight: the teacher is back in the main window.
    await inPrintWindow(app, () => app.driver.manage().window().minimize());
    await waitFor(async () => activeWindow(app)?.title === 'main', {
      what: 'the main window to be active',
    });
    assert.equal(await focused(app, 'print-window'), false);

    const again = await pressPrint(app);
    assert.equal(again.ok, false);
    assert.equal(again.value, "La fenêtre d'impression est déjà ouverte.");
    await waitFor(
      async () => (await notifications(app)).some((n) => n.negative && n.message === again.value),
      { what: "the red toast in the teacher's words" },
    );
    await waitFor(async () => activeWindow(app)?.title === 'Impression', {
      what: 'the print window to come forward',
    });
    assert.equal(await focused(app, 'print-window'), true);
    assert.equal(await focused(app, 'main'), false);
    assert.deepEqual(await windowLabels(app), ['main', 'print-window']);
    const still = await inPrintWindow(app, () => pageText(app));
    assert.match(still, /Léa Martin/, 'the open window kept its content');
    await closePrintWindow(app);
    await clearNotifications(app);
  });

  test("after closing it, another pupil's print shows that pupil", async () => {
    await selectPupil(app, classroom.id, tom);
    assert.equal((await pressPrint(app)).ok, true);
    const text = await inPrintWindow(app, async () => {
      await bookletReady(app);
      return pageText(app);
    });
    assert.match(text, /Tom Durand/);
    assert.doesNotMatch(text, /Léa Martin/);
    await closePrintWindow(app);
  });

  test('a print dialog closed without printing answers the call as done and tells nothing', async () => {
    await selectPupil(app, classroom.id, tom);
    assert.equal((await pressPrint(app)).ok, true);
    await clearNotifications(app);
    const reply = await inPrintWindow(app, async () => {
      await bookletReady(app);
      const answered = app.evaluate(async () =>
        JSON.parse(await window.webkit.messageHandlers.kerbelle.postMessage('jplugin:webview|print\0{}')),
      );
      const xdotool = (...args) =>
        spawnSync('xdotool', args, { env: app.env, encoding: 'utf8', timeout: 15000 });
      const dialog = await waitFor(
        () => xdotool('search', '--onlyvisible', '--name', '^(Imprimer|Print)$').stdout.trim().split('\n')[0],
        { timeout: 20000, what: 'the print dialog' },
      );
      // A key sent to the window alone is ignored: the dialog is made active and the key typed.
      xdotool('windowactivate', '--sync', dialog);
      xdotool('key', 'Escape');
      return answered;
    });
    assert.deepEqual(reply, { ok: true, value: null });
    assert.equal(
      (await printNames(app)).offered,
      path.join(app.dirs.home, 'Carnet de suivi – Tom Durand.pdf'),
    );
    assert.deepEqual(await notifications(app), []);
    await closePrintWindow(app);
  });

  test('a pupil without skills gives one toast and no booklet', async () => {
    await selectPupil(app, classroom.id, empty);
    await pressPrint(app);
    const text = `Aucune compétence pour l'élève ${empty}`;
    await waitFor(
      async () => (await notifications(app)).some((n) => n.negative && n.message.includes(text)),
      { what: 'the toast' },
    );
    // A moment more, for a second toast of its rejection.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const toasts = (await notifications(app)).filter((n) => n.message.includes(text));
    assert.deepEqual(
      toasts.map((n) => n.message),
      [text],
    );
    const page = await inPrintWindow(app, () => pageText(app));
    assert.doesNotMatch(page, /Carnet de suivi/);
    await closePrintWindow(app);
    await clearNotifications(app);
  });

  test('a setting changed on the page keeps a password set in the main window meanwhile', async () => {
    await selectPupil(app, classroom.id, lea);
    await pressPrint(app);
    await inPrintWindow(app, () => bookletReady(app));
    const password = 'C'.repeat(64);
    await app.evaluate(async (password) => {
      const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
      const store = pinia._s.get('settings');
      await store.setSettings({ ...store.settings, password });
    }, password);

    await inPrintWindow(app, async () => {
      await app.evaluate(async () => {
        const toggle = [...document.querySelectorAll('.q-toggle')].find((t) =>
          t.textContent.includes('Couverture'),
        );
        toggle.click();
      });
      await waitFor(() => app.evaluate(async () => !document.querySelector('[data-part="cover"]')), {
        what: 'the cover to go',
      });
    });
    const file = path.join(dataFolder(app), 'settings.json');
    const saved = await waitFor(
      () => {
        const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
        return settings.showCover === false && settings;
      },
      { what: 'settings.json to hold showCover false' },
    );
    assert.equal(saved.password, password);
    await closePrintWindow(app);
  });
});
