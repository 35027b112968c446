// The picture field on the pupil page's skill card, in the real window: an import through the chooser
// (answered by the test-only setting), a gallery pick, a picture whose file is gone, a name written on
// Windows, and the chooser's failures.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, launchApp, waitFor } from './harness.mjs';
import {
  clearNotifications,
  clickLine,
  notifications,
  openDatabase,
  push,
  quietEnv,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from './pupil-screens.mjs';

const CUBES = 'b06ed750-60dd-479e-8045-994b5b889b04';
const IMPORTED = /^pictures\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.JPG$/;

/** A JPEG file made by ImageMagick, with an Orientation in IFD0 when asked. */
function writeJpeg(file, width, height, orientation) {
  const made = spawnSync('convert', [
    '-size',
    `${width}x${height}`,
    'gradient:#ffcc00-#3366cc',
    `JPEG:${file}`,
  ]);
  assert.equal(made.status, 0, String(made.stderr));
  if (orientation === undefined) return;
  // APP1 "Exif" with a little-endian TIFF header and one IFD0 entry: Orientation (0x0112), SHORT, 1 value.
  const tiff = Buffer.alloc(26);
  tiff.write('II*\0', 0, 'latin1');
  tiff.writeUInt32LE(8, 4); // IFD0's offset
  tiff.writeUInt16LE(1, 8); // one entry
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(orientation, 18);
  // The next IFD's offset stays 0: no IFD1.
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const header = Buffer.from([0xff, 0xe1, 0, 0]);
  header.writeUInt16BE(body.length + 2, 2);
  const jpeg = fs.readFileSync(file);
  fs.writeFileSync(file, Buffer.concat([jpeg.subarray(0, 2), header, body, jpeg.subarray(2)]));
}

/** Width and height from a JPEG file's frame header. */
function jpegSize(file) {
  const bytes = fs.readFileSync(file);
  let at = 2;
  while (at + 9 < bytes.length) {
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker))
      return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    at += 2 + length;
  }
  throw new Error(`${file} has no frame header`);
}

let photos;
let source;
let app;
let database;
let dataFolder;
let pupil;
let nodes;

before(async () => {
  photos = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-photos-'));
  source = path.join(photos, 'IMG_01.JPG');
  writeJpeg(source, 4000, 3000, 6);
  // The chooser answers the picture, then a cancel; after that it has nothing left and fails.
  app = await launchApp({ env: { ...quietEnv, KERBELLE_TEST_DIALOG_OPEN: JSON.stringify([source, null]) } });
  await startupDone(app);
  dataFolder = path.join(app.dirs.config, identifier);
  database = await openDatabase(app);
  const written = await writeClassroom(database, {
    id: uuid(1),
    name: 'Moyenne Section',
    tree: [
      {
        title: 'Mathématiques',
        skills: [{ title: 'Nombres', skills: [{ title: 'Dénombrer' }, { title: 'Lire les chiffres' }] }],
      },
    ],
    pupils: ['Léa'],
  });
  pupil = written.pupils[0];
  nodes = written.nodes;
  await push(app, `/${written.classroom}/${pupil}`);
  await waitFor(() => app.evaluate(async () => document.querySelector('.q-tree__node-header') !== null), {
    what: 'the pupil page',
  });
  await clickLine(app, 'Mathématiques');
  await clickLine(app, 'Nombres');
});

after(async () => {
  await app?.close();
  fs.rmSync(photos, { recursive: true, force: true });
});

const storedPicture = async (title) => {
  const rows = await database.select('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [
    pupil,
    nodes[title],
  ]);
  return JSON.parse(rows[0].data).picture;
};

const storePicture = (title, picture) =>
  database.execute('UPDATE student_skill SET data = $1 WHERE student = $2 AND id = $3', [
    result({ skillId: nodes[title], picture }),
    pupil,
    nodes[title],
  ]);

/** Shows the card of `title`, read afresh from the database. */
async function showSkill(title) {
  // A click on the selected line unselects it: the card is read again by way of the other skill.
  if ((await card())?.title === title) {
    const other = title === 'Lire les chiffres' ? 'Dénombrer' : 'Lire les chiffres';
    await clickLine(app, other);
    await waitFor(() => card().then((c) => c?.title === other), { what: `the card of ${other}` });
  }
  await clickLine(app, title);
  await waitFor(() => card().then((c) => c?.title === title), { what: `the card of ${title}` });
}

/** The picture field of the card on screen. */
const card = () =>
  app.evaluate(async () => {
    const card = document.querySelector('.q-splitter__after .q-card');
    if (!card) return null;
    const img = /** @type {HTMLImageElement | null} */ (card.querySelector('.picture-card img'));
    return {
      title: card.querySelector('.text-h6')?.textContent.trim(),
      label: card.querySelector('.picture-label')?.textContent.trim(),
      buttons: [...card.querySelectorAll('.picture-buttons .q-btn .block')].map((b) => b.textContent.trim()),
      picture: img ? { src: img.getAttribute('src'), loaded: img.complete, width: img.naturalWidth } : null,
      missing: card.querySelector('.picture-missing')?.textContent.trim() ?? null,
    };
  });

const clickInCard = (selector) =>
  app.evaluate(async (selector) => {
    const element = document.querySelector(`.q-splitter__after .q-card ${selector}`);
    if (!element) throw new Error(`nothing to click: ${selector}`);
    element.click();
  }, selector);

