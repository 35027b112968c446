// What a teacher working from the keyboard, or at a small screen, meets in the real window: a focus ring on
// every control that Tab reaches (and none after a click), French pages, the print window's toolbar whole,
// and the skill card's buttons in view beside a tall photo.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { waitFor, writePng } from './harness.mjs';
import { settled } from './axe.mjs';
import { readPng } from './png.mjs';
import {
  bookletReady,
  clearNotifications,
  closePrintWindow,
  dataFolder,
  inPrintWindow,
  pressPrint,
} from './print-support.mjs';
import { openDatabase, reloadFromEntry, result } from './pupil-screens.mjs';
import { classroomPage, emit, openPupilCard, startWithFixture } from './screen-fixture.mjs';
import { press } from './screens.mjs';

const PORTRAIT_SKILL = 'Trier des objets';

let app;
let ids;

/** The skill's result, a month chosen but not validated, with a photo taken upright: taller than wide. */
async function writePortraitResult() {
  const folder = path.join(dataFolder(app), 'pictures');
  fs.mkdirSync(folder, { recursive: true });
  writePng(path.join(folder, 'portrait.png'), 600, 1000, [200, 120, 60]);
  const database = await openDatabase(app);
  await database.execute('UPDATE student_skill SET data = $1 WHERE title = $2', [
    result({ comment: 'Rangés par couleur', obtainingMonth: 'Octobre', picture: 'pictures/portrait.png' }),
    PORTRAIT_SKILL,
  ]);
}

before(async () => {
  ({ app, ids } = await startWithFixture());
  await writePortraitResult();
});
after(() => app?.close());

/** Resizes the window the session points at and waits until its page has taken the new size. */
async function resize({ width, height }) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(
    async () => {
      const [inner, rect] = await Promise.all([
        app.evaluate(async () => [innerWidth, innerHeight]),
        app.driver.manage().window().getRect(),
      ]);
      return rect.width === width && Math.abs(inner[0] - width) <= 16 && Math.abs(inner[1] - height) <= 40;
    },
    { what: `the window to be ${width}×${height}` },
  );
}

/**
 * The focused control as the page draws it: the element that wears the ring (a field's box for the input
 * inside it), its box, and its outline and shadow as computed. The wearer is marked `data-ring` so that its
 * box can be read again once the focus has moved on.
 */
const focusedControl = () =>
  app.evaluate(async () => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return null;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const wearer = focused.closest('.q-field')?.querySelector('.q-field__control') ?? focused;
    for (const old of document.querySelectorAll('[data-ring]')) old.removeAttribute('data-ring');
    wearer.setAttribute('data-ring', '');
    const metBefore = focused.hasAttribute('data-met');
    focused.setAttribute('data-met', '');
    const style = getComputedStyle(wearer);
    const box = wearer.getBoundingClientRect();
    const copy = /** @type {Element} */ (focused.cloneNode(true));
    for (const icon of copy.querySelectorAll('.q-icon')) icon.remove();
    return {
      name: `${focused.tagName.toLowerCase()}.${[...focused.classList].slice(0, 2).join('.')} "${
        focused.getAttribute('aria-label') ?? copy.textContent.trim().replace(/\s+/g, ' ').slice(0, 30)
      }"`,
      metBefore,
      focusVisible: focused.matches(':focus-visible'),
      outline: {
        style: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        offset: parseFloat(style.outlineOffset),
      },
      shadow: style.boxShadow,
      box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
      radius: Math.max(
        ...['TopLeft', 'TopRight', 'BottomLeft', 'BottomRight'].map((c) =>
          parseFloat(style[`border${c}Radius`]),
        ),
      ),
      scale: devicePixelRatio,
      viewport: { width: innerWidth, height: innerHeight },
    };
  });

