// The "Bilan" as markup: hostile values written into the real data.sqlite, opened on the pupil page and in
// the booklet, frame, restyle, rebase, navigate and run nothing, while the toolbar's formatting shows as
// stored; the toolbar's own markup is stored and shown again character for character.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from './harness.mjs';
import { bookletReady, closePrintWindow, inPrintWindow, pressPrint } from './print-support.mjs';
import {
  click,
  openDatabase,
  pupilPage,
  push,
  quietEnv,
  reloadFromEntry,
  startupDone,
  uuid,
  writeClassroom,
} from './pupil-screens.mjs';

const TREE = [{ title: 'Langage', skills: [{ title: 'Oral', skills: [{ title: 'Raconter' }] }] }];

// As the toolbar writes it (alignment, bold, italic, underline, strike-through).
const FORMATTED =
  '<div style="text-align: center;"><b>Très</b> <i>bien</i> <u>vu</u> <strike>barré</strike></div>' +
  '<div style="text-align: right;">Suite</div>';

const HOSTILE = {
  frame: '<iframe src="kerbelle://localhost/"></iframe>',
  style: '<style>html { outline: 7px solid rgb(1, 2, 3) }</style>',
  base: '<base href="https://example.org/">',
  refresh: '<meta http-equiv="refresh" content="0; url=kerbelle://localhost/?refreshed">',
  handlers: `<img src="missing.png" onerror="window.__acted = 'img'"><div onclick="window.__acted = 'div'">clic</div>`,
  link: `<a href="javascript:window.__acted = 'link'">lien</a>`,
  embedded: '<object data="kerbelle://localhost/"></object><embed src="kerbelle://localhost/">',
  form: '<form action="kerbelle://localhost/?sent"><button>Envoyer</button></form>',
  svg:
    '<svg><foreignObject><iframe src="kerbelle://localhost/"></iframe></foreignObject>' +
    `<a href="javascript:window.__acted = 'svg'"><text>x</text></a>` +
    '<style>html { outline: 7px solid rgb(1, 2, 3) }</style></svg>',
  overlay: '<div style="position: fixed; inset: 0; z-index: 9999">voile</div>',
};
const ALL = Object.values(HOSTILE).join('') + FORMATTED;
const STORED = {
  ...Object.fromEntries(Object.entries(HOSTILE).map(([k, v]) => [k, v + FORMATTED])),
  all: ALL,
};

/**
 * What the markup under `selector` did to its page, after every element in it has been clicked: elements
 * or attributes beyond the toolbar's, frames anywhere, the base address, the page's address and its
 * marker (the same document), a style sheet's outline, a fixed box, and what a handler or link would set.
 */
const probe = (app, selector) =>
  app.evaluate(async (selector) => {
    const root = document.querySelector(selector);
    for (const element of root.querySelectorAll('*')) element.click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const tags = new Set(['DIV', 'P', 'BR', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'STRIKE']);
    const alignment = /^text-align: (left|center|right|justify);$/;
    const elements = [...root.querySelectorAll('*')];
    return {
      html: root.innerHTML,
      foreign: elements
        .filter(
          (e) =>
            !tags.has(e.tagName) ||
            [...e.attributes].some((a) => a.name !== 'style' || !alignment.test(a.value)),
        )
        .map((e) => e.outerHTML),
      frames: document.querySelectorAll('iframe, frame, object, embed').length,
      baseIsAddress: document.baseURI === location.href,
      href: location.href,
      marker: window.__marker ?? null,
      outline: getComputedStyle(document.documentElement).outlineWidth,
      fixed: elements.some((e) => getComputedStyle(e).position === 'fixed'),
      acted: window.__acted ?? null,
      formatting: {
        bold: getComputedStyle(root.querySelector('b')).fontWeight,
        italic: getComputedStyle(root.querySelector('i')).fontStyle,
        underline: getComputedStyle(root.querySelector('u')).textDecorationLine,
        strike: getComputedStyle(root.querySelector('strike')).textDecorationLine,
        centred: getComputedStyle(root.querySelector('b').parentElement).textAlign,
      },
    };
  }, selector);

function assertInert(seen, href) {
  assert.deepEqual(seen.foreign, []);
  assert.equal(seen.frames, 0);
  assert.equal(seen.baseIsAddress, true);
  assert.equal(seen.href, href);
  assert.equal(seen.marker, 'kept');
  assert.notEqual(seen.outline, '7px');
  assert.equal(seen.fixed, false);
  assert.equal(seen.acted, null);
  assert.deepEqual(seen.formatting, {
    bold: '700',
    italic: 'italic',
    underline: 'underline',
    strike: 'line-through',
    centred: 'center',
  });
}

let app;
let database;
let ids;
const pupil = (name) => ids.pupils[ids.names.indexOf(name)];
const stored = async (name) =>
  (await database.select('SELECT evaluation FROM student WHERE id = $1', [pupil(name)]))[0].evaluation;

