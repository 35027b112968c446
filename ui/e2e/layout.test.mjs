// Every field, label and button of the main screens shows whole at the window sizes a teacher uses, from the
// smallest the window allows: each element's box lies inside the boxes that clip it across, its text is not
// cut short (scrollWidth ≤ clientWidth), what lies above or below what shows of it is reached by scrolling,
// the rename pencils keep off the names they follow, and the radar draws nothing at its canvas' edges.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { waitFor } from './harness.mjs';
import { settled } from './axe.mjs';
import { reloadFromEntry } from './pupil-screens.mjs';
import { emit, mainScreens, openPupilCard, PICTURED_SKILL, startWithFixture } from './screen-fixture.mjs';
import { press } from './screens.mjs';

// The smallest the window can be (a netbook's 1024 × 600 under its panels), its own restored size, a small
// laptop, a common laptop.
const SMALLEST = { width: 800, height: 480 };
const SIZES = [
  SMALLEST,
  { width: 800, height: 1000 },
  { width: 1024, height: 768 },
  { width: 1366, height: 768 },
];

/** What is cut or covered in the page as it stands, one line per fault. */
const layoutFaults = (app) =>
  app.evaluate(async () => {
    const faults = [];
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    const name = (e) => {
      const copy = e.cloneNode(true);
      for (const icon of copy.querySelectorAll('.q-icon')) icon.remove();
      const text = copy.textContent.trim().replace(/\s+/g, ' ').slice(0, 40);
      return `${e.tagName.toLowerCase()}.${[...e.classList].slice(0, 3).join('.')} "${text}"`;
    };
    const selector = [
      '.q-btn',
      '.q-field',
      '.q-field__label',
      '.q-field__native',
      '.q-field__native > span',
      '.q-tab',
      '.q-tree__node-header-content',
      '.q-checkbox',
      '.q-breadcrumbs__el',
      '.q-stepper__tab',
      '.text-h4',
      '.text-h5',
      '.text-h6',
      'canvas',
    ].join(', ');
    // Inside a dialog only the dialog counts: the page behind it is covered on purpose.
    const dialogs = [...document.querySelectorAll('.q-dialog')].filter(shown);
    const roots = dialogs.length > 0 ? dialogs : [document.body];
    for (const root of roots)
      for (const e of root.querySelectorAll(selector)) {
        if (!shown(e)) continue;
        const style = getComputedStyle(e);
        if (style.display !== 'inline' && e.scrollWidth > e.clientWidth + 1)
          faults.push(`${name(e)}: its text is cut (${e.scrollWidth} > ${e.clientWidth})`);
        const box = e.getBoundingClientRect();
        if (box.left < -1 || box.right > innerWidth + 1)
          faults.push(`${name(e)}: runs past the window (${box.left}…${box.right} of ${innerWidth})`);
        for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
          const clip = getComputedStyle(a);
          const card = a.classList.contains('q-card');
          if (!card && clip.overflowX === 'visible') continue;
          const outer = a.getBoundingClientRect();
          if (box.left < outer.left - 1 || box.right > outer.right + 1) {
            faults.push(
              `${name(e)}: outside ${name(a)} (${box.left}…${box.right} in ${outer.left}…${outer.right})`,
            );
            break;
          }
        }
        // Above or below what shows of it, it is reached by scrolling: each box that cuts it off scrolls, and
        // the window scrolls where nothing fixed (a dialog) holds it.
        let reach = { top: box.top, bottom: box.bottom };
        let fixed = false;
        for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
          const clip = getComputedStyle(a);
          fixed ||= clip.position === 'fixed';
          if (clip.overflowY === 'visible') continue;
          const outer = a.getBoundingClientRect();
          if (reach.top >= outer.top - 1 && reach.bottom <= outer.bottom + 1) continue;
          const scrolls =
            (['auto', 'scroll'].includes(clip.overflowY) && a.scrollHeight > a.clientHeight) ||
            // Tabs scroll with their arrows.
            (a.classList.contains('q-tabs__content') &&
              [...a.parentElement.querySelectorAll('.q-tabs__arrow')].some(shown));
          if (!scrolls) {
            faults.push(`${name(e)}: cut off by ${name(a)}, which does not scroll`);
            reach = null;
            break;
          }
          reach = { top: Math.max(reach.top, outer.top), bottom: Math.min(reach.bottom, outer.bottom) };
        }
        const page = document.scrollingElement;
        if (
          reach &&
          (reach.top < -1 || reach.bottom > innerHeight + 1) &&
          (fixed || page.scrollHeight <= page.clientHeight)
        )
          faults.push(`${name(e)}: outside the window (${reach.top}…${reach.bottom} of ${innerHeight})`);
      }
    // A rename pencil sits after the name; it must not lie over any line of it.
    for (const button of document.querySelectorAll('.rename-button, .rename-classroom')) {
      if (!shown(button)) continue;
      const pencil = button.getBoundingClientRect();
      const heading = button.closest('.text-h4');
      const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (button.contains(node) || node.textContent.trim() === '') continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const line of range.getClientRects())
          if (
            line.left < pencil.right &&
            pencil.left < line.right &&
            line.top < pencil.bottom &&
            pencil.top < line.bottom
          )
            faults.push(`the rename pencil lies over "${node.textContent.trim().slice(0, 40)}"`);
      }
    }
    // A label cut at the radar's edge leaves ink in its outermost pixels.
    for (const canvas of /** @type {NodeListOf<HTMLCanvasElement>} */ (
      document.querySelectorAll('.student-radar canvas')
    )) {
      const { width, height } = canvas;
      const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
      const inked = (x, y) => pixels[(y * width + x) * 4 + 3] > 0;
      for (let y = 0; y < height; ++y)
        if (inked(0, y) || inked(1, y) || inked(width - 2, y) || inked(width - 1, y)) {
          faults.push(`the radar draws at its ${inked(0, y) ? 'left' : 'right'} edge (row ${y})`);
          break;
        }
    }
    return faults;
  });

