// Helpers for the end-to-end tests of the classroom screens: finding and pressing the page's elements by
// their text, typing, reading the notifications, and the rows of the program's own data.sqlite.
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { identifier, waitFor } from './harness.mjs';

export { Key };

/**
 * Waits until the start-up sequence has shown the pages and taken its last step: the default classroom
 * opened or the creation dialog shown. A row written or a dialog opened before that step would race it (the
 * route change dismisses an open dialog). A notification is no sign of that step: another part of the page
 * (the update check, say) may show one while the start-up is still reading the classrooms.
 */
export const startupDone = (app) =>
  waitFor(
    () =>
      app.evaluate(
        async () =>
          document.getElementById('app')?.__vue_app__ !== undefined &&
          !document.getElementById('loading-spinner') &&
          (location.pathname !== '/' || document.querySelector('.create-classroom') !== null),
      ),
    { timeout: 30000, what: 'the start-up sequence to show the pages' },
  );

/**
 * Reloads the page from the entry route, then waits for the start-up's own move to the default classroom:
 * a page shown before that move, a tab clicked or a pupil opened, would be undone by it.
 */
export async function reloadFromEntry(app) {
  await app.evaluate(async () => history.replaceState(null, '', '/'));
  await app.driver.navigate().refresh();
  await startupDone(app);
  await waitFor(async () => (await app.evaluate(async () => location.pathname)) !== '/', {
    what: 'the start-up to open a classroom',
  });
}

/**
 * The first visible element under `selector` whose trimmed text is `text` (or contains it, `partial`), once
 * it no longer moves.
 */
async function mark(app, selector, text, partial) {
  return app.evaluate(
    async (selector, text, partial) => {
      for (const old of document.querySelectorAll('[data-e2e]')) old.removeAttribute('data-e2e');
      const found = [...document.querySelectorAll(selector)].find((element) => {
        if (element.getClientRects().length === 0) return false;
        if (text === null) return true;
        const copy = element.cloneNode(true);
        for (const icon of copy.querySelectorAll('.q-icon')) icon.remove();
        const shown = copy.textContent.trim();
        return partial ? shown.includes(text) : shown === text;
      });
      if (!found) return false;
      // A dialog scales in and a step slides in: a pointer click aimed while the element moves can land
      // beside it, on a backdrop that takes it without a word. Only an element that holds still is marked.
      const before = found.getBoundingClientRect();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const after = found.getBoundingClientRect();
      if (['x', 'y', 'width', 'height'].some((side) => before[side] !== after[side])) return false;
      found.setAttribute('data-e2e', '1');
      return true;
    },
    selector,
    text,
    partial,
  );
}

/**
 * Waits for the element, then presses it with a real pointer click.
 * @param {import('./harness.mjs').App} app
 * @param {string} selector
 * @param {string | null} [text]
 * @param {{ partial?: boolean, timeout?: number }} [options]
 */
export async function press(app, selector, text = null, { partial = false, timeout = 10000 } = {}) {
  // Dialogs and steps move in with a transition: the click waits until the element takes it.
  let refused = 'not found';
  await waitFor(
    async () => {
      if (!(await mark(app, selector, text, partial))) return false;
      try {
        await app.driver.findElement(By.css('[data-e2e]')).click();
        return true;
      } catch (thrown) {
        const error = /** @type {Error} */ (thrown);
        if (!/NotInteractable|ClickIntercepted|StaleElement/.test(error.name)) throw error;
        refused = error.message || error.name;
        return false;
      }
    },
    { timeout, what: `${selector} "${text ?? ''}"` },
  ).catch((error) => {
    throw new Error(`${error.message} (${refused})`);
  });
}

/** Presses the element twice in one go, faster than any teacher could, once it takes clicks. */
export async function pressTwice(app, selector, text) {
  await press(app, selector, text);
  await app.evaluate(async () => document.querySelector('[data-e2e]')?.click());
}

/**
 * The element found as `press` finds it, for typing into.
 * @param {import('./harness.mjs').App} app
 * @param {string} selector
 * @param {string | null} [text]
 */
export async function element(app, selector, text = null) {
  await waitFor(() => mark(app, selector, text, false), { what: `${selector} "${text ?? ''}"` });
  return app.driver.findElement(By.css('[data-e2e]'));
}