/** The box of the element last marked by `focusedControl`, as it lies now. */
const markedBox = () =>
  app.evaluate(async () => {
    const box = document.querySelector('[data-ring]')?.getBoundingClientRect();
    return box && { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  });

const luminance = ([r, g, b]) => {
  const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

/**
 * The pixels of the window picture on the line that runs `distance` CSS pixels outside `box` (inside when
 * negative), along the straight part of its four sides, as [r, g, b]; points off the picture are left out.
 */
function around(picture, { box: drawn, radius, scale }, distance) {
  const pixels = [];
  // The engine paints boxes snapped to whole pixels.
  const box = Object.fromEntries(
    Object.entries(drawn).map(([side, v]) => [side, Math.round(v * scale) / scale]),
  );
  const at = (x, y) => {
    const [px, py] = [Math.floor(x * scale), Math.floor(y * scale)];
    if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) return;
    const i = (py * picture.width + px) * 4;
    pixels.push([picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]]);
  };
  // A round control's sides are all corner: their middles are still on its ring.
  const skip = radius + Math.abs(distance) + 3;
  const along = (from, to) => {
    if (from + 2 * skip > to) return [(from + to) / 2];
    const points = [];
    for (let v = from + skip; v <= to - skip; v += 2) points.push(v);
    return points;
  };
  for (const x of along(box.left, box.right)) {
    at(x, box.top - distance);
    at(x, box.bottom + distance);
  }
  for (const y of along(box.top, box.bottom)) {
    at(box.left - distance, y);
    at(box.right + distance, y);
  }
  return pixels;
}

const dark = ([r, g, b]) => Math.max(r, g, b) < 90;
const light = ([r, g, b]) => Math.min(r, g, b) > 200;
const share = (pixels, test) => pixels.filter(test).length / Math.max(1, pixels.length);

/**
 * What is wrong with the ring of `control` in `picture`: its outline is a solid line of 2 px or more, drawn
 * dark in the picture with a light band between it and the control, and one of the two stands out at 3:1
 * or more against what lies just outside the ring.
 */
function ringFaults(control, picture) {
  const faults = [];
  const { style, width, offset } = control.outline;
  if (!control.focusVisible) faults.push('the engine does not count its focus as the keyboard’s');
  if (style !== 'solid' || width < 2) return [...faults, `its outline is ${style} ${width}px`];
  if (!/rgb\(255, 255, 255\)/.test(control.shadow))
    faults.push(`its shadow ${control.shadow} has no white band`);
  const line = around(picture, control, offset + width / 2);
  const band = around(picture, control, offset - 1);
  const outside = around(picture, control, offset + width + 1);
  if (line.length === 0) return [...faults, 'its ring lies off the window'];
  if (share(line, dark) < 0.9)
    faults.push(`its outline is dark at ${Math.round(100 * share(line, dark))} % only`);
  if (share(band, light) < 0.7)
    faults.push(`its light band is light at ${Math.round(100 * share(band, light))} % only`);
  const standing = outside.filter(
    (pixel, i) =>
      Math.max(contrast(pixel, line[i] ?? [0, 0, 0]), contrast(pixel, band[i] ?? [255, 255, 255])) >= 3,
  );
  if (standing.length / Math.max(1, outside.length) < 0.9) faults.push('its ring does not stand out at 3:1');
  return faults;
}

/**
 * Presses Tab `count` times (or until the focus comes back to a control already met) and looks at each
 * control reached: its ring in the window's picture, and the same pixels once the focus has left it.
 */
async function tabThrough(count) {
  const faults = [];
  const met = [];
  let previous = null;
  const look = async (picture) => {
    if (!previous) return;
    const now = await markedBox();
    // Only a control that has not moved meanwhile (the page scrolls to the next one) is compared.
    if (!now || JSON.stringify(now) !== JSON.stringify(previous.box)) return;
    const line = around(picture, previous, previous.outline.offset + previous.outline.width / 2);
    if (share(line, dark) > 0.5) faults.push(`${previous.name}: its ring stays once the focus has left it`);
  };
  for (let i = 0; i < count; i++) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
    // A button's shadow turns into the ring's light band by a transition.
    await settled(app);
    const control = await focusedControl();
    const picture = readPng(await app.screenshot());
    await look(picture);
    if (!control || control.metBefore) break;
    met.push(control.name);
    for (const fault of ringFaults(control, picture)) faults.push(`${control.name}: ${fault}`);
    previous = control;
  }
  await app.evaluate(async () => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
  await look(readPng(await app.screenshot()));
  return { faults, met };
}

