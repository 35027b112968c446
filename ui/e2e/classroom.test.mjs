// The classroom screens in the real window, checked on the screen and in the rows of the program's own
// data.sqlite: the first classroom, pupils one by one and as a list, the skills editor, quick addition,
// group validation, a classroom made from another's tree, and leaving the last classroom.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchApp, waitFor } from './harness.mjs';
import {
  Key,
  choose,
  clearNotifications,
  count,
  dialogOpen,
  element,
  notifications,
  press,
  pressTwice,
  sql,
  startupDone,
  texts,
  typeInto,
  waitClosed,
  waitForNotification,
} from './screens.mjs';

const quietEnv = { env: { MESA_SHADER_CACHE_DISABLE: 'true' } };
const NAME = '<b>Léa</b>';

let app;
let classroomId;
const pupils = async () => sql(app, 'SELECT id, name FROM student ORDER BY name');
const fieldMessages = async () => (await texts(app, '.q-dialog .q-field__messages')).filter(Boolean);
const currentPath = () => app.evaluate(async () => location.pathname);

const atStep = (title) =>
  waitFor(
    async () =>
      (await texts(app, '.q-stepper__tab--active')).some((t) => t.includes(title)) &&
      (await app.evaluate(
        async () =>
          document.querySelector(
            '.q-stepper .q-transition--slide-left-leave-active, .q-stepper .q-transition--slide-right-leave-active',
          ) === null,
      )),
    { what: `the step "${title}"` },
  );

/**
 * Walks the creation dialog: name, then the model, then "Créer" (pressed twice when `double`).
 * @param {string} name
 * @param {{ existing?: string | null, double?: boolean }} [options]
 */
async function createClassroom(name, { existing = null, double = false } = {}) {
  await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
  await atStep('Nom de la classe');
  await typeInto(app, '.classroom-name', name);
  await press(app, '.step-forward', 'Suivant');
  await atStep('Année scolaire');
  await press(app, '.step-forward', 'Suivant');
  await atStep('Modèle des compétences');
  if (existing) {
    await press(app, '.use-existing');
    await waitFor(async () => (await texts(app, '.skills-model .q-field__native')).includes(existing), {
      what: 'the first classroom as the model',
    });
  }
  // The forward press opens the catalogue model's root; ticking the box shows the other model's, closed.
  await waitFor(
    async () => (await texts(app, '.q-dialog .q-tree .q-tree__node-header')).length > (existing ? 0 : 1),
    {
      what: 'the model tree',
    },
  );
  const before = await count(app, 'classroom');
  if (double) {
    await pressTwice(app, '.step-forward', 'Créer');
  } else {
    await press(app, '.step-forward', 'Créer');
  }
  await waitClosed(app, 'Créer une classe').catch(async (error) => {
    console.log(await notifications(app), await texts(app, '.q-stepper__tab--active'), await app.readLog());
    throw error;
  });
  const rows = await sql(app, 'SELECT id FROM classroom');
  assert.equal(rows.length, before + 1);
  await waitFor(async () => (await currentPath()) !== '/', { what: 'the new classroom page' });
  return (await currentPath()).slice(1);
}

before(async () => {
  app = await launchApp(quietEnv);
  await startupDone(app);
});
after(async () => {
  await app?.close();
});

describe('a first start', () => {
  test('offers a creation that Escape cannot dismiss, and stores a "Petite Section" classroom whole, once', async () => {
    await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
    assert.deepEqual(await texts(app, '.use-existing'), []);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await dialogOpen(app, 'Créer une classe'), true);
    // An empty name is flagged and Enter does not advance; "Suivant" still does.
    const field = await typeInto(app, '.classroom-name', '');
    await field.sendKeys(Key.ENTER);
    assert.deepEqual(await fieldMessages(), ['Le nom ne peut pas être vide']);
    assert.equal((await texts(app, '.q-stepper__tab--active')).length, 1);
    assert.match((await texts(app, '.q-stepper__tab--active'))[0], /Nom de la classe/);
    await field.sendKeys('x');
    await field.sendKeys(Key.ENTER);
    await atStep('Année scolaire');
    const year = new Date().getFullYear();
    assert.deepEqual(await texts(app, '.school-year .q-field__native'), [`Année ${year}/${year + 1}`]);
    await press(app, '.step-back', 'Retour');
    await atStep('Nom de la classe');

    classroomId = await createClassroom(NAME, { double: true });
    assert.equal(await count(app, 'classroom'), 1);
    assert.equal(await count(app, 'classroom_skill', 'classroom = $1', [classroomId]), 112);
    const [row] = await sql(app, 'SELECT name, startYear, archived FROM classroom');
    assert.deepEqual(row, { name: NAME, startYear: year, archived: 0 });
    // Markup in a name is text.
    await waitFor(async () => (await texts(app, '.classroom-title')).some((t) => t.startsWith(NAME)), {
      what: 'the title',
    });
    assert.equal(await app.evaluate(async () => document.querySelector('.classroom-title b')), null);
    // No pupil yet: the two classroom-wide buttons wait for one.
    assert.equal((await texts(app, '.q-page .q-btn')).includes('Ajouter une compétence rapide'), false);
  });
});

