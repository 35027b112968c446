// A classroom that fills the screens (long names, a result with a picture, an archived classroom), the
// bus as the screens use it, and the pupil page opened on one skill.
import { waitFor } from './harness.mjs';
import { startApp } from './print-support.mjs';
import { choose, press } from './screens.mjs';
import {
  clickLine,
  openDatabase,
  push,
  reloadFromEntry,
  result,
  uuid,
  writeClassroom,
} from './pupil-screens.mjs';

export const LONG_PUPIL = 'Anna-Éloïse de La Fontaine-Sainte-Marie';
export const PICTURED_SKILL = 'Compter jusqu’à trois';

export const FIXTURE_TREE = [
  {
    title: 'VIVRE ENSEMBLE / AUTONOMIE',
    color: '#FFD8B1',
    icon: 'fa-solid fa-handshake',
    skills: [{ title: 'Règles de vie', skills: [{ title: 'Respecter les règles de la classe' }] }],
  },
  {
    title: 'MATHÉMATIQUES',
    color: '#B8E2C8',
    icon: 'fa-solid fa-calculator',
    skills: [{ title: 'Nombres', skills: [{ title: PICTURED_SKILL }, { title: 'Trier des objets' }] }],
  },
  {
    title: 'COMPÉTENCES PSYCHOSOCIALES',
    color: '#F4A6A6',
    icon: 'fa-solid fa-comment',
    skills: [{ title: 'Émotions', skills: [{ title: 'Nommer ses émotions' }] }],
  },
];

/** The program started with the fixture written: { app, ids }. */
export async function startWithFixture() {
  const app = await startApp();
  try {
    return { app, ids: await writeFixture(app) };
  } catch (e) {
    await app.close();
    throw e;
  }
}

/** Writes the classroom (pupils: the long name, then "Léo") and an archived one, then reloads the page. */
export async function writeFixture(app) {
  const database = await openDatabase(app);
  const ids = await writeClassroom(database, {
    id: uuid(21),
    name: 'Moyenne Section',
    tree: FIXTURE_TREE,
    pupils: [LONG_PUPIL, 'Léo'],
    results: (pupil, id, title) =>
      title === PICTURED_SKILL
        ? result({
            valid: true,
            obtainingMonth: 'Septembre',
            comment: 'Avec aisance',
            picture: '352a3133-629c-4c0b-bb63-9d6d5a536612',
          })
        : result(),
  });
  const archived = await writeClassroom(database, {
    id: uuid(22),
    name: 'Petite Section 2023',
    tree: FIXTURE_TREE.slice(0, 1),
    pupils: [],
  });
  await database.execute('UPDATE classroom SET archived = 1 WHERE id = $1', [archived.classroom]);
  await reloadFromEntry(app);
  return ids;
}

/** Emits a bus event as the screens' buttons and menu entries do. */
export const emit = (app, event) =>
  app.evaluate(async (event) => {
    document.getElementById('app').__vue_app__._context.provides.emitter.emit(event);
  }, event);

export async function classroomPage(app, ids) {
  await push(app, `/${ids.classroom}`);
  await waitFor(() => app.evaluate(async () => !!document.querySelector('.classroom-title')), {
    what: 'the classroom page',
  });
}

/** The first pupil's page, its domains opened and, unless `skill` is null, that skill's card shown. */
export async function openPupilCard(app, ids, skill) {
  await push(app, `/${ids.classroom}/${ids.pupils[0]}`);
  await waitFor(() => app.evaluate(async () => !!document.querySelector('.q-tree .q-tree__node-header')), {
    what: 'the pupil tree',
  });
  if (skill === null) return;
  const domain = FIXTURE_TREE.find((d) => d.skills.some((m) => m.skills.some((s) => s.title === skill)));
  const main = domain.skills.find((m) => m.skills.some((s) => s.title === skill));
  const lineShown = (title) =>
    waitFor(
      () =>
        app.evaluate(
          async (title) =>
            [...document.querySelectorAll('.q-tree__node-header')].some(
              (h) => h.getClientRects().length > 0 && h.textContent.includes(title),
            ),
          title,
        ),
      { what: `the line ${title}` },
    );
  for (const title of [domain.title, main.title]) {
    await lineShown(title);
    // A line's arrow opens it; a click on the line itself selects it.
    await app.evaluate(async (title) => {
      const header = [...document.querySelectorAll('.q-tree__node-header')].find((h) =>
        h.textContent.includes(title),
      );
      header.querySelector('.q-tree__arrow')?.click();
    }, title);
  }
  await lineShown(skill);
  await clickLine(app, skill);
  await waitFor(() => app.evaluate(async () => !!document.querySelector('.q-splitter__after .skill-month')), {
    what: 'the skill card',
  });
}