/** Resizes the window and waits until the page has taken the new width. */
async function resize(app, { width, height }) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(
    async () => {
      const [inner, rect] = await Promise.all([
        app.evaluate(async () => innerWidth),
        app.driver.manage().window().getRect(),
      ]);
      return rect.width === width && rect.height === height && Math.abs(inner - width) <= 16;
    },
    { what: `the window to be ${width}×${height}` },
  );
}

/** Waits until each chart has been drawn at the size its box now has. */
const chartsSized = (app) =>
  waitFor(
    () =>
      app.evaluate(async () =>
        // Chart.js follows its box's size on the next frames, not at once.
        [...document.querySelectorAll('canvas')].every(
          (c) =>
            Math.abs(c.width - Math.round(c.clientWidth * devicePixelRatio)) <= 1 &&
            c.getBoundingClientRect().width <= c.parentElement.getBoundingClientRect().width + 1,
        ),
      ),
    { what: 'the charts to take their size' },
  );

let app;
let ids;

before(async () => {
  ({ app, ids } = await startWithFixture());
});
after(() => app?.close());

// Each screen is shown once and looked at in each size: the window is resized under it.
test('the window goes no smaller than 800 × 480, where the tests below look at every screen', async () => {
  await resize(app, SIZES[2]);
  await app.driver.manage().window().setRect({ width: 640, height: 360 });
  const rect = await waitFor(
    async () => {
      const now = await app.driver.manage().window().getRect();
      return now.width !== SIZES[2].width && now;
    },
    { what: 'the window to shrink' },
  );
  assert.deepEqual({ width: rect.width, height: rect.height }, SMALLEST);
  assert.equal(await app.evaluate(async () => innerWidth), SMALLEST.width);
});

test('every field, label and button shows whole, or is reached by scrolling, from 800 × 480 to 1366 px', async (t) => {
  for (const screen of mainScreens(app, ids))
    await t.test(screen.name, async () => {
      await resize(app, SIZES[3]);
      await reloadFromEntry(app);
      const check = async (state) => {
        const faults = [];
        for (const size of SIZES) {
          await resize(app, size);
          await chartsSized(app);
          await settled(app);
          for (const fault of await layoutFaults(app)) faults.push(`${size.width}×${size.height}: ${fault}`);
        }
        assert.deepEqual(faults, [], state);
      };
      await screen.show(check);
      await check();
    });
});

/** How far each kind of content sits from where its component puts it: 0 when in place. */
const alignments = (app) =>
  app.evaluate(async () => {
    const shown = (e) => e.getClientRects().length > 0;
    const textBox = (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return range.getBoundingClientRect();
    };
    const inner = (e) => {
      const box = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      return {
        left: box.left + parseFloat(style.paddingLeft),
        right: box.right - parseFloat(style.paddingRight),
      };
    };
    const worst = (values) => Math.round(Math.max(0, ...values));
    const headers = [...document.querySelectorAll('.q-tree__node-header-content')].filter(shown);
    const items = [...document.querySelectorAll('.student-timeline .q-item')].filter(shown);
    const actions = [...document.querySelectorAll('.q-dialog .q-card__actions')].filter(shown);
    const ownRows = [...document.querySelectorAll('.q-splitter__after .q-card > .q-card__section > .row')]
      .filter(shown)
      .filter((row) => row.querySelector('.q-btn'));
    return {
      counts: [headers.length, items.length, actions.length, ownRows.length].map((n) => n > 0),
      // Tree headers from the left, timeline items and dialog actions to the right.
      treeHeaders: worst(headers.map((h) => textBox(h).left - inner(h).left)),
      timelineItems: worst(items.map((i) => inner(i).right - textBox(i).right)),
      dialogActions: worst(
        actions.map((a) => inner(a).right - a.lastElementChild.getBoundingClientRect().right),
      ),
      // The application's own rows stay centred: as much room on either side.
      ownRowsOffCentre: worst(
        ownRows.map((row) => {
          const box = inner(row);
          const button = row.querySelector('.q-btn').getBoundingClientRect();
          return Math.abs(button.left - box.left - (box.right - button.right));
        }),
      ),
    };
  });

test('tree headers start at the left, timeline items and dialog actions end at the right', async () => {
  await resize(app, SIZES[3]);
  await reloadFromEntry(app);
  await openPupilCard(app, ids, PICTURED_SKILL);
  await press(app, '.q-btn', "Statistiques de l'élève");
  await waitFor(() => app.evaluate(async () => !!document.querySelector('.student-timeline .q-item')), {
    what: 'the timeline',
  });
  await emit(app, 'add-quick-skill');
  await settled(app);
  assert.deepEqual(await alignments(app), {
    counts: [true, true, true, true],
    treeHeaders: 0,
    timelineItems: 0,
    dialogActions: 0,
    ownRowsOffCentre: 0,
  });
});