describe('pupils', () => {
  test('a list makes one pupil per non-empty line, as typed, and says how many', async () => {
    await clearNotifications(app);
    await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
    await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
    assert.deepEqual(await fieldMessages(), ['1 élève par ligne']);
    // An empty list creates nothing and the dialog stays.
    await press(app, '.name-action', 'Créer');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await dialogOpen(app, 'Ajouter des élèves'), true);
    const field = await element(app, '.name-input textarea');
    for (const line of ['Zoé', '', 'Zoé', '  ', NAME]) {
      if (line !== '') await field.sendKeys(line);
      await field.sendKeys(Key.ENTER);
    }
    await press(app, '.name-action', 'Créer');
    await waitForNotification(app, '4 élèves ont été créés');
    await waitClosed(app, 'Ajouter des élèves');
    assert.deepEqual(
      (await pupils()).map((p) => p.name),
      ['  ', '<b>Léa</b>', 'Zoé', 'Zoé'],
    );
    for (const pupil of await pupils()) {
      assert.equal(await count(app, 'student_skill', 'student = $1', [pupil.id]), 112, pupil.name);
    }
    // The side menu shows the names as text.
    await waitFor(async () => (await texts(app, '.q-drawer .q-item')).length === 4, {
      what: 'the side menu',
    });
    assert.ok((await texts(app, '.q-drawer .q-item')).includes(NAME));
    // The next opening starts from an empty field after a success.
    await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
    await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
    assert.equal(await (await element(app, '.name-input textarea')).getAttribute('value'), '');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitClosed(app, 'Ajouter des élèves');
  });

  test('a short name is flagged yet stored, and a double press makes one pupil', async () => {
    await clearNotifications(app);
    await press(app, '.q-page .q-btn', 'Ajouter un élève');
    await waitFor(() => dialogOpen(app, 'Ajouter un élève'), { what: 'the pupil dialog' });
    await typeInto(app, '.name-input', 'Jo');
    assert.deepEqual(await fieldMessages(), ['Le nom ne peut pas être vide']);
    await pressTwice(app, '.name-action', 'Créer');
    await waitForNotification(app, "L'élève Jo a été créé");
    await waitClosed(app, 'Ajouter un élève');
    assert.equal(await count(app, 'student', 'name = $1', ['Jo']), 1);
    assert.equal(await count(app, 'student'), 5);
    // Now that the classroom has pupils, the classroom-wide buttons show.
    assert.ok((await texts(app, '.q-page .q-btn')).includes('Ajouter une compétence rapide'));
  });
});

/** The pupils' stored results for the skill titled `title`, as [name, result] in the pupils' order. */
const results = async (title) =>
  (
    await sql(
      app,
      'SELECT student.name, student_skill.data FROM student_skill JOIN student ON student.id = student_skill.student ' +
        'WHERE student_skill.title = $1 ORDER BY student.name, student.id',
      [title],
    )
  ).map((row) => [row.name, JSON.parse(row.data)]);

/** The first main skill of the first domain, and its first skill, as the classroom holds them. */
async function firstSkills() {
  const [domain] = await sql(
    app,
    'SELECT id, title FROM classroom_skill WHERE classroom = $1 AND depth = 0',
    [classroomId],
  );
  const [main] = await sql(app, 'SELECT id, title FROM classroom_skill WHERE parent = $1', [domain.id]);
  const [skill] = await sql(app, 'SELECT id, title FROM classroom_skill WHERE parent = $1', [main.id]);
  return { domain, main, skill };
}

