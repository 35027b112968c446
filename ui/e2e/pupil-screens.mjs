// Shared by the pupil-screen tests and benchmark: a classroom written into the real data.sqlite through
// the page's own bridge, navigation through the page's router, and read-outs of what the screens show.
import assert from 'node:assert/strict';
import path from 'node:path';
import { identifier } from './harness.mjs';

// The harness removes the program's folders as soon as the program has ended, while its web process may
// still be writing the GL shader cache there.
export const quietEnv = { MESA_SHADER_CACHE_DISABLE: 'true' };

export { reloadFromEntry, startupDone } from './screens.mjs';

/** The program's own database file, opened a second time through the page's bridge. */
export async function openDatabase(app, configHome = app.dirs.config) {
  const load = await app.invoke('plugin:sql|load', {
    db: `sqlite:${path.join(configHome, identifier, 'data.sqlite')}`,
  });
  assert.equal(load.ok, true, JSON.stringify(load.value));
  const db = load.value;
  const run =
    (cmd) =>
    async (query, values = []) => {
      const result = await app.invoke(`plugin:sql|${cmd}`, { db, query, values });
      assert.equal(result.ok, true, JSON.stringify(result.value));
      return result.value;
    };
  return { execute: run('execute'), select: run('select') };
}

export const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

export const result = (fields = {}) =>
  JSON.stringify({ comment: '', obtainingMonth: '', valid: false, picture: '', ...fields });

/**
 * @typedef {{ title: string, color?: string, icon?: string,
 *   skills: { title: string, skills: { title: string, id?: string }[] }[] }} Domain
 */

/**
 * Writes a classroom, its tree and its pupils with their copies, as the screens would have made them.
 * `tree` is a list of domains { title, color, icon, skills: [{ title, skills: [{ title, id? }] }] };
 * `results(pupil, skillId, title)` gives a skill's stored result text for the pupil of that index (default:
 * not validated).
 * Returns the identifiers: { classroom, pupils: [ids], nodes: { title: id } }.
 * @param {{ execute(query: string, values: unknown[]): Promise<unknown> }} database
 * @param {{ id: string, name: string, tree: Domain[], pupils: string[],
 *   results?: (pupil: number, skillId: string, title: string) => string }} classroom
 */
export async function writeClassroom(database, { id, name, tree, pupils, results = () => result() }) {
  await database.execute('INSERT INTO classroom VALUES ($1, $2, $3, 0)', [id, name, 2025]);
  /** @type {[string, string | null, string, number, string | null][]} */
  const rows = [];
  const nodes = {};
  let next = 0;
  // Identifiers of this classroom's rows: its own last four digits in the fourth group.
  const own = (n) => `${id.slice(0, 19)}${id.slice(-4)}-${String(n).padStart(12, '0')}`;
  const nodeId = (title) => (nodes[title] = own(++next));
  for (const domain of tree) {
    const d = nodeId(domain.title);
    rows.push([
      d,
      null,
      domain.title,
      0,
      JSON.stringify({ color: domain.color ?? '', icon: domain.icon ?? '' }),
    ]);
    for (const main of domain.skills) {
      const m = nodeId(main.title);
      rows.push([m, d, main.title, 1, null]);
      for (const skill of main.skills) rows.push([nodeId(skill.title), m, skill.title, 2, 'skill']);
    }
  }
  for (const [nid, parent, title, depth, options] of rows)
    await database.execute('INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)', [
      nid,
      id,
      parent,
      title,
      depth,
      options === 'skill' ? null : options,
    ]);
  const pupilIds = [];
  let position = 0;
  for (const [index, pupilName] of pupils.entries()) {
    const pupil = own(900 + index);
    pupilIds.push(pupil);
    await database.execute('INSERT INTO student VALUES ($1, $2, $3, $4)', [pupil, id, pupilName, '']);
    for (const [nid, parent, title, depth, options] of rows)
      await database.execute('INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, $7)', [
        nid,
        pupil,
        parent,
        title,
        depth,
        options === 'skill' ? results(index, nid, title) : options,
        position++,
      ]);
  }
  return { classroom: id, pupils: pupilIds, nodes };
}