/**
 * The main screens, each shown from a freshly loaded page by `show(checkpoint)`; a screen with states
 * worth checking on the way calls `await checkpoint(what)` in each, and the caller checks the last one.
 */
export function mainScreens(app, ids) {
  const hasElement = (selector, what) =>
    waitFor(() => app.evaluate(async (selector) => !!document.querySelector(selector), selector), { what });
  const settingsTab = (tab) => ({
    name: `settings, tab ${tab}`,
    show: async () => {
      await emit(app, 'show-settings');
      await press(app, '.q-dialog .q-tab', tab, { partial: true });
    },
  });
  return [
    {
      name: 'classroom page with its statistics and the skills editor',
      show: async (checkpoint) => {
        await classroomPage(app, ids);
        await press(app, '.q-btn', 'Statistiques de la classe');
        await hasElement('canvas', 'the chart');
        await checkpoint('statistics');
        await press(app, '.manage-skills');
        await press(app, '.skills-editor .q-tree__node-header', 'MATHÉMATIQUES', { partial: true });
        await hasElement('.skills-editor .domain-color', 'the domain panel');
      },
    },
    {
      name: 'classroom creation',
      show: async (checkpoint) => {
        await emit(app, 'create-classroom');
        await hasElement('.create-classroom .step-forward', 'the first step');
        await checkpoint('first step');
        await press(app, '.step-forward', 'Suivant');
        await checkpoint('second step');
        await press(app, '.step-forward', 'Suivant');
        await hasElement('.q-dialog .q-tree', 'the model tree');
      },
    },
    {
      name: 'group validation with a skill and the pupils',
      show: async () => {
        await classroomPage(app, ids);
        await emit(app, 'valid-group-skill');
        await choose(app, 'choose-domain', 'MATHÉMATIQUES');
        await choose(app, 'choose-main-skill', 'Nombres');
        await choose(app, 'choose-skill', PICTURED_SKILL);
        await press(app, '.toggle-list');
        await hasElement('.students-select', 'the pupils');
      },
    },
    {
      name: 'quick addition validated at once',
      show: async () => {
        await classroomPage(app, ids);
        await emit(app, 'add-quick-skill');
        await choose(app, 'choose-domain', 'MATHÉMATIQUES');
        await choose(app, 'choose-main-skill', 'Nombres');
        await press(app, '.validate-at-once');
        await hasElement('.q-dialog .skill-month', 'the result form');
      },
    },
    {
      name: 'pupil page with the card, its picture and the charts',
      show: async () => {
        await openPupilCard(app, ids, PICTURED_SKILL);
        await press(app, '.q-btn', "Statistiques de l'élève");
        await waitFor(
          () =>
            app.evaluate(
              async () => (window.__kerbelleCharts?.studentSkillRadarData?.labels.length ?? 0) > 0,
            ),
          { what: 'the radar' },
        );
        await hasElement('.picture-image', "the result's picture");
      },
    },
    {
      name: 'gallery',
      show: async () => {
        await openPupilCard(app, ids, 'Trier des objets');
        await press(app, '.picture-gallery-button');
        await hasElement('.picture-gallery .tile-picture', 'the gallery');
      },
    },
    ...['École', 'Signature', 'Archives', 'Avancée', 'Sécurité'].map(settingsTab),
    { name: 'password lock', show: () => emit(app, 'show-password') },
    { name: 'about', show: () => emit(app, 'show-about') },
    {
      name: 'pupil renaming',
      show: async () => {
        await openPupilCard(app, ids, null);
        await emit(app, 'edit-student-name');
      },
    },
    {
      name: 'pupil deletion',
      show: async () => {
        await openPupilCard(app, ids, null);
        await press(app, '.q-btn', 'Supprimer');
      },
    },
    ...['create-student', 'create-students', 'edit-classroom-name'].map((event) => ({
      name: `classroom dialog ${event}`,
      show: async () => {
        await classroomPage(app, ids);
        await emit(app, event);
      },
    })),
  ];
}