describe('group validation', () => {
  test('writes the result for the pupils chosen, counts the rows written, and nothing for none', async () => {
    const { domain, main, skill } = await firstSkills();
    await clearNotifications(app);
    await press(app, '.q-page .q-btn', 'Valider une compétence de groupe');
    await waitFor(() => dialogOpen(app, 'Valider une compétence'), { what: 'the group dialog' });
    assert.deepEqual(await texts(app, '.toggle-list'), ['5 élèves sélectionnés']);
    await choose(app, 'choose-domain', domain.title);
    await choose(app, 'choose-main-skill', main.title);
    await choose(app, 'choose-skill', skill.title);
    await press(app, '.toggle-list');
    // "Aucun", then two ticks in the list's order: "  " and "Jo".
    await press(app, '.students-select .q-btn', 'Aucun');
    assert.deepEqual(await texts(app, '.toggle-list'), ['Aucun élève sélectionné']);
    await press(app, '.students-select .q-checkbox', 'Jo');
    assert.deepEqual(await texts(app, '.toggle-list'), ['1 élève sélectionné']);
    await press(app, '.students-select .q-checkbox', '', { partial: false });
    await typeInto(app, '.skill-comment', 'En <i>groupe</i>');
    assert.equal(
      await app.evaluate(
        async () => /** @type {HTMLButtonElement} */ (document.querySelector('.valid-group')).disabled,
      ),
      true,
    );
    await choose(app, 'skill-month', 'Octobre');
    await press(app, '.valid-group', 'Valider');
    await waitForNotification(app, 'La compétence a été validée pour 2 élèves.');
    const written = {
      skillId: skill.id,
      comment: 'En <i>groupe</i>',
      obtainingMonth: 'Octobre',
      valid: true,
      picture: '',
    };
    const stored = Object.fromEntries(await results(skill.title));
    assert.deepEqual(stored['  '], written);
    assert.deepEqual(stored.Jo, written);
    assert.equal(stored.Zoé.valid, false);
    assert.deepEqual(Object.keys(stored.Jo), ['skillId', 'comment', 'obtainingMonth', 'valid', 'picture']);

    // With nobody chosen, nothing is written and nothing is said.
    await clearNotifications(app);
    await press(app, '.q-page .q-btn', 'Valider une compétence de groupe');
    await waitFor(() => dialogOpen(app, 'Valider une compétence'), { what: 'the group dialog' });
    await choose(app, 'choose-domain', domain.title);
    await choose(app, 'choose-main-skill', main.title);
    await choose(app, 'choose-skill', skill.title);
    await press(app, '.students-select .q-btn', 'Aucun');
    await choose(app, 'skill-month', 'Mai');
    await press(app, '.valid-group', 'Valider');
    await waitClosed(app, 'Valider une compétence');
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(await notifications(app), []);
    assert.deepEqual(Object.fromEntries(await results(skill.title)), stored);
  });
});

describe('quick addition in classroom mode', () => {
  for (const validate of [false, true]) {
    test(`stores the working result in every pupil ${validate ? 'with' : 'without'} the flag`, async () => {
      const { domain, main } = await firstSkills();
      const title = validate ? 'Sauter <b>haut</b>' : 'Courir';
      // The same text within the notification's 5 s would only raise the first one's count.
      if (validate) await new Promise((r) => setTimeout(r, 5500));
      await clearNotifications(app);
      await press(app, '.q-page .q-btn', 'Ajouter une compétence rapide');
      await waitFor(() => dialogOpen(app, 'Ajout de compétence rapide'), { what: 'the quick dialog' });
      await choose(app, 'choose-domain', domain.title);
      await choose(app, 'choose-main-skill', main.title);
      // The title is focused and selected: typing replaces it.
      await waitFor(
        () =>
          app.evaluate(
            async () =>
              document.activeElement?.closest('.new-title') !== null &&
              /** @type {HTMLInputElement} */ (document.activeElement).selectionEnd -
                /** @type {HTMLInputElement} */ (document.activeElement).selectionStart ===
                'Compétence'.length,
          ),
        { what: 'the title to be selected' },
      );
      await app.driver.actions().sendKeys(title).perform();
      // The form is filled, then the flag switched off again when not validating.
      await press(app, '.validate-at-once');
      assert.equal(
        await app.evaluate(
          async () => /** @type {HTMLButtonElement} */ (document.querySelector('.add-skill')).disabled,
        ),
        true,
      );
      await typeInto(app, '.skill-comment', 'Vu');
      await choose(app, 'skill-month', 'Mars');
      if (!validate) await press(app, '.validate-at-once');
      await press(app, '.add-skill', 'Ajouter');
      await waitForNotification(app, "La compétence a été ajoutée à toute l'élève");
      const stored = await sql(app, 'SELECT data FROM student_skill WHERE title = $1', [title]);
      assert.equal(stored.length, 5);
      for (const { data } of stored) {
        assert.equal(
          data,
          JSON.stringify({
            skillId: '',
            comment: 'Vu',
            obtainingMonth: 'Mars',
            valid: validate,
            picture: '',
          }),
        );
      }
      assert.equal(await count(app, 'classroom_skill', 'title = $1 AND parent = $2', [title, main.id]), 1);
    });
  }
});