/** Navigation as the page's own links do it. */
export const push = (app, to) =>
  app.evaluate(async (to) => {
    await document.getElementById('app').__vue_app__.config.globalProperties.$router.push(to);
  }, to);

export const currentPath = (app) => app.evaluate(async () => location.pathname);

/**
 * Clicks the first element matching `selector` whose text (trimmed) is `text`, or the first at all.
 * @param {import('./harness.mjs').App} app
 * @param {string} selector
 * @param {string | null} [text]
 */
export const click = (app, selector, text = null) =>
  app.evaluate(
    async (selector, text) => {
      const all = [...document.querySelectorAll(selector)];
      const element = text === null ? all[0] : all.find((e) => e.textContent.trim() === text);
      if (!element) throw new Error(`nothing to click: ${selector} ${text ?? ''}`);
      element.click();
    },
    selector,
    text,
  );

/** The pupil page as shown: name, breadcrumbs, tree lines (visible ones), the second panel, the "Bilan". */
export const pupilPage = (app) =>
  app.evaluate(async () => {
    const text = (e) => (e ? e.textContent.trim() : null);
    const visible = (e) => e.getClientRects().length > 0;
    const panel = document.querySelector('.q-splitter__after');
    const card = panel?.querySelector('.q-card');
    return {
      path: location.pathname,
      name: document.querySelector('.name-holder')?.firstChild.textContent.trim() ?? null,
      crumbs: [...document.querySelectorAll('.q-breadcrumbs__el')].map((e) => text(e)),
      lines: [...document.querySelectorAll('.q-tree__node-header')].filter(visible).map((header) => {
        const knob = header.querySelector('.q-knob');
        return {
          title: text(header.querySelector('.q-tree__node-header-content span')),
          selected: header.classList.contains('q-tree__node--selected'),
          knob: knob ? Number(knob.getAttribute('aria-valuenow')) : null,
          check: header.querySelector('.q-icon.text-green') !== null,
        };
      }),
      treeText: document.querySelector('.q-tree .q-tree__node-header')
        ? null
        : text(document.querySelector('.q-tree')),
      card: card
        ? {
            title: text(card.querySelector('.text-h6')),
            comment: card.querySelector('textarea')?.value ?? null,
            month: text(card.querySelector('.skill-month .q-field__native')),
            button: text(card.querySelector('.row.q-pa-sm .q-btn')),
            disabled: card.querySelector('.row.q-pa-sm .q-btn')?.classList.contains('disabled') ?? null,
          }
        : null,
      childForm: panel?.querySelector('.child-form')
        ? { name: /** @type {HTMLInputElement} */ (panel.querySelector('.child-form input')).value }
        : null,
      bilan: document.querySelector('.q-editor__content')?.innerHTML ?? null,
      drawer: [...document.querySelectorAll('.q-drawer .q-item')].map((item) => ({
        name: text(item.querySelector('.q-item__section--main')),
        chip: text(item.querySelector('.q-chip')),
      })),
    };
  });

/** Clicks the tree line of that title. */
export const clickLine = (app, title) =>
  app.evaluate(async (title) => {
    const header = [...document.querySelectorAll('.q-tree__node-header')].find(
      (h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === title,
    );
    if (!header) throw new Error(`no line ${title}`);
    header.click();
  }, title);

export const notifications = (app) =>
  app.evaluate(async () =>
    [...document.querySelectorAll('.q-notification')].map((n) => ({
      message: n.querySelector('.q-notification__message').textContent,
      negative: n.classList.contains('bg-negative'),
    })),
  );

export const clearNotifications = (app) =>
  app.evaluate(async () => {
    for (const n of document.querySelectorAll('.q-notification')) n.remove();
  });