describe('the keyboard focus', () => {
  test('Tab through the classroom page, the pupil page and a dialog: every control reached wears its ring', async (t) => {
    await resize({ width: 1366, height: 768 });
    const screens = [
      {
        name: 'pupil addition dialog',
        show: async () => {
          await classroomPage(app, ids);
          await emit(app, 'create-student');
          await waitFor(() => app.evaluate(async () => !!document.querySelector('.q-dialog .name-input')), {
            what: 'the dialog',
          });
        },
        count: 8,
        least: 3,
      },
      { name: 'classroom page', show: () => classroomPage(app, ids), count: 16, least: 10 },
      {
        name: 'pupil page with a skill card',
        show: () => openPupilCard(app, ids, PORTRAIT_SKILL),
        count: 45,
        least: 15,
      },
    ];
    for (const screen of screens)
      await t.test(screen.name, async () => {
        await reloadFromEntry(app);
        await screen.show();
        // The update check's notice (no server in the tests) would lie over a part of the page.
        await clearNotifications(app);
        await settled(app);
        const { faults, met } = await tabThrough(screen.count);
        assert.ok(met.length >= screen.least, `only ${met.length} controls reached: ${met.join(', ')}`);
        assert.deepEqual(faults, []);
      });
  });

  test("the print window's controls wear their ring too", async () => {
    await reloadFromEntry(app);
    await openPupilCard(app, ids, null);
    assert.equal((await pressPrint(app)).ok, true);
    try {
      const { faults, met } = await inPrintWindow(app, async () => {
        await bookletReady(app);
        await resize({ width: 1366, height: 768 });
        await settled(app);
        return tabThrough(14);
      });
      assert.ok(met.length >= 9, met.join(', '));
      assert.deepEqual(faults, []);
    } finally {
      await closePrintWindow(app);
    }
  });

  test("a select's option walked to with the arrows wears the ring; a click draws none", async () => {
    await reloadFromEntry(app);
    await openPupilCard(app, ids, PORTRAIT_SKILL);
    await settled(app);
    // From the comment, Tab reaches the month; the arrow opens its options and moves along them.
    const comment = await app.driver.findElement({ css: '.skill-comment textarea' });
    await app.evaluate(async () => document.querySelector('.skill-comment textarea').focus());
    await comment.sendKeys(Key.TAB);
    await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await waitFor(
      () => app.evaluate(async () => !!document.querySelector('.q-menu .q-manual-focusable--focused')),
      {
        what: 'an option to be marked',
      },
    );
    await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    const option = await app.evaluate(async () => {
      const marked = document.querySelector('.q-menu .q-manual-focusable--focused');
      const style = getComputedStyle(marked);
      return {
        text: marked.textContent.trim(),
        style: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
      };
    });
    assert.equal(option.style, 'solid', option.text);
    assert.ok(option.width >= 2, option.text);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();

    // A pointer click draws no ring on a button, whatever its colour.
    const clicks = [
      { page: () => openPupilCard(app, ids, null), label: "Statistiques de l'élève" },
      { page: () => classroomPage(app, ids), label: 'Statistiques de la classe' },
      { page: () => classroomPage(app, ids), label: 'Gérer les compétences' },
    ];
    for (const { page, label } of clicks) {
      await page();
      await press(app, '.q-btn', label);
      const clicked = await app.evaluate(async () => {
        const button = document.querySelector('[data-e2e]');
        return {
          focusVisible: button.matches(':focus-visible'),
          outline: getComputedStyle(button).outlineStyle,
        };
      });
      assert.deepEqual(clicked, { focusVisible: false, outline: 'none' }, label);
    }
  });
});

describe('the pages say French', () => {
  // The served text itself is read in the embedded table's own test.
  test('both windows say lang="fr"', async () => {
    await reloadFromEntry(app);
    assert.equal(await app.evaluate(async () => document.documentElement.lang), 'fr');
    await openPupilCard(app, ids, null);
    assert.equal((await pressPrint(app)).ok, true);
    try {
      const lang = await inPrintWindow(app, async () => {
        await bookletReady(app);
        return app.evaluate(async () => document.documentElement.lang);
      });
      assert.equal(lang, 'fr');
    } finally {
      await closePrintWindow(app);
    }
  });
});