describe('the skills editor', () => {
  const select = async (title) => {
    await press(app, '.skills-editor .q-tree__node-header', title);
    await waitFor(async () => (await texts(app, '.skill-panel')).length === 1, { what: 'the right panel' });
  };

  /** Opens a node by its arrow (a click on its line would select it). */
  const openNode = (title) =>
    app.evaluate(async (title) => {
      const header = [...document.querySelectorAll('.skills-editor .q-tree__node-header')].find(
        (h) => h.textContent.includes(title) && !h.closest('.q-tree__node--expanded'),
      );
      header?.querySelector('.q-tree__arrow')?.click();
    }, title);

  test('renames keeping results, deletes a main skill with its skills, and colours the classroom row only', async () => {
    const { domain, main, skill } = await firstSkills();
    await press(app, '.manage-skills', 'Gérer les compétences');
    await press(app, '.skills-editor .q-tree__node-header', domain.title);
    // A domain shows its colour field and the add form.
    await waitFor(async () => (await texts(app, '.domain-color')).length === 1, { what: 'the colour field' });
    assert.equal((await texts(app, '#add-form')).length, 1);

    // The colour picker opens under the page's policy without a refusal.
    await app.evaluate(async () => {
      window.violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.blockedURI));
    });
    await press(app, '.domain-color .q-icon', 'colorize');
    await waitFor(() => app.evaluate(async () => document.querySelector('.q-color-picker') !== null), {
      what: 'the colour picker',
    });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await app.evaluate(async () => window.violations), []);
    const checker = await app.evaluate(
      async () => getComputedStyle(document.querySelector('.q-color-picker__header-bg')).backgroundImage,
    );
    assert.match(checker, /color-checkerboard\.png/);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();

    const [before] = await sql(app, 'SELECT data FROM student_skill WHERE id = $1 LIMIT 1', [domain.id]);
    await typeInto(app, '.domain-color', 'red;x');
    // The typed text reaches the field's background colour and nothing else of its style.
    assert.doesNotMatch(
      await app.evaluate(async () => document.querySelector('.domain-color').getAttribute('style')),
      /x/,
    );
    await press(app, '.save-skill', 'Sauvegarder');
    await waitFor(async () => (await texts(app, '.skill-panel')).length === 0, {
      what: 'the panel to close',
    });
    const [row] = await sql(app, 'SELECT options FROM classroom_skill WHERE id = $1', [domain.id]);
    assert.equal(JSON.parse(row.options).color, 'red;x');
    for (const copy of await sql(app, 'SELECT data FROM student_skill WHERE id = $1', [domain.id])) {
      assert.equal(copy.data, before.data);
    }

    // Renaming a skill keeps every pupil's result for it.
    const resultsBefore = await results(skill.title);
    await openNode(main.title);
    await select(skill.title);
    assert.equal((await texts(app, '#add-form')).length, 0);
    await typeInto(app, '.skill-name', 'Nommer <b>les</b> couleurs');
    await press(app, '.save-skill', 'Sauvegarder');
    await waitFor(async () => (await results('Nommer <b>les</b> couleurs')).length === 5, {
      what: 'the renamed copies',
    });
    assert.deepEqual(await results('Nommer <b>les</b> couleurs'), resultsBefore);

    // Deleting a main skill of 4 skills removes those 5 rows from every pupil.
    const [second] = await sql(
      app,
      'SELECT m.id, m.title, d.title AS domain FROM classroom_skill m JOIN classroom_skill d ON d.id = m.parent ' +
        'WHERE m.classroom = $1 AND m.depth = 1 AND (SELECT COUNT(*) FROM classroom_skill s WHERE s.parent = m.id) = 4 ' +
        'LIMIT 1',
      [classroomId],
    );
    const removed = 5;
    const pupilRows = await count(app, 'student_skill');
    await openNode(second.domain);
    await select(second.title);
    await press(app, '.delete-skill', 'Supprimer la compétence');
    await press(app, '.q-dialog .q-btn', 'Valider');
    await waitFor(async () => (await count(app, 'student_skill')) === pupilRows - removed * 5, {
      what: 'the deletion in every pupil',
    });
    assert.equal(await count(app, 'classroom_skill', 'id = $1 OR parent = $1', [second.id]), 0);

    // A pupil added now gets the new colour.
    await press(app, '.q-page .q-btn', 'Ajouter un élève');
    await waitFor(() => dialogOpen(app, 'Ajouter un élève'), { what: 'the pupil dialog' });
    await typeInto(app, '.name-input', 'Nouveau');
    await press(app, '.name-action', 'Créer');
    await waitForNotification(app, "L'élève Nouveau a été créé");
    const [fresh] = await sql(
      app,
      'SELECT data FROM student_skill JOIN student ON student.id = student_skill.student WHERE student.name = $1 AND student_skill.id = $2',
      ['Nouveau', domain.id],
    );
    assert.equal(JSON.parse(fresh.data).color, 'red;x');
  });
});

