// Steps of the window benchmarks: timing a press until the page moves on or shows a notification, clicking
// by text from the page, and creating a classroom from a catalogue level through the creation dialog.
import { waitFor } from '../../e2e/harness.mjs';
import { Key, dialogOpen, element, press, sql, texts, typeInto } from '../../e2e/screens.mjs';

/**
 * Milliseconds in the page from the press of the button to the moment the page leaves the path `until.from`
 * or shows the notification `until.message`, looked at every 2 ms, with the bridge messages sent meanwhile.
 * Gives up after 60 s with what the page shows, so a wrong expectation reads as such, not as a script timeout.
 */
export async function timePress(app, selector, until) {
  const r = await app.evaluate(
    async (selector, until) => {
      const done = () =>
        until.from !== undefined
          ? location.pathname !== until.from
          : [...document.querySelectorAll('.q-notification__message')].some(
              (n) => n.textContent === until.message,
            );
      const handler = window.webkit.messageHandlers.kerbelle;
      const post = handler.postMessage;
      let messages = 0;
      handler.postMessage = function (...args) {
        ++messages;
        return post.apply(this, args);
      };
      const seen = new Set();
      try {
        const button = [...document.querySelectorAll(selector)].find((b) => b.getClientRects().length > 0);
        const start = performance.now();
        button.click();
        while (!done()) {
          for (const n of document.querySelectorAll('.q-notification__message')) seen.add(n.textContent);
          if (performance.now() - start > 60000) return { stuck: [...seen], path: location.pathname };
          await new Promise((r) => setTimeout(r, 2));
        }
        return { ms: performance.now() - start, messages };
      } finally {
        handler.postMessage = post;
      }
    },
    selector,
    until,
  );
  if (r.stuck) throw new Error(`no ${JSON.stringify(until)} after 60 s: ${JSON.stringify(r)}`);
  return r;
}

/** Clicks the first visible element under `selector` showing `text`, from the page. */
export const click = (app, selector, text) =>
  waitFor(
    () =>
      app.evaluate(
        async (selector, text) => {
          const found = [...document.querySelectorAll(selector)].find(
            (e) => e.getClientRects().length > 0 && e.textContent.includes(text),
          );
          found?.click();
          return found !== undefined;
        },
        selector,
        text,
      ),
    { what: `${selector} "${text}"` },
  );

export async function createClassroom(app, name, model) {
  await waitFor(() => dialogOpen(app, 'Créer une classe'), { what: 'the creation dialog' });
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Nom'), {
    what: `step 1, not ${await texts(app, '.q-stepper__tab--active')}`,
  });
  await typeInto(app, '.classroom-name', name);
  await new Promise((r) => setTimeout(r, 300));
  await click(app, '.step-forward', 'Suivant');
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Année'), {
    what: 'step 2',
  });
  await click(app, '.step-forward', 'Suivant');
  await waitFor(async () => (await texts(app, '.q-stepper__tab--active'))[0]?.includes('Modèle'), {
    what: 'step 3',
  });
  if (!(await texts(app, '.skills-model .q-field__native')).includes(model)) {
    await press(app, '.skills-model .q-field__control');
    await press(app, '.q-menu .q-item', model);
  }
  await waitFor(async () => (await texts(app, '.skills-model .q-field__native')).includes(model), {
    what: `the model ${model}`,
  });
  await waitFor(() => app.evaluate(async () => document.querySelector('.q-menu') === null), {
    what: `the options to close (${await texts(app, '.q-menu .q-item')})`,
  });
  const from = await app.evaluate(async () => location.pathname);
  await new Promise((r) => setTimeout(r, 300));
  const { ms, messages } = await timePress(app, '.step-forward', { from });
  const id = (await app.evaluate(async () => location.pathname)).slice(1);
  const [{ n }] = await sql(app, 'SELECT COUNT(*) AS n FROM classroom_skill WHERE classroom = $1', [id]);
  return { id, ms, messages, rows: n };
}

/**
 * "Ajouter une liste d'élève" with `names`, typed one line at a time, timed from the press of "Créer" to the
 * success notification ({ ms, messages }).
 */
export async function addList(app, names) {
  await press(app, '.q-page .q-btn', "Ajouter une liste d'élève");
  await waitFor(() => dialogOpen(app, 'Ajouter des élèves'), { what: 'the list dialog' });
  // One line at a time with Enter, as a teacher types: a "\n" inside one sendKeys does not reach the
  // text area as a line break, and the list became a single pupil.
  const field = await element(app, '.name-input textarea');
  for (const name of names) await field.sendKeys(name, Key.ENTER);
  const typed = await field.getAttribute('value');
  if (typed.split('\n').filter(Boolean).length !== names.length)
    throw new Error(`the list reads ${JSON.stringify(typed)}`);
  return timePress(app, '.name-action', { message: `${names.length} élèves ont été créés` });
}