async function openPupil(name, text) {
  await push(app, `/${ids.classroom}/${pupil(name)}`);
  await waitFor(
    async () => {
      const page = await pupilPage(app);
      return page.name === name && page.bilan?.includes(text);
    },
    { what: `the page of ${name}` },
  );
}

before(async () => {
  app = await launchApp({ env: quietEnv });
  await startupDone(app);
  database = await openDatabase(app);
  const names = [...Object.keys(STORED), 'Lou', 'Témoin'];
  ids = {
    ...(await writeClassroom(database, { id: uuid(1), name: 'Petite Section', tree: TREE, pupils: names })),
    names,
  };
  for (const [name, html] of Object.entries(STORED))
    await database.execute('UPDATE student SET evaluation = $1 WHERE id = $2', [html, pupil(name)]);
  await reloadFromEntry(app);
});
after(async () => {
  await app?.close();
});

describe('hostile markup in a stored "Bilan"', () => {
  test('acts on nothing on the pupil page; the formatting shows as stored', async () => {
    await app.evaluate(async () => {
      window.__marker = 'kept';
    });
    for (const name of Object.keys(STORED)) {
      await openPupil(name, 'Suite');
      const href = await app.evaluate(async () => location.href);
      const seen = await probe(app, '.q-editor__content');
      assert.ok(seen.html.endsWith(FORMATTED), `${name}: ${seen.html}`);
      assertInert(seen, href);
    }
  });

  test('acts on nothing in the booklet; the formatting shows as stored', async () => {
    await openPupil('all', 'Suite');
    app.mainHandle = await app.driver.getWindowHandle();
    assert.equal((await pressPrint(app)).ok, true);
    try {
      await inPrintWindow(app, async () => {
        await bookletReady(app);
        const href = await app.evaluate(async () => {
          window.__marker = 'kept';
          return location.href;
        });
        const seen = await probe(app, '.evaluation-text');
        assert.ok(seen.html.endsWith(FORMATTED), seen.html);
        assertInert(seen, href);
      });
    } finally {
      await closePrintWindow(app);
    }
  });
});

describe("the toolbar's markup", () => {
  test('is stored as WebKit writes it and shown again exactly', async () => {
    await openPupil('Lou', '');
    const content = await app.driver.findElement(By.css('.q-editor__content'));
    await content.click();
    await content.sendKeys('Très bien vu barré');
    const select = (word) =>
      app.evaluate(async (word) => {
        const walker = document.createTreeWalker(
          document.querySelector('.q-editor__content'),
          NodeFilter.SHOW_TEXT,
        );
        for (let text = walker.nextNode(); text; text = walker.nextNode()) {
          const at = /** @type {Text} */ (text).data.indexOf(word);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(text, at);
          range.setEnd(text, at + word.length);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
          // The editor saves the selection on the engine's selectionchange, which comes a task later.
          await new Promise((resolve) =>
            document.addEventListener('selectionchange', resolve, { once: true }),
          );
          return;
        }
        throw new Error(`no text ${word}`);
      }, word);
    const button = (icon) => click(app, '.q-editor__toolbar .q-btn', icon);
    for (const [word, icon] of [
      ['Très', 'format_bold'],
      ['bien', 'format_italic'],
      ['vu', 'format_underlined'],
      ['barré', 'strikethrough_s'],
      ['bien', 'format_align_center'],
    ]) {
      await select(word);
      await button(icon);
    }
    await content.sendKeys(Key.END, Key.ENTER, 'Suite');
    await select('Suite');
    await button('format_align_right');
    await button('undo');
    await button('redo');
    const expected =
      '<div style="text-align: center;"><b>Très</b> <i>bien</i> <u>vu</u> <strike>barré</strike></div>' +
      '<div style="text-align: right;"><strike>Suite</strike></div>';
    const last = await waitFor(async () => ((await stored('Lou')) === expected ? expected : null), {
      what: 'the row to hold the formatted text',
    }).catch(() => stored('Lou'));
    assert.equal(last, expected);
    assert.equal((await pupilPage(app)).bilan, expected);

    await reloadFromEntry(app);
    await openPupil('Lou', 'Suite');
    assert.equal((await pupilPage(app)).bilan, expected);
    assert.equal(await stored('Lou'), expected);
  });

  test('opening a page writes nothing back: every stored value is as it was written', async () => {
    // Writes of the page go out in the order they were made: once a later edit has landed, none of the
    // openings above has written anything.
    await openPupil('Témoin', '');
    const content = await app.driver.findElement(By.css('.q-editor__content'));
    await content.click();
    await content.sendKeys('vu');
    await waitFor(async () => (await stored('Témoin')) === 'vu', { what: 'the witness row' });
    for (const [name, html] of Object.entries(STORED)) assert.equal(await stored(name), html, name);
  });
});
