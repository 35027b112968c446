// The booklet on paper: the print window's printing, written to a PDF file by the test-only setting, read
// back with pdfinfo and pdftotext.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, writePng } from './harness.mjs';
import {
  addPupil,
  bookletReady,
  inkRows,
  inPrintWindow,
  pressPrint,
  readPdf,
  selectPupil,
  startApp,
} from './print-support.mjs';

let root;
let app;
let pdf;
let picture;

const LONG = 'Reconnaître, nommer et décrire des formes planes simples dans son environnement proche '.repeat(
  3,
);

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-print-pdf-'));
  const config = path.join(root, 'config');
  const data = path.join(config, identifier);
  fs.mkdirSync(path.join(data, 'pictures'), { recursive: true });
  // An older settings file without most print keys: the booklet reads them as the defaults.
  fs.writeFileSync(
    path.join(data, 'settings.json'),
    JSON.stringify({
      schoolName: 'École des Tilleuls',
      startPeriod: 'Janvier',
      endPeriod: 'Juin',
      teacherName: 'Mme Le Goff',
    }),
  );
  picture = `pictures${path.sep}photo.png`;
  writePng(path.join(data, picture), 120, 80);
  pdf = path.join(root, 'booklet.pdf');
  app = await startApp({ XDG_CONFIG_HOME: config, KERBELLE_TEST_PRINT_PDF: pdf });
});
after(async () => {
  await app?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const row = (title, valid, obtainingMonth, extra = {}) => ({ title, valid, obtainingMonth, ...extra });

/** The print window's own "Imprimer", then the PDF it wrote. */
async function printFromPage() {
  fs.rmSync(pdf, { force: true });
  await inPrintWindow(app, () =>
    app.evaluate(async () => {
      [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
    }),
  );
  return readPdf(pdf);
}

const lineOf = (text, title) => text.split('\n').find((line) => line.includes(title)) ?? '';

test('the booklet prints on A4 with its cover, period marks and Bilan', async () => {
  const classroom = { name: 'Moyenne Section A', startYear: 2024 };
  const pupil = await addPupil(app, {
    classroom,
    name: 'Léa Martin',
    evaluation: '<p><b>Très bon trimestre</b></p><script>window.bilanScript = 1</script>',
    domains: [
      {
        title: 'Mobiliser le langage',
        color: '#A8D0E6',
        icon: 'fa-solid fa-book',
        mains: [
          {
            title: "L'oral",
            skills: [
              row('Nommer les objets de la classe', true, 'Mars', { picture }),
              row('Raconter une histoire connue', true, 'Octobre'),
              row('Chanter une comptine', true, 'Juillet'),
              row('Décrire une image', false, '', { picture: `pictures${path.sep}disparue.png` }),
              row(LONG, true, 'Avril', { comment: LONG }),
            ],
          },
        ],
      },
      ...Array.from({ length: 4 }, (_, d) => ({
        title: `Domaine ${d + 1}`,
        color: '#F4B183',
        mains: Array.from({ length: 5 }, (_, m) => ({
          title: `Compétence principale ${d + 1}.${m + 1}`,
          skills: Array.from({ length: 10 }, (_, s) =>
            row(`Compétence ${d + 1}.${m + 1}.${s + 1}`, s % 2 === 0, 'Mai'),
          ),
        })),
      })),
    ],
  });
  await selectPupil(app, classroom.id, pupil);
  assert.equal((await pressPrint(app)).ok, true);
  await inPrintWindow(app, () => bookletReady(app));

  const { info, text } = await printFromPage();
  const pages = text.split('\f').filter((page) => page.trim() !== '');
  assert.match(info, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts/);
  assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 4, info);
  for (const size of info.matchAll(/Page\s+\d+ size:.*/g)) assert.match(size[0], /595/);

  // The one picture whose file exists is printed; the missing one leaves a blank place.
  const images = spawnSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).stdout.split('\n').slice(2);
  const pictures = images.filter((line) => /^\s*\d+\s+\d+\s+image\s+120\s+80\b/.test(line));
  assert.equal(pictures.length, 1, images.join('\n'));

  // The cover alone on its first page, its lines in the settings' order.
  const cover = pages[0].replace(/\s+/g, ' ');
  const order = [
    'Carnet de suivi des apprentissages',
    'École des Tilleuls',
    'Moyenne Section A',
    'Léa Martin',
    '2024-2025',
  ];
  const at = order.map((line) => cover.indexOf(line));
  assert.ok(
    at.every((i) => i >= 0),
    `cover lines missing: ${cover}`,
  );
  assert.deepEqual(
    [...at].sort((a, b) => a - b),
    at,
    'cover lines out of order',
  );
  assert.doesNotMatch(cover, /Mobiliser le langage/);
  // Its frame fills the printable height of that page (12 mm margins of 297 mm), not only its top.
  const frame = inkRows(pdf, 1);
  assert.ok(frame.first < 0.06 && frame.last > 0.92, JSON.stringify(frame));

  // The period Janvier–Juin over the marks.
  assert.match(text, /Période : Janvier – Juin/);
  assert.match(lineOf(text, 'Nommer les objets'), /✓ Acquis/);
  assert.match(lineOf(text, 'Raconter une histoire'), /✓ Déjà acquis/);
  assert.match(lineOf(text, 'Chanter une comptine'), /○ En cours d'acquisition/);
  assert.match(lineOf(text, 'Décrire une image'), /○ En cours d'acquisition/);
  assert.match(text, /✓ Acquis.*\(avec son mois\)/, 'the legend');

  assert.match(text, /Bilan/);
  assert.match(text, /Très bon trimestre/);
  assert.doesNotMatch(text, /bilanScript/);
  assert.match(text, /La direction/);
  assert.match(text, /Mme Le Goff/);
  assert.match(text, /Signature des parents/);
  // The signatures come last.
  assert.ok(text.lastIndexOf('Signature des parents') > text.lastIndexOf('Compétence 4.5.10'));
});

test('without a cover or a Bilan, the booklet prints neither', async () => {
  await inPrintWindow(app, async () => {
    for (const label of ['Couverture', 'Bilan']) {
      await app.evaluate(async (label) => {
        [...document.querySelectorAll('.q-toggle')].find((t) => t.textContent.trim() === label).click();
      }, label);
    }
    await app.evaluate(async () => {
      await new Promise((resolve) => setTimeout(resolve, 100));
    });
  });
  const { text } = await printFromPage();
  const first = text.split('\f')[0];
  assert.doesNotMatch(text, /2024-2025/);
  assert.doesNotMatch(text, /Carnet de suivi des apprentissages/);
  assert.doesNotMatch(text, /Très bon trimestre/);
  assert.doesNotMatch(text, /^\s*Bilan\s*$/m);
  assert.match(first, /Léa Martin/);
  assert.match(first, /Mobiliser le langage/);
});
