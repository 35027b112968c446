// A creation that fails part-way, in the real window: a trigger of the database refuses one insert, and
// nothing of the classroom or the pupil stays behind; the list dialog keeps only the lines not created.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchApp, waitFor } from './harness.mjs';
import {
  advance,
  atStep,
  count,
  dialogOpen,
  element,
  Key,
  notifications,
  press,
  sql,
  startupDone,
  texts,
  typeInto,
  waitClosed,
  waitForNotification,
} from './screens.mjs';

let app;
before(async () => {
  app = await launchApp({ env: { MESA_SHADER_CACHE_DISABLE: 'true' } });
  await startupDone(app);
});
after(async () => {
  await app?.close();
});

test('a refused skill row leaves no classroom behind and tells the classroom by name', async () => {
  await sql(
    app,
    'CREATE TRIGGER refuse_skill BEFORE INSERT ON classroom_skill ' +
      'WHEN (SELECT COUNT(*) FROM classroom_skill WHERE classroom = NEW.classroom) = 50 ' +
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END",
  );
  await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
  await atStep(app, 'Nom de la classe');
  await typeInto(app, '.classroom-name', 'Cassée');
  await advance(app, 'Année scolaire');
  await advance(app, 'Modèle des compétences');
  await press(app, '.step-forward', 'Créer');
  await waitForNotification(
    app,
    "Erreur lors de l'insertion des compétences pour la classe Cassée: error returned from database: (code: 1811) refusé",
  );
  assert.equal(await dialogOpen(app, 'Créer une classe'), true);
  await atStep(app, 'Modèle des compétences');
  assert.equal(await count(app, 'classroom'), 0);
  assert.equal(await count(app, 'classroom_skill'), 0);

  // Once the trigger is gone, the same press creates the classroom whole.
  await sql(app, 'DROP TRIGGER refuse_skill');
  await press(app, '.step-forward', 'Créer');
  await waitClosed(app, 'Créer une classe');
  assert.equal(await count(app, 'classroom'), 1);
  assert.equal(await count(app, 'classroom_skill'), 112);
});

test('a refused pupil row leaves no part of that pupil, and the list keeps only the lines not created', async () => {
  await sql(
    app,
    'CREATE TRIGGER refuse_copy BEFORE INSERT ON student_skill ' +
      "WHEN (SELECT name FROM student WHERE id = NEW.student) = 'Refusé' AND NEW.depth = 2 " +
      "BEGIN SELECT RAISE(ABORT, 'refusé'); END",
  );
  await waitFor(async () => (await texts(app, '.q-page .q-btn')).includes("Ajouter une liste d'élève"), {
    what: 'the classroom page',
  });
  await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
  await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
  const field = await element(app, '.name-input textarea');
  await field.sendKeys('Anna', Key.ENTER, 'Refusé', Key.ENTER, 'Bob');
  await press(app, '.name-action', 'Créer');
  await waitForNotification(app, 'error returned from database: (code: 1811) refusé');
  // The wait is over, the pupils created are listed, and only the refused line is left to retry.
  await waitFor(async () => (await texts(app, '.q-drawer .q-item')).length === 2, { what: 'the side menu' });
  assert.equal(await dialogOpen(app, 'Ajouter des élèves'), true);
  assert.equal(await app.evaluate(async () => document.getElementById('loading-spinner')), null);
  assert.equal(await (await element(app, '.name-input textarea')).getAttribute('value'), 'Refusé');
  assert.equal(
    (await notifications(app)).some((n) => n.includes('élèves ont été créés')),
    false,
  );
  assert.deepEqual(
    (await sql(app, 'SELECT name FROM student ORDER BY name')).map((r) => r.name),
    ['Anna', 'Bob'],
  );
  assert.equal(await count(app, 'student_skill'), 2 * 112);

  await sql(app, 'DROP TRIGGER refuse_copy');
  await press(app, '.name-action', 'Créer');
  await waitForNotification(app, '1 élèves ont été créés');
  await waitClosed(app, 'Ajouter des élèves');
  assert.equal(await count(app, 'student'), 3);
  assert.equal(await count(app, 'student_skill'), 3 * 112);
});