describe('another classroom', () => {
  test("is made from the first one's edited tree, with no identifier in common", async () => {
    await press(app, '.q-header .q-btn');
    await press(app, '.q-menu .q-item', 'Ajouter une classe');
    const second = await createClassroom('Deuxième', { existing: NAME });
    const shape = (id) =>
      sql(
        app,
        'SELECT c.title, c.depth, c.options, p.title AS parentTitle FROM classroom_skill c ' +
          'LEFT JOIN classroom_skill p ON p.id = c.parent WHERE c.classroom = $1 ORDER BY c.rowid',
        [id],
      ).then((rows) =>
        // Skills added later come last in storage order but under their parent in a copy: compare as sets.
        rows
          .map((row) => {
            const look = JSON.parse(row.options);
            return JSON.stringify({ ...row, options: look && { color: look.color, icon: look.icon } });
          })
          .sort(),
      );
    const first = await shape(classroomId);
    assert.deepEqual(await shape(second), first);
    assert.equal(
      await count(
        app,
        'classroom_skill',
        'classroom = $1 AND id IN (SELECT id FROM classroom_skill WHERE classroom = $2)',
        [second, classroomId],
      ),
      0,
    );
    assert.equal(await count(app, 'student', 'classroom = $1', [second]), 0);
  });
});

describe('leaving classrooms', () => {
  test('archiving and deleting the last one open a creation that cannot be dismissed, and history leads back to neither', async () => {
    const ids = (await sql(app, 'SELECT id FROM classroom WHERE archived = 0')).map((r) => r.id);
    assert.equal(ids.length, 2);
    // From the second classroom to the first by its tab: a new history entry.
    await press(app, '.q-header .q-tab', NAME);
    await waitFor(async () => (await currentPath()) === `/${ids[0]}`, { what: 'the first classroom' });
    await waitFor(async () => (await texts(app, '.classroom-title')).some((t) => t.startsWith(NAME)), {
      what: 'its title',
    });
    await press(app, '.q-page .q-btn', 'Archiver la classe');
    await press(app, '.q-dialog .q-btn', 'Confirmer');
    await waitFor(async () => (await currentPath()) === `/${ids[1]}`, { what: 'the other classroom' });
    assert.equal((await sql(app, 'SELECT archived FROM classroom WHERE id = $1', [ids[0]]))[0].archived, 1);
    await app.driver.navigate().back();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await currentPath(), `/${ids[1]}`);
    // Delete the last one: nothing of it stays on screen behind the creation.
    await press(app, '.q-page .q-btn', 'Supprimer la classe');
    await press(app, '.q-dialog .q-btn', 'Confirmer');
    await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
    assert.equal(await currentPath(), '/');
    assert.equal(await count(app, 'classroom', 'id = $1', [ids[1]]), 0);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await dialogOpen(app, 'Créer une classe'), true);
    await press(app, '.q-dialog .q-btn .q-icon', 'close');
    await waitClosed(app, 'Créer une classe');
    assert.deepEqual(await texts(app, '.classroom-title'), []);
    assert.equal(await app.evaluate(async () => document.querySelector('.q-drawer') === null), true);
    await app.driver.navigate().back();
    await new Promise((r) => setTimeout(r, 500));
    assert.notEqual(await currentPath(), `/${ids[1]}`);
  });
});