test('an import through the chooser stores "pictures/<uuid>.JPG" and shows the copy, turned and reduced', async () => {
  await showSkill('Dénombrer');
  assert.deepEqual(await card().then((c) => [c.label, c.buttons]), [
    'Ajouter une image',
    ['Ajouter une photo', "Gallerie d'images"],
  ]);
  await clickInCard('.picture-add');
  const name = await waitFor(
    async () => {
      const picture = await storedPicture('Dénombrer');
      return picture === '' ? null : picture;
    },
    { timeout: 30000, what: 'the imported name in the database' },
  );
  assert.match(name, IMPORTED);
  assert.deepEqual(fs.readdirSync(path.join(dataFolder, 'pictures')), [path.basename(name)]);
  assert.deepEqual(jpegSize(path.join(dataFolder, name)), { width: 465, height: 620 });
  const shown = await waitFor(() => card().then((c) => (c.picture?.loaded ? c : null)), {
    what: 'the copy to show',
  });
  assert.equal(shown.picture.width, 465);
  assert.deepEqual(shown.buttons, []);
  assert.equal(shown.missing, null);
});

test('a cancelled chooser shows "Problème dans la sélection" and changes nothing', async () => {
  await clearNotifications(app);
  await showSkill('Lire les chiffres');
  await clickInCard('.picture-add');
  const shown = await waitFor(() => notifications(app).then((n) => (n.length ? n : null)), {
    what: 'the notice',
  });
  assert.deepEqual(shown, [{ message: 'Problème dans la sélection', negative: true }]);
  assert.equal(await storedPicture('Lire les chiffres'), '');
  assert.deepEqual((await card()).buttons, ['Ajouter une photo', "Gallerie d'images"]);
});

test('a chooser that fails shows its text in red and changes nothing', async () => {
  await clearNotifications(app);
  await clickInCard('.picture-add');
  const shown = await waitFor(() => notifications(app).then((n) => (n.length ? n : null)), {
    what: 'the notice',
  });
  assert.equal(shown.length, 1);
  assert.equal(shown[0].negative, true);
  assert.match(shown[0].message, /KERBELLE_TEST_DIALOG_OPEN/);
  assert.equal(await storedPicture('Lire les chiffres'), '');
  assert.deepEqual((await card()).buttons, ['Ajouter une photo', "Gallerie d'images"]);
});

test('a gallery pick is stored at once and shows the built-in picture, also when read again', async () => {
  await showSkill('Lire les chiffres');
  await clickInCard('.picture-gallery-button');
  await waitFor(
    () =>
      app.evaluate(async (key) => document.querySelector(`.gallery-tile[data-key="${key}"]`) !== null, CUBES),
    { what: 'the gallery' },
  );
  await app.evaluate(async (key) => {
    document.querySelector(`.gallery-tile[data-key="${key}"]`).click();
    await new Promise((resolve) => setTimeout(resolve, 50));
    [...document.querySelectorAll('.gallery-actions .q-btn')]
      .find((b) => b.textContent.includes('Valider'))
      .click();
  }, CUBES);
  await waitFor(async () => (await storedPicture('Lire les chiffres')) === CUBES, { what: 'the key stored' });
  await showSkill('Lire les chiffres');
  const shown = await waitFor(() => card().then((c) => (c.picture?.loaded ? c : null)), {
    what: 'the gallery picture to show',
  });
  assert.match(decodeURIComponent(shown.picture.src), /\/public\/skills\/cubes\.jpg$/);
  assert.equal(shown.picture.width, 1024);
  assert.equal(shown.missing, null);
  assert.equal(await storedPicture('Lire les chiffres'), CUBES);
});

test('a picture whose file is gone says "Image introuvable", survives the next save, and can be removed', async () => {
  // Deleted before it is first shown: the engine may keep a picture it has shown in memory.
  const name = `pictures/${uuid(77)}.jpg`;
  fs.mkdirSync(path.join(dataFolder, 'pictures'), { recursive: true });
  writeJpeg(path.join(dataFolder, name), 40, 30);
  await storePicture('Dénombrer', name);
  fs.rmSync(path.join(dataFolder, name));
  await showSkill('Dénombrer');
  const shown = await waitFor(() => card().then((c) => (c.missing ? c : null)), {
    what: 'the missing notice',
  });
  assert.equal(shown.missing.includes('Image introuvable'), true);
  assert.deepEqual(shown.buttons, []);
  // The next save of the card, here a comment, keeps the picture's name.
  await app.evaluate(async () => {
    const area = /** @type {HTMLTextAreaElement} */ (
      document.querySelector('.q-splitter__after .skill-comment textarea')
    );
    area.value = 'Compte sur ses doigts';
    area.dispatchEvent(new Event('input'));
  });
  await waitFor(
    async () => {
      const rows = await database.select('SELECT data FROM student_skill WHERE student = $1 AND id = $2', [
        pupil,
        nodes['Dénombrer'],
      ]);
      return JSON.parse(rows[0].data).comment === 'Compte sur ses doigts';
    },
    { what: 'the comment saved' },
  );
  assert.equal(await storedPicture('Dénombrer'), name);

  await clickInCard('.picture-missing .picture-remove');
  await waitFor(async () => (await storedPicture('Dénombrer')) === '', { what: 'the removal stored' });
  assert.deepEqual((await card()).buttons, ['Ajouter une photo', "Gallerie d'images"]);
});

test('a name written on Windows, with a back-slash, shows its file', async () => {
  const file = `${uuid(78)}.jpg`;
  writeJpeg(path.join(dataFolder, 'pictures', file), 50, 20);
  await storePicture('Lire les chiffres', `pictures\\${file}`);
  await showSkill('Lire les chiffres');
  const shown = await waitFor(() => card().then((c) => (c.picture?.loaded || c.missing ? c : null)), {
    what: 'the picture',
  });
  assert.equal(shown.missing, null);
  assert.equal(shown.picture.width, 50);
  assert.equal(await storedPicture('Lire les chiffres'), `pictures\\${file}`);
});
