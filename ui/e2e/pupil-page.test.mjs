// The pupil page in the real window, against the rows of the real data.sqlite: the tree and its filter,
// the skill card, a child skill, the "Bilan", switching and deleting pupils, quick addition, printing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from './harness.mjs';
import { readPng } from './png.mjs';
import { closePrintWindow, windowLabels } from './print-support.mjs';
import {
  click,
  clickLine,
  clearNotifications,
  currentPath,
  notifications,
  openDatabase,
  pupilPage,
  push,
  reloadFromEntry,
  quietEnv,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from './pupil-screens.mjs';

const TREE = [
  {
    title: 'FRANÇAIS',
    color: '#A8D0E6',
    icon: 'fa-solid fa-book',
    skills: [
      {
        title: 'Langage oral',
        skills: [{ title: 'Écouter une histoire' }, { title: 'Raconter <b>vite</b>' }],
      },
      { title: 'Écrit', skills: [{ title: 'Écrire son prénom' }] },
    ],
  },
  {
    title: 'AGIR (corps)',
    color: '#F76C6C',
    icon: 'fa-solid fa-person-running',
    skills: [{ title: 'Courir', skills: [{ title: 'Sauter' }, { title: 'Lancer' }] }],
  },
];

const line = (title, more = {}) => ({ title, selected: false, knob: null, check: false, ...more });

let configHome;
let app;
let database;
let ids;
let alice;
let bob;
let zoe;
const node = (title) => ids.nodes[title];

const pupilRow = (pupil, skill) =>
  database
    .select('SELECT title, depth, parent, data FROM student_skill WHERE student = $1 AND id = $2', [
      pupil,
      skill,
    ])
    .then((rows) => rows[0]);

/** Waits for the pupil's row of that skill to hold `data`: writes land after the screen has changed. */
async function rowBecomes(pupil, title, data) {
  const last = await waitFor(
    async () => {
      const row = await pupilRow(pupil, node(title));
      return row.data === data ? row.data : null;
    },
    { what: `the row to read ${data}` },
  ).catch(async () => (await pupilRow(pupil, node(title))).data);
  assert.equal(last, data);
}

async function launch() {
  app = await launchApp({ env: { ...quietEnv, XDG_CONFIG_HOME: configHome } });
  await startupDone(app);
  database = await openDatabase(app, configHome);
}

const shown = async (check, what) => {
  let page;
  try {
    return await waitFor(
      async () => {
        page = await pupilPage(app);
        return check(page) ? page : null;
      },
      { what },
    );
  } catch (error) {
    throw new Error(`${error instanceof Error ? error.message : error}; the page: ${JSON.stringify(page)}`);
  }
};

const valueOf = (field) => app.driver.executeScript('return arguments[0].value', field);

/** Types `text` over the field's whole content, as a teacher would after selecting it. */
async function replaceText(field, text) {
  await app.driver.executeScript('arguments[0].focus(); arguments[0].select();', field);
  await field.sendKeys(text === '' ? Key.BACK_SPACE : text);
  await waitFor(async () => (await field.getAttribute('value')) === text, {
    what: `the field to read ${text}`,
  });
}

async function openPupil(name, id) {
  await app.evaluate(async (name) => {
    const items = [...document.querySelectorAll('.q-drawer .q-item')];
    items.find((i) => i.querySelector('.q-item__section--main').textContent.trim() === name).click();
  }, name);
  return shown(
    (page) => page.path.endsWith(id) && page.lines.length > 0 && page.name?.startsWith(name),
    name,
  );
}

before(async () => {
  configHome = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-pupil-'));
  await launch();
  ids = await writeClassroom(database, {
    id: uuid(1),
    name: 'Moyenne <i>Section</i>',
    tree: TREE,
    pupils: ['Alice', 'Bob <i>B</i>', 'Zoé'],
    results: (pupil, id, title) =>
      pupil === 0 && title === 'Sauter' ? result({ valid: true, obtainingMonth: 'Octobre' }) : result(),
  });
  [alice, bob, zoe] = ids.pupils;
  await reloadFromEntry(app);
  await waitFor(async () => (await pupilPage(app)).drawer.length === 3, { what: 'the pupil list' });
});
after(async () => {
  await app?.close();
  fs.rmSync(configHome, { recursive: true, force: true });
});

describe('the pupil page', () => {
  test('name, breadcrumbs and the tree as text; knobs only where something is validated', async () => {
    const page = await openPupil('Alice', alice);
    assert.equal(page.name, 'Alice');
    // Each crumb's text follows its icon's name.
    assert.deepEqual(page.crumbs, ['home', 'groupMoyenne <i>Section</i>', 'personAlice']);
    assert.deepEqual(page.lines, [line('FRANÇAIS'), line('AGIR (corps)', { knob: 1 })]);
    assert.equal(page.childForm, null);
    assert.equal(page.card, null);
  });

  test("a line's children open at once on a page painted on the CPU, and slide open on a composited one", async () => {
    // Painted on the CPU, each step of the slide repaints all below the line, and clicks wait behind it.
    const onCpu = (await app.readLog()).includes('pages are painted without GPU compositing');
    const opening = await app.evaluate(async () => {
      const header = [...document.querySelectorAll('.q-tree__node-header')].find(
        (h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === 'FRANÇAIS',
      );
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      header.click();
      await frame();
      await frame();
      const children = header.parentElement.querySelector('.q-tree__node-collapsible');
      return {
        flag: window.__KERBELLE_INTERNALS__.paintsOnCpu,
        sliding: children.style.height !== '',
        lines: children.querySelectorAll('.q-tree__node-header').length,
      };
    });
    assert.deepEqual(opening, { flag: onCpu, sliding: !onCpu, lines: 2 });
    // Closed again by its arrow: a second click on the line would only unselect it.
    await app.evaluate(async () =>
      [...document.querySelectorAll('.q-tree__node-header')]
        .find((h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === 'FRANÇAIS')
        .querySelector('.q-tree__arrow')
        .click(),
    );
    await shown((p) => p.lines.length === 2, 'the domain closed');
  });

  test('validating a skill from the card: month first, then "Valider", check, knobs, chip, "Annuler"', async () => {
    await clickLine(app, 'AGIR (corps)');
    let page = await shown((p) => p.childForm !== null && p.lines.length === 3, 'the domain open');
    assert.deepEqual(page.childForm, { name: 'Compétence' });
    await clickLine(app, 'Courir');
    await shown((p) => p.lines.length === 5, 'the main skill open');
    await clickLine(app, 'Lancer');
    page = await shown((p) => p.card?.title === 'Lancer', 'the card');
    assert.deepEqual(page.card, {
      title: 'Lancer',
      comment: '',
      month: '',
      button: 'checkValider',
      disabled: true,
    });

    // The tooltip stands on the block around the disabled button.
    const block = await app.driver.findElement(By.css('.q-splitter__after .row.q-pa-sm > div'));
    await app.driver.actions().move({ origin: block }).perform();
    const tip = await waitFor(
      () => app.evaluate(async () => document.querySelector('.q-tooltip')?.textContent.trim()),
      { what: 'the tooltip' },
    );
    assert.equal(tip, "Le mois d'obtention doit être sélectionné");

    await app.driver.findElement(By.css('.skill-month .q-field__control')).click();
    await waitFor(
      () => app.evaluate(async () => document.querySelectorAll('.q-menu .q-item').length === 12),
      {
        what: 'the months',
      },
    );
    await click(app, '.q-menu .q-item', 'Mars');
    const written = await waitFor(async () => {
      const row = await pupilRow(alice, node('Lancer'));
      return row.data.includes('Mars') ? row.data : null;
    });
    assert.equal(
      written,
      `{"valid":false,"obtainingMonth":"Mars","comment":"","skillId":"${node('Lancer')}","picture":""}`,
    );
    page = await shown((p) => p.card.disabled === false, '"Valider" enabled');

    await click(app, '.q-splitter__after .q-btn', 'checkValider');
    page = await shown((p) => p.card.button === 'closeAnnuler', '"Annuler"');
    await rowBecomes(
      alice,
      'Lancer',
      `{"valid":true,"obtainingMonth":"Mars","comment":"","skillId":"${node('Lancer')}","picture":""}`,
    );
    page = await shown((p) => p.drawer[0].chip === '2', 'the side menu count');
    assert.deepEqual(page.lines, [
      line('FRANÇAIS'),
      line('AGIR (corps)', { knob: 2 }),
      line('Courir', { knob: 2 }),
      line('Sauter', { check: true }),
      line('Lancer', { check: true, selected: true }),
    ]);

    await click(app, '.q-splitter__after .q-btn', page.card.button);
    page = await shown((p) => p.drawer[0].chip === '1' && p.card.button.endsWith('Valider'), 'cancelled');
    await rowBecomes(
      alice,
      'Lancer',
      `{"valid":false,"obtainingMonth":"Mars","comment":"","skillId":"${node('Lancer')}","picture":""}`,
    );
    assert.deepEqual(page.lines.slice(1, 2), [line('AGIR (corps)', { knob: 1 })]);
    assert.equal(page.lines[4].check, false);
  });

  test('fast typing in the comment: one whole-result write per keystroke, the typed text stays', async () => {
    // Counted where the writes land: a wrapper on the page's handler object can be lost with that object's
    // script wrapper, which the engine is free to make anew.
    await database.execute('CREATE TABLE comment_write (comment TEXT)');
    await database.execute(
      `CREATE TRIGGER comment_written AFTER UPDATE OF data ON student_skill
       BEGIN INSERT INTO comment_write VALUES (json_extract(NEW.data, '$.comment')); END`,
    );
    const typed = 'Très <b>bien</b> & "vite"';
    try {
      await app.driver.findElement(By.css('.q-splitter__after textarea')).sendKeys(typed);
      const stored = await waitFor(async () => {
        const data = JSON.parse((await pupilRow(alice, node('Lancer'))).data);
        return data.comment === typed ? data : null;
      });
      assert.deepEqual(stored, {
        valid: false,
        obtainingMonth: 'Mars',
        comment: typed,
        skillId: node('Lancer'),
        picture: '',
      });
      const writes = await database.select('SELECT comment FROM comment_write ORDER BY rowid');
      assert.deepEqual(
        writes.map((w) => w.comment),
        [...typed].map((_, i) => typed.slice(0, i + 1)),
      );
      assert.equal((await pupilPage(app)).card.comment, typed);
    } finally {
      await database.execute('DROP TRIGGER comment_written');
      await database.execute('DROP TABLE comment_write');
    }
  });

  test('a child skill goes to this pupil alone; the parent stays open, nothing selected, the name kept', async () => {
    await clickLine(app, 'FRANÇAIS');
    await shown((p) => p.lines.some((l) => l.title === 'Écrit'), 'the domain open');
    await clickLine(app, 'Écrit');
    await shown(
      (p) => p.childForm !== null && p.lines.some((l) => l.title === 'Écrire son prénom'),
      'the form',
    );
    const field = await app.driver.findElement(By.css('.child-form input'));
    await replaceText(field, 'Lire <b>');
    await click(app, '.child-form .q-btn');
    const added = await waitFor(async () => {
      const rows = await database.select('SELECT student, depth, data FROM student_skill WHERE title = $1', [
        'Lire <b>',
      ]);
      return rows.length ? rows : null;
    });
    assert.deepEqual(
      added.map((r) => [r.student, r.depth, r.data]),
      [[alice, 2, '{"comment":"","obtainingMonth":"","valid":false,"picture":""}']],
    );
    const page = await shown((p) => p.lines.some((l) => l.title === 'Lire <b>'), 'the new skill');
    const titles = page.lines.map((l) => l.title);
    assert.deepEqual(titles.slice(titles.indexOf('Écrit'), titles.indexOf('Écrit') + 3), [
      'Écrit',
      'Écrire son prénom',
      'Lire <b>',
    ]);
    assert.ok(page.lines.every((l) => !l.selected));
    assert.equal(page.childForm, null);
    assert.equal(page.card, null);
    await clickLine(app, 'Courir');
    assert.deepEqual((await shown((p) => p.childForm !== null, 'the form again')).childForm, {
      name: 'Lire <b>',
    });
    await clickLine(app, 'Courir');
  });

  test("switching pupils keeps the selection: a skill shows the new pupil's result, a domain is toggled", async () => {
    // The test before closed "Courir" by selecting it: selecting it again opens it.
    await clickLine(app, 'Courir');
    await shown((p) => p.lines.some((l) => l.title === 'Sauter'), 'the main skill open');
    await clickLine(app, 'Sauter');
    let page = await shown((p) => p.card?.title === 'Sauter', 'the card');
    assert.equal(page.card.month, 'Octobre');
    page = await openPupil('Bob <i>B</i>', bob);
    page = await shown((p) => p.name?.startsWith('Bob') && p.card?.month === '', "Bob's result");
    assert.deepEqual(page.card, {
      title: 'Sauter',
      comment: '',
      month: '',
      button: 'checkValider',
      disabled: true,
    });
    assert.equal(page.name, 'Bob <i>B</i>');
    // The main skill open on Alice's page stays open on Bob's.
    await shown((p) => p.lines.some((l) => l.title === 'Sauter' && l.selected), 'the skill still selected');

    await clickLine(app, 'AGIR (corps)');
    await shown((p) => !p.lines.some((l) => l.title === 'Courir'), 'the domain closed');
    await openPupil('Alice', alice);
    page = await shown(
      (p) => p.name === 'Alice' && p.lines.some((l) => l.title === 'Courir'),
      'toggled open',
    );
    assert.notEqual(page.childForm, null);
    await clickLine(app, 'AGIR (corps)');
  });

  test("the card's and its buttons' shadows, painted from pictures, look as the kit's own", async () => {
    await reloadFromEntry(app);
    await waitFor(async () => (await pupilPage(app)).drawer.length === 3, { what: 'the pupil list' });
    await openPupil('Zoé', zoe);
    for (const title of ['FRANÇAIS', 'Langage oral']) {
      await clickLine(app, title);
      await new Promise((r) => setTimeout(r, 300));
    }
    await clickLine(app, 'Écouter une histoire');
    await shown((p) => p.card?.title === 'Écouter une histoire', 'the card');
    const painted = await app.evaluate(async () => {
      const marked = [...document.querySelectorAll('.q-splitter__after .card-shadow-picture')];
      const buttons = [...document.querySelectorAll('.q-splitter__after .q-btn')];
      const r = document.querySelector('.q-splitter__after > .q-card').getBoundingClientRect();
      return {
        cards: marked.map((e) => [getComputedStyle(e).boxShadow, getComputedStyle(e).borderImageSource]),
        buttons: buttons.map((b) => getComputedStyle(b, '::before').borderImageSource),
        box: [r.left, r.top, r.right, r.bottom].map(Math.round),
      };
    });
    // Two cards and three buttons, each painted from its picture: else the pictures below are the same twice.
    assert.deepEqual(
      painted.cards.map(([shadow, picture]) => [shadow, picture.includes('/card-shadow.png')]),
      [
        ['none', true],
        ['none', true],
      ],
    );
    assert.deepEqual(
      painted.buttons.map((picture) => picture.includes('/button-shadow.png')),
      [true, true, true],
    );
    await new Promise((r) => setTimeout(r, 300));
    const pictures = readPng(await app.screenshot());
    await app.evaluate(async () => {
      for (const e of document.querySelectorAll('.card-shadow-picture'))
        e.classList.replace('card-shadow-picture', 'was-shadow-picture');
    });
    // The kit's buttons ease their shadow in over 0.3 s.
    await new Promise((r) => setTimeout(r, 1000));
    const kit = readPng(await app.screenshot());
    await app.evaluate(async () => {
      for (const e of document.querySelectorAll('.was-shadow-picture'))
        e.classList.replace('was-shadow-picture', 'card-shadow-picture');
    });
    // The card and the reach of its shadow: a few levels apart at most, save the rounding's edge pixels of the
    // buttons' corners, where the kit clips its shadow to the button's rounded shape.
    const [left, top, right, bottom] = painted.box;
    let apart = 0;
    let most = 0;
    for (let y = Math.max(0, top - 16); y < Math.min(kit.height, bottom + 16); y++)
      for (let x = Math.max(0, left - 16); x < Math.min(kit.width, right + 16); x++) {
        const at = (y * kit.width + x) * 4;
        const d = Math.max(...[0, 1, 2].map((c) => Math.abs(pictures.rgba[at + c] - kit.rgba[at + c])));
        most = Math.max(most, d);
        if (d > 3) apart++;
      }
    assert.ok(
      most <= 16 && apart <= 48,
      `the two looks differ: ${apart} pixels by more than 3, at most ${most}`,
    );
  });

  test('the filter: case only is folded, 4 characters open everything, nothing collapses, literal signs', async () => {
    // A fresh page: nothing open.
    await reloadFromEntry(app);
    await waitFor(async () => (await pupilPage(app)).drawer.length === 3, { what: 'the pupil list' });
    await openPupil('Alice', alice);
    await shown((p) => p.lines.length === 2, 'the tree');
    const field = await app.driver.findElement(By.css('.tree-filter input'));
    const filtered = async (text) => {
      await replaceText(field, text);
      await new Promise((r) => setTimeout(r, 200));
      const page = await pupilPage(app);
      return page.treeText ?? page.lines.map((l) => l.title);
    };
    assert.deepEqual(await filtered('ora'), ['FRANÇAIS']);
    await field.sendKeys('l');
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(
      (await pupilPage(app)).lines.map((l) => l.title),
      ['FRANÇAIS', 'Langage oral'],
    );
    await field.sendKeys(Key.BACK_SPACE);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(
      (await pupilPage(app)).lines.map((l) => l.title),
      ['FRANÇAIS', 'Langage oral'],
    );
    assert.deepEqual(await filtered('fran'), ['FRANÇAIS']);
    assert.equal(await filtered('francais'), 'Aucun nœud trouvé');
    assert.deepEqual(await filtered('('), ['AGIR (corps)']);
    assert.deepEqual(await filtered('<b>'), [
      'FRANÇAIS',
      'Langage oral',
      'Raconter <b>vite</b>',
      'Écrit',
      'Lire <b>',
    ]);
    for (const sign of ['*', '.', '\\']) assert.equal(await filtered(sign), 'Aucun nœud trouvé', sign);
    // Everything that had children was opened by the long filters and stays open.
    assert.equal((await filtered('')).length, 11);

    await field.sendKeys('x');
    await click(app, '.tree-filter .q-icon', 'clear');
    const after = await app.evaluate(async () => ({
      value: /** @type {HTMLInputElement} */ (document.querySelector('.tree-filter input')).value,
      focused: document.activeElement === document.querySelector('.tree-filter input'),
    }));
    assert.deepEqual(after, { value: '', focused: true });
  });
});

describe('the "Bilan"', () => {
  test('written at each change, bold read back from its column, not carried to the next pupil', async () => {
    await openPupil('Alice', alice);
    await click(app, '.q-editor__toolbar .q-btn', 'format_bold');
    await app.driver.findElement(By.css('.q-editor__content')).sendKeys('Bravo <img src=x onerror=alert(1)>');
    const stored = await waitFor(async () => {
      const [row] = await database.select('SELECT evaluation FROM student WHERE id = $1', [alice]);
      return row.evaluation.includes('alert(1)&gt;') ? row.evaluation : null;
    });
    assert.match(stored, /^(<div>)?<b>Bravo &lt;img src=x onerror=alert\(1\)&gt;<\/b>/);
    await openPupil('Bob <i>B</i>', bob);
    const page = await shown((p) => p.name.startsWith('Bob'), 'Bob');
    assert.equal(page.bilan, '');
    const [bobRow] = await database.select('SELECT evaluation FROM student WHERE id = $1', [bob]);
    assert.equal(bobRow.evaluation, '');
  });

  test('pasted markup with a handler is stored without it and runs nothing', async () => {
    await openPupil('Zoé', zoe);
    await app.evaluate(async () => {
      window.__ran = false;
      const content = document.querySelector('.q-editor__content');
      content.focus();
      const data = new DataTransfer();
      data.setData('text/html', '<p>Collé <img src="missing.png" onerror="window.__ran = true"></p>');
      content.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      );
      if (!content.innerHTML.includes('Collé'))
        document.execCommand('insertHTML', false, data.getData('text/html'));
    });
    const stored = await waitFor(async () => {
      const [row] = await database.select('SELECT evaluation FROM student WHERE id = $1', [zoe]);
      return row.evaluation.includes('Collé') ? row.evaluation : null;
    });
    assert.match(stored, /Collé/);
    assert.doesNotMatch(stored, /<img|onerror/);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.evaluate(async () => window.__ran), false);
  });

  test('a "Bilan" of a few hundred kilobytes saves whole', async () => {
    await openPupil('Bob <i>B</i>', bob);
    const size = await app.evaluate(async () => {
      const content = document.querySelector('.q-editor__content');
      content.focus();
      const paragraph = `<div>${'Une phrase assez longue du bilan. '.repeat(30)}</div>`;
      document.execCommand('insertHTML', false, paragraph.repeat(300));
      return content.innerHTML.length;
    });
    assert.ok(size > 300000, String(size));
    const stored = await waitFor(async () => {
      const [row] = await database.select('SELECT length(evaluation) AS n FROM student WHERE id = $1', [bob]);
      return row.n === size ? row.n : null;
    });
    assert.equal(stored, size);
  });
});

describe('pupil-wide actions', () => {
  test('"Imprimer" opens the print window without a notification', async () => {
    app.mainHandle ??= await app.driver.getWindowHandle();
    await clearNotifications(app);
    await click(app, '.q-btn', 'printImprimer');
    await waitFor(async () => (await windowLabels(app)).includes('print-window'), {
      what: 'the print window',
    });
    assert.deepEqual(await notifications(app), []);
    await closePrintWindow(app);
  });

  test('quick addition in pupil mode adds to this pupil only and reloads the tree', async () => {
    await openPupil('Alice', alice);
    await click(app, '.q-btn', 'boltAjouter une compétence rapide');
    const select = async (field, option) => {
      await waitFor(() => app.evaluate(async (field) => !!document.querySelector(field), field), {
        what: field,
      });
      await click(app, `${field} .q-field__control`);
      await waitFor(
        () =>
          app.evaluate(
            async (option) =>
              [...document.querySelectorAll('.q-menu .q-item')].some((i) => i.textContent.trim() === option),
            option,
          ),
        { what: option },
      );
      await click(app, '.q-menu .q-item', option);
    };
    await select('.choose-domain', 'AGIR (corps)');
    await select('.choose-main-skill', 'Courir');
    const title = await waitFor(() => app.driver.findElement(By.css('.q-dialog .new-title input')));
    await replaceText(title, 'Grimper');
    await click(app, '.q-dialog .q-btn', 'add_circleAjouter');
    const rows = await waitFor(async () => {
      const found = await database.select('SELECT student FROM student_skill WHERE title = $1', ['Grimper']);
      return found.length ? found : null;
    });
    assert.deepEqual(
      rows.map((r) => r.student),
      [alice],
    );
    await shown((p) => p.lines.some((l) => l.title === 'Grimper'), 'the tree reloaded');
  });

  test('deleting a pupil: the classroom page replaces it, the side menu loses it, back skips it', async () => {
    await openPupil('Alice', alice);
    await openPupil('Zoé', zoe);
    await clearNotifications(app);
    await click(app, '.q-btn', 'deleteSupprimer');
    await waitFor(() =>
      app.evaluate(async () =>
        document.querySelector('.q-dialog')?.textContent.includes("Supprimer l'utilisateur ?"),
      ),
    );
    await click(app, '.q-dialog .q-btn', 'Confirmer');
    await waitFor(async () => (await currentPath(app)) === `/${ids.classroom}`, {
      what: 'the classroom page',
    });
    assert.deepEqual(await database.select('SELECT * FROM student_skill WHERE student = $1', [zoe]), []);
    assert.deepEqual(await database.select('SELECT * FROM student WHERE id = $1', [zoe]), []);
    await waitFor(async () => !(await pupilPage(app)).drawer.some((p) => p.name === 'Zoé'), {
      what: 'Zoé gone',
    });
    assert.deepEqual(await notifications(app), []);
    await app.evaluate(async () => history.back());
    await waitFor(async () => (await currentPath(app)) === `/${ids.classroom}/${alice}`, {
      what: 'back to Alice',
    });
  });

  test('a pupil that does not exist: its message, then the classroom page as a new entry', async () => {
    await clearNotifications(app);
    const missing = uuid(77);
    await push(app, `/${ids.classroom}/${missing}`);
    await waitFor(async () => (await currentPath(app)) === `/${ids.classroom}`, {
      what: 'the classroom page',
    });
    const list = await waitFor(async () => ((await notifications(app)).length ? notifications(app) : null));
    assert.deepEqual(list, [
      { message: `L'élève avec l'identifiant ${missing} n'existe pas.`, negative: true },
    ]);
    // Pushed, not replaced: the entry before the classroom page is the missing pupil's.
    assert.equal(await app.evaluate(async () => history.state.back), `/${ids.classroom}/${missing}`);
    await clearNotifications(app);
  });
});

describe('after a restart', () => {
  test('the "Bilan" shows again with its formatting', async () => {
    await app.close();
    await launch();
    await waitFor(async () => (await pupilPage(app)).drawer.length === 2, { what: 'the pupil list' });
    const page = await openPupil('Alice', alice);
    assert.match(page.bilan, /<b>Bravo &lt;img src=x onerror=alert\(1\)&gt;<\/b>/);
  });
});

describe('across classrooms', () => {
  test('back in history to a pupil of another classroom: renaming acts on the pupil shown', async () => {
    await writeClassroom(database, { id: uuid(2), name: 'Grande Section', tree: TREE, pupils: ['Yann'] });
    await reloadFromEntry(app);
    await waitFor(
      () => app.evaluate(async () => document.querySelectorAll('.q-header .q-tab').length === 2),
      {
        what: 'the two tabs',
      },
    );
    await push(app, `/${ids.classroom}`);
    await waitFor(async () => (await pupilPage(app)).drawer.some((p) => p.name === 'Alice'), {
      what: 'Alice',
    });
    await openPupil('Alice', alice);
    await click(app, '.q-header .q-tab', 'Grande Section');
    await waitFor(async () => (await pupilPage(app)).drawer.some((p) => p.name === 'Yann'), { what: 'Yann' });
    const [yann] = (await database.select("SELECT id FROM student WHERE name = 'Yann'")).map((r) => r.id);
    await openPupil('Yann', yann);
    await app.evaluate(async () => history.back());
    await waitFor(async () => (await currentPath(app)) === `/${uuid(2)}`, { what: 'the other classroom' });
    // The classroom page has made its classroom current once its pupil list shows.
    await waitFor(async () => (await pupilPage(app)).drawer.some((p) => p.name === 'Yann'), {
      what: 'its pupils',
    });
    await new Promise((r) => setTimeout(r, 500));
    await app.evaluate(async () => history.back());
    await shown((p) => p.name === 'Alice' && p.path.endsWith(alice), 'Alice again');
    await click(app, '.rename-button');
    const field = await waitFor(
      async () => {
        const found = await app.driver.findElements(By.css('.q-dialog .name-input textarea'));
        return found.length && (await valueOf(found[0])) === 'Alice' ? found[0] : null;
      },
      { what: "the dialog with Alice's name" },
    );
    await replaceText(field, 'Alicia');
    await click(app, '.q-dialog .q-btn', 'person_addRenommer');
    await shown((p) => p.name === 'Alicia', 'the new name');
    const names = await database.select('SELECT id, name FROM student WHERE id IN ($1, $2) ORDER BY name', [
      alice,
      yann,
    ]);
    assert.deepEqual(names, [
      { id: alice, name: 'Alicia' },
      { id: yann, name: 'Yann' },
    ]);
  });
});