describe('the print window toolbar', () => {
  test('every label whole from 1024 px, in one row from 1366 px', async (t) => {
    await reloadFromEntry(app);
    await openPupilCard(app, ids, null);
    assert.equal((await pressPrint(app)).ok, true);
    try {
      await inPrintWindow(app, async () => {
        await bookletReady(app);
        for (const size of [
          { width: 1024, height: 768, oneRow: false },
          { width: 1366, height: 768, oneRow: true },
          { width: 1920, height: 1080, oneRow: true },
        ])
          await t.test(`${size.width}×${size.height}`, async () => {
            await resize(size);
            await settled(app);
            const toolbar = await app.evaluate(async () => {
              const controls = [...document.querySelector('.print-controls').children].filter(
                (e) => !e.classList.contains('q-space'),
              );
              const texts = [
                ...document.querySelectorAll(
                  '.print-controls :is(.q-toggle__label, .q-btn .block, .q-field__label, .q-field__native > span)',
                ),
              ];
              const lines = (e) => {
                const range = document.createRange();
                range.selectNodeContents(e);
                return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
              };
              return {
                labels: texts.map((e) => e.textContent.trim()),
                cut: texts
                  .filter((e) => e.scrollWidth > e.clientWidth || lines(e) > 1)
                  .map(
                    (e) => `${e.textContent.trim()} (${e.scrollWidth} > ${e.clientWidth}, ${lines(e)} lines)`,
                  ),
                // In one row, every control's height spans a common band.
                oneRow:
                  Math.max(...controls.map((e) => e.getBoundingClientRect().top)) <
                  Math.min(...controls.map((e) => e.getBoundingClientRect().bottom)),
                past: controls.filter(
                  (e) => e.getBoundingClientRect().right > document.documentElement.clientWidth,
                ).length,
              };
            });
            assert.deepEqual(toolbar.labels, [
              'Couverture',
              'Éléments de la couverture',
              'Légende',
              'Bilan',
              'Début de la période',
              'Septembre',
              'Fin de la période',
              'Juin',
              'Modèle',
              'Liste par domaine',
              'Décoration',
              'Cadre',
              'Imprimer',
            ]);
            assert.deepEqual(toolbar.cut, []);
            assert.equal(toolbar.past, 0);
            if (size.oneRow) assert.equal(toolbar.oneRow, true);
          });
      });
    } finally {
      await closePrintWindow(app);
    }
  });
});

describe('the skill card beside a tall photo', () => {
  for (const size of [
    { width: 1366, height: 768 },
    { width: 1024, height: 768 },
  ])
    test(`its buttons are in view at ${size.width}×${size.height} without scrolling; the full view shows it whole`, async () => {
      await writePortraitResult();
      await resize(size);
      await reloadFromEntry(app);
      await openPupilCard(app, ids, PORTRAIT_SKILL);
      await waitFor(
        () =>
          app.evaluate(
            async () =>
              /** @type {HTMLImageElement | null} */ (
                document.querySelector('.q-splitter__after .picture-image')
              )?.complete,
          ),
        { what: 'the photo' },
      );
      await settled(app);
      const card = await app.evaluate(async () => {
        const image = /** @type {HTMLImageElement | null} */ (
          document.querySelector('.q-splitter__after .picture-image')
        );
        const field = image.closest('.picture-loader');
        const buttons = [...document.querySelectorAll('.q-splitter__after .row.q-pa-sm .q-btn')];
        const box = image.getBoundingClientRect();
        return {
          scrolled: document.scrollingElement.scrollTop,
          buttons: buttons.map((b) => {
            const r = b.getBoundingClientRect();
            return {
              text: b.querySelector('.block').textContent.trim(),
              inView: r.top >= 0 && r.bottom <= innerHeight,
            };
          }),
          widthShare: box.width / field.clientWidth,
          ratio: box.width / box.height,
          natural: image.naturalWidth / image.naturalHeight,
        };
      });
      assert.equal(card.scrolled, 0);
      assert.deepEqual(card.buttons, [{ text: 'Valider', inView: true }]);
      assert.ok(card.widthShare <= 0.7 + 0.01, `the photo takes ${card.widthShare} of its field's width`);
      assert.ok(Math.abs(card.ratio - card.natural) < 0.02, 'the photo keeps its proportions');

      await app.evaluate(async () => document.querySelector('.q-splitter__after .picture-view').click());
      const full = await waitFor(
        () =>
          app.evaluate(async () => {
            const image = /** @type {HTMLImageElement | null} */ (
              document.querySelector('.picture-full-image')
            );
            // Once the dialog has stopped growing.
            if (!image?.complete || document.getAnimations().some((a) => a.playState === 'running'))
              return null;
            const box = image.getBoundingClientRect();
            if (box.height === 0) return null;
            return {
              inside: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
              ratio: box.width / box.height,
              natural: image.naturalWidth / image.naturalHeight,
            };
          }),
        { what: 'the full view' },
      );
      assert.equal(full.inside, true);
      assert.ok(
        Math.abs(full.ratio - full.natural) < 0.02,
        `whole, not cut or stretched: ${JSON.stringify(full)}`,
      );
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    });
});