/** Replaces the text of the field under `selector` (its input or text area) by typing. */
export async function typeInto(app, selector, text) {
  const field = await element(app, `${selector} input, ${selector} textarea`);
  await field.sendKeys(Key.CONTROL, 'a');
  await field.sendKeys(Key.BACK_SPACE);
  if (text !== '') await field.sendKeys(text);
  return field;
}

/** Chooses `option` in the select whose class is `selectClass`. */
export async function choose(app, selectClass, option) {
  // A press that lands while the select is still being drawn opens nothing: press again.
  for (let attempt = 1; ; ++attempt) {
    await press(app, `.${selectClass} .q-field__control`);
    try {
      await press(app, '.q-menu .q-item', option, { timeout: 3000 });
      break;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  await waitFor(() => app.evaluate(async () => document.querySelector('.q-menu') === null), {
    what: 'the options to close',
  });
}

export const texts = (app, selector) =>
  app.evaluate(
    async (selector) =>
      [...document.querySelectorAll(selector)]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => {
          // Icon fonts draw their names as text; only the words are wanted.
          const copy = e.cloneNode(true);
          for (const icon of copy.querySelectorAll('.q-icon')) icon.remove();
          return copy.textContent.trim();
        }),
    selector,
  );

export const notifications = (app) => texts(app, '.q-notification__message');

export const clearNotifications = (app) =>
  app.evaluate(async () => {
    for (const n of document.querySelectorAll('.q-notification')) n.remove();
  });

export async function waitForNotification(app, message) {
  await waitFor(async () => (await notifications(app)).includes(message), {
    timeout: 20000,
    what: `the notification "${message}"`,
  });
}

export const dialogOpen = (app, title) =>
  app.evaluate(
    async (title) =>
      [...document.querySelectorAll('.q-dialog .text-h6')].some((e) => e.textContent.trim() === title),
    title,
  );

export async function waitClosed(app, title) {
  await waitFor(async () => !(await dialogOpen(app, title)), { what: `the dialog "${title}" to close` });
}

/** Rows of the program's own data.sqlite (a first start keeps it in the configuration folder). */
export async function sql(app, query, values = []) {
  const db = `sqlite:${path.join(app.dirs.config, identifier, 'data.sqlite')}`;
  const loaded = await app.invoke('plugin:sql|load', { db });
  if (!loaded.ok) throw new Error(loaded.value);
  const r = await app.invoke('plugin:sql|select', { db, query, values });
  if (!r.ok) throw new Error(r.value);
  return r.value;
}

export const count = async (app, table, where = '1', values = []) =>
  (await sql(app, `SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, values))[0].n;

/** Waits until the creation dialog's stepper shows the step titled `title`. */
export const atStep = (app, title, timeout = 10000) =>
  waitFor(async () => (await texts(app, '.q-stepper__tab--active')).some((t) => t.includes(title)), {
    timeout,
    what: `the step "${title}"`,
  });

/** Presses "Suivant" until the next step shows: a press during the dialog's entrance is lost. */
export async function advance(app, title) {
  for (let attempt = 1; ; ++attempt) {
    await press(app, '.step-forward', 'Suivant');
    try {
      await atStep(app, title, 3000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

/**
 * A first start's work as the teacher does it: the classroom `name` made in the creation dialog that the start
 * shows (the catalogue's first level), then `pupils` added as a list. Resolves once the page has said so.
 */
export async function makeFirstClassroom(app, name, pupils) {
  await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
  await atStep(app, 'Nom de la classe');
  await typeInto(app, '.classroom-name', name);
  await advance(app, 'Année scolaire');
  await advance(app, 'Modèle des compétences');
  await press(app, '.step-forward', 'Créer');
  await waitClosed(app, 'Créer une classe');
  await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
  await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
  const field = await element(app, '.name-input textarea');
  for (const pupil of pupils) await field.sendKeys(pupil, Key.ENTER);
  await press(app, '.name-action', 'Créer');
  await waitForNotification(app, `${pupils.length} élèves ont été créés`);
  await waitClosed(app, 'Ajouter des élèves');
}
