// The booklet on paper: the print window's printing, written to a PDF file by the test-only setting, read
// back with pdfinfo and pdftotext.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { identifier, waitFor, writePng } from './harness.mjs';
import {
  addPupil,
  bookletReady,
  closePrintWindow,
  coverFrames,
  inkRows,
  inPrintWindow,
  pdfPageLines,
  pressPrint,
  printNames,
  readPdf,
  selectPupil,
  shownPages,
  startApp,
  windowLabels,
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
  // The teacher's documents folder, as the desktop names it.
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Mes documents"\n');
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
  // Named after the pupil: the job, and the file offered in the documents folder.
  assert.deepEqual(await printNames(app), {
    job: 'Carnet de suivi – Léa Martin',
    offered: path.join(app.dirs.home, 'Mes documents', 'Carnet de suivi – Léa Martin.pdf'),
  });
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
  assert.match(lineOf(text, 'Raconter une histoire'), /◆ Déjà acquis/);
  assert.match(lineOf(text, 'Chanter une comptine'), /◐ En cours d'acquisition/);
  assert.match(lineOf(text, 'Décrire une image'), /◐ En cours d'acquisition/);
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

/** Makes the main window's settings hold `changes`, as its settings dialog would. */
function changeSettings(changes) {
  return app.evaluate(async (changes) => {
    const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
    const store = pinia._s.get('settings');
    await store.setSettings({ ...JSON.parse(JSON.stringify(store.settings)), ...changes });
  }, changes);
}

/** A fresh print window on `pupil`, laid out with its pictures, printed from its own button. */
async function printPupil(classroom, pupil) {
  if ((await windowLabels(app)).includes('print-window')) await closePrintWindow(app);
  await selectPupil(app, classroom.id, pupil);
  assert.equal((await pressPrint(app)).ok, true);
  const fit = await inPrintWindow(app, async () => {
    await bookletReady(app);
    return app.evaluate(async () => {
      while (![...document.images].every((image) => image.complete)) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      // The cover fits itself again once a picture has its size.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return Number(document.querySelector('[data-part="cover"]')?.dataset.fit);
    });
  });
  return { fit, ...(await printFromPage()) };
}

/** The frames of page 1 nest, each inside the one around it, and nothing is drawn outside the innermost. */
function assertFramesHold(file) {
  const frames = coverFrames(file);
  const seen = JSON.stringify({ ...frames, strays: frames.strays.slice(0, 10) });
  assert.equal(frames.sides.length, 4, `two frames, each with two sides: ${seen}`);
  assert.ok(frames.edges.length >= 4, `two frames, each with a top and a bottom: ${seen}`);
  // From the outermost side inwards, each side's line begins below and ends above the one outside it: a
  // frame taller than the one around it would cross it.
  const k = frames.sides.length / 2;
  for (let i = 1; i < k; i++) {
    for (const [side, around] of [
      [i, i - 1],
      [2 * k - 1 - i, 2 * k - i],
    ]) {
      const [top, bottom] = frames.reach[side];
      const [aroundTop, aroundBottom] = frames.reach[around];
      assert.ok(top > aroundTop && bottom < aroundBottom, `the frames cross: ${seen}`);
    }
  }
  assert.ok(frames.edges[0][0] > 0 && frames.edges.at(-1)[1] < frames.height - 1, `off the page: ${seen}`);
  assert.deepEqual(frames.strays, [], `ink outside the inner frame: ${seen}`);
}

const SCHOOL = 'École maternelle publique des Fleurs du Fief, Saint-Affrique-sur-Fleuve';
const NAME = 'Anna-Éloïse de La Fontaine-Sainte-Marie';
const CLASSROOM = 'Grande Section des Flamants roses et des Fiers Griffons';

test('a full cover fits its frames, whatever its lines hold', async () => {
  const schoolPicture = `pictures${path.sep}ecole.png`;
  writePng(path.join(app.env.XDG_CONFIG_HOME, identifier, schoolPicture), 300, 450, [110, 110, 110]);
  await changeSettings({ showCover: true, schoolName: SCHOOL, schoolPicture });
  const classroom = { name: CLASSROOM, startYear: 2025 };
  const domains = [
    {
      title: 'Explorer le monde',
      mains: [{ title: 'Se repérer', skills: [row('Suivre un trajet', true, 'Mars')] }],
    },
  ];
  const pupil = await addPupil(app, { classroom, name: NAME, domains });
  const full = await printPupil(classroom, pupil);
  assertFramesHold(pdf);
  const cover = full.text.split('\f')[0].replace(/\s+/g, ' ');
  for (const word of [
    'Fleurs',
    'Fief',
    'Saint-Affrique-sur-Fleuve',
    'Éloïse',
    'Fontaine',
    'Flamants',
    'Fiers',
    '2025-2026',
  ]) {
    assert.ok(cover.includes(word), `"${word}" on the cover: ${cover}`);
  }
  const images = spawnSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).stdout;
  assert.match(images, /\s300\s+450\s/, 'the school picture is printed');

  // Far more than a cover holds: everything is made smaller together and stays inside the frames.
  await changeSettings({ schoolName: `${SCHOOL} `.repeat(8) });
  const crowded = await addPupil(app, { classroom, name: `${NAME} `.repeat(4), domains });
  const packed = await printPupil(classroom, crowded);
  // A full cover of ordinary length keeps its sizes; the crowded one is made smaller, not cut.
  assert.ok(full.fit === 1 && packed.fit < 1 && packed.fit > 0.3, `fit ${full.fit} then ${packed.fit}`);
  assertFramesHold(pdf);
  assert.equal(packed.text.split('\f')[0].match(/Fontaine/g)?.length, 4, 'every line is printed');
});

test('a long booklet reads back word for word, its results in one column', async () => {
  const photo = `pictures${path.sep}travail.png`;
  writePng(path.join(app.env.XDG_CONFIG_HOME, identifier, photo), 200, 150, [90, 90, 90]);
  await changeSettings({ showCover: false, showLegend: false, startPeriod: 'Janvier', endPeriod: 'Juin' });
  const classroom = { name: 'Moyenne Section B', startYear: 2025 };
  /** @type {[string, Record<string, unknown>, RegExp][]} */
  const marks = [
    // [title, result, the mark's words on the title's line]
    ['Identifier les fleurs du jardin', { valid: true, obtainingMonth: 'Mars' }, /✓ Acquis/],
    ['Confier un secret à l’oreille', { valid: true, obtainingMonth: 'Octobre' }, /◆ Déjà acquis/],
    [
      'Souffler sur une plume',
      { comment: "Avec l'aide d’un camarade, efficacement" },
      /◐ En cours d'acquisition/,
    ],
    ['Réfléchir avant d’agir', { picture: photo }, /◐ En cours d'acquisition/],
    ['S’affirmer dans le groupe', {}, /—/],
    [
      'Décorer les affiches de Noël avec cœur',
      { valid: true, obtainingMonth: 'Mai', picture: photo },
      /✓ Acquis/,
    ],
  ];
  const pupil = await addPupil(app, {
    classroom,
    name: 'Zoé Lefèvre',
    domains: Array.from({ length: 5 }, (_, d) => ({
      title: `Domaine ${d + 1}`,
      color: '#C5E0B4',
      mains: Array.from({ length: 4 }, (_, m) => ({
        title: `Compétence principale ${d + 1}.${m + 1}`,
        skills: marks.map(([title, result]) => ({
          ...row(`${title} ${d + 1}.${m + 1}`, false, ''),
          ...result,
        })),
      })),
    })),
  });
  const { text } = await printPupil(classroom, pupil);
  assert.ok(text.split('\f').filter((page) => page.trim()).length >= 4, 'a booklet of several pages');

  for (const [title, , mark] of marks) {
    const line = lineOf(text, `${title} 5.4`);
    assert.match(line, mark, `${title}: ${line}`);
    if (mark.source === '—') assert.doesNotMatch(line, /En cours|Acquis/, line);
  }
  assert.match(text, /Identifier les fleurs du jardin 1\.1 .*✓ Acquis\n.*Mars/, 'the month under "Acquis"');

  // Whole words, as typed: no ligature left without its letters, accents and both apostrophes kept.
  const plain = spawnSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }).stdout;
  const words = [
    'Identifier',
    'fleurs',
    'Confier',
    'l’oreille',
    'Souffler',
    "l'aide",
    'd’un',
    'efficacement',
    'Réfléchir',
    'd’agir',
    'S’affirmer',
    'affiches',
    'Noël',
    'cœur',
    'Zoé Lefèvre',
  ];
  for (const word of words) assert.ok(plain.includes(word), `"${word}" reads back whole`);
  assert.doesNotMatch(plain, /Identi\s+er|con\s+it|Sou\s+er/);

  // Every mark begins at the same place across the rows, with a picture or without.
  const bbox = spawnSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' }).stdout;
  const signs = [...bbox.matchAll(/<word xMin="([\d.]+)"[^>]*>(✓|◆|◐|—)<\/word>/g)].map((m) => Number(m[1]));
  assert.ok(signs.length >= 120, `${signs.length} marks found`);
  assert.ok(
    Math.max(...signs) - Math.min(...signs) < 1,
    `the marks start between ${Math.min(...signs)} and ${Math.max(...signs)}`,
  );
});

/** The layout's pixels in millimetres of paper: the printer prints a pixel as 0.8 pt. */
const paperMm = (px) => (px * 0.8 * 25.4) / 72;

/**
 * Every printed page after the cover against the page the window shows: its heading names the pupil, the
 * classroom and the school year, its last line is "page N / M", the line above is no domain's band nor a
 * main skill's heading, and it holds the very skills the window shows on it.
 */
function assertPagesPrinted(file, shown, { pupil, classroom, year, domains, mains, cover }) {
  const count = Number(/Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [file], { encoding: 'utf8' }).stdout)[1]);
  assert.equal(count, shown.length + (cover ? 1 : 0), 'one printed page per page shown, and the cover');
  shown.forEach((page, index) => {
    const number = index + (cover ? 2 : 1);
    assert.equal(page.number, String(number));
    const lines = pdfPageLines(file, number);
    const text = lines.join('\n');
    const seen = `page ${number}: ${text}`;
    for (const words of [pupil, classroom, year]) assert.ok(text.includes(words), `${words} on ${seen}`);
    assert.match(lines.at(-1), new RegExp(`^\\s*page ${number} / ${count}\\s*$`), seen);
    const last = lines.at(-2);
    assert.ok(
      ![...domains, ...mains].some((title) => last.includes(title)),
      `a band or a heading ends ${seen}`,
    );
    assert.ok(page.blocks.length > 0, `an empty page: ${seen}`);
    for (const skill of page.blocks.filter((block) => block.kind === 'skill' && !block.continued)) {
      const name = /Compétence \d+\.\d+\.\d+/.exec(skill.text)[0];
      assert.ok(text.includes(name), `${name} printed where it is shown, on ${seen}`);
    }
  });
}

/**
 * Whether a page ends with a blank the next page's first group would have filled, and the largest blank
 * left at a page's end before a domain (in millimetres of paper).
 */
function pageEnds(shown) {
  const kept = new Set(['band', 'main', 'evaluation-title']);
  let beforeDomain = 0;
  let largest = 0;
  const fitting = [];
  shown.slice(0, -1).forEach((page, index) => {
    const blank = page.room - page.blocks.reduce((sum, block) => sum + block.height, 0);
    const next = shown[index + 1].blocks;
    let group = 0;
    for (const block of next) {
      group += block.height;
      if (!kept.has(block.kind)) break;
    }
    largest = Math.max(largest, blank);
    if (next[0].kind === 'band') beforeDomain = Math.max(beforeDomain, blank);
    if (blank >= group) fitting.push({ page: page.number, blank, group });
  });
  return { beforeDomain: paperMm(beforeDomain), largest: paperMm(largest), fitting };
}

test('a 120-skill booklet: every page names the pupil and is numbered, and no band ends a page', async () => {
  const photo = `pictures${path.sep}classe.png`;
  writePng(path.join(app.env.XDG_CONFIG_HOME, identifier, photo), 160, 120, [120, 120, 120]);
  await changeSettings({ showCover: true, showLegend: true, showEvaluation: true, startPeriod: 'Septembre' });
  const classroom = { name: 'Grande Section B', startYear: 2025 };
  const names = ['Langage', 'Activité physique', 'Activités artistiques', 'Nombres', 'Formes', 'Le monde'];
  const domains = names.map((name, d) => ({
    title: `Domaine ${d + 1} : ${name}`,
    color: ['#A8D0E6', '#F4B183', '#C5E0B4', '#FFE699', '#D9C3E9', '#BDD7EE'][d],
    mains: Array.from({ length: 4 }, (_, m) => ({
      title: `Principale ${d + 1}.${m + 1}`,
      skills: Array.from({ length: 5 }, (_, s) => {
        const n = d * 20 + m * 5 + s;
        return row(
          `Compétence ${d + 1}.${m + 1}.${s + 1}${n % 9 === 4 ? ` ${LONG}` : ''}`,
          n % 3 !== 0,
          n % 3 === 1 ? 'Novembre' : '',
          {
            comment: n % 7 === 2 ? 'Avec un peu d’aide au début, puis seul.' : '',
            picture: n % 13 === 5 ? photo : '',
          },
        );
      }),
    })),
  }));
  const pupil = await addPupil(app, {
    classroom,
    name: 'Maël Le Bihan',
    evaluation: '<p>Une année de beaux progrès.</p>',
    domains,
  });
  const expect = {
    pupil: 'Maël Le Bihan',
    classroom: classroom.name,
    year: '2025–2026',
    domains: domains.map((domain) => domain.title),
    mains: domains.flatMap((domain) => domain.mains.map((main) => main.title)),
  };
  await printPupil(classroom, pupil);
  const shown = await inPrintWindow(app, () => shownPages(app));
  assert.ok(shown.length >= 5, `${shown.length} pages`);
  assertPagesPrinted(pdf, shown, { ...expect, cover: true });
  const ends = pageEnds(shown);
  console.log(
    `120 skills on ${shown.length + 1} pages; largest blank at a page's end: ${ends.largest.toFixed(1)} mm, ` +
      `before a domain: ${ends.beforeDomain.toFixed(1)} mm`,
  );
  assert.deepEqual(ends.fitting, [], 'a page ends with room for what opens the next');

  // Without the cover and the legend the pages are dealt out again and counted from 1.
  await inPrintWindow(app, async () => {
    for (const label of ['Couverture', 'Légende']) {
      await app.evaluate(async (label) => {
        [...document.querySelectorAll('.q-toggle')].find((t) => t.textContent.trim() === label).click();
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }, label);
    }
  });
  const again = await inPrintWindow(app, () => shownPages(app));
  assert.notDeepEqual(
    again.map((page) => page.blocks.length),
    shown.map((page) => page.blocks.length),
  );
  await printFromPage();
  assertPagesPrinted(pdf, again, { ...expect, cover: false });
  assert.deepEqual(pageEnds(again).fitting, []);
});

test('a Bilan and a comment longer than a page go on over the next pages, every line printed once', async () => {
  const classroom = { name: 'Petite Section C', startYear: 2025 };
  const comment = Array.from({ length: 70 }, (_, i) => `Observation ${i + 1} de la séance.`).join('\n');
  const bilan = Array.from({ length: 110 }, (_, i) => `<div>Ligne ${i + 1} du bilan de l’année.</div>`);
  const pupil = await addPupil(app, {
    classroom,
    name: 'Inès Kerjean',
    evaluation: bilan.join(''),
    domains: [
      {
        title: 'Domaine unique',
        mains: [
          {
            title: 'Principale unique',
            skills: [row('Compétence 1.1.1', true, 'Mars', { comment }), row('Compétence 1.1.2', false, '')],
          },
        ],
      },
    ],
  });
  await changeSettings({ showCover: true, showLegend: true, showEvaluation: true });
  const { text } = await printPupil(classroom, pupil);
  const shown = await inPrintWindow(app, () => shownPages(app));
  assertPagesPrinted(pdf, shown, {
    pupil: 'Inès Kerjean',
    classroom: classroom.name,
    year: '2025–2026',
    domains: ['Domaine unique'],
    mains: ['Principale unique'],
    cover: true,
  });
  assert.ok(
    shown.some((page) => page.blocks.some((block) => block.kind === 'skill' && block.continued)) &&
      shown.filter((page) => page.blocks.some((block) => block.kind === 'evaluation')).length >= 3,
    'the comment and the Bilan each run over pages',
  );
  const times = (words) => text.split(words).length - 1;
  for (let i = 1; i <= 110; i++) assert.equal(times(`Ligne ${i} du bilan`), 1, `line ${i} of the Bilan`);
  for (let i = 1; i <= 70; i++) assert.equal(times(`Observation ${i} de`), 1, `line ${i} of the comment`);
  assert.ok(text.lastIndexOf('Signature des parents') > text.lastIndexOf('Ligne 110 du bilan'));
});

/**
 * The program started under `umask`, as her desktop starts it, a pupil's print window laid out. Through the
 * test-only setting when `pdf` is given, else through the print dialog.
 */
async function startUnderUmask(umask, pdf) {
  const before = process.umask(umask);
  let started;
  try {
    started = await startApp(pdf ? { KERBELLE_TEST_PRINT_PDF: pdf } : {});
  } finally {
    process.umask(before);
  }
  const classroom = { name: 'Petite Section', startYear: 2025 };
  const domains = [{ title: 'Agir', mains: [{ title: 'Courir', skills: [row('Sauter', true, 'Mars')] }] }];
  const pupil = await addPupil(started, { classroom, name: 'Lou Kervella', domains });
  await selectPupil(started, classroom.id, pupil);
  assert.equal((await pressPrint(started)).ok, true);
  await inPrintWindow(started, () => bookletReady(started));
  return started;
}

/** The print dialog's own "Imprimer" on the file printer, with the file it offers. */
async function printThroughDialog(started) {
  return inPrintWindow(started, async () => {
    let answer;
    started
      .evaluate(async () =>
        JSON.parse(await window.webkit.messageHandlers.kerbelle.postMessage('jplugin:webview|print\0{}')),
      )
      .then((reply) => (answer = reply));
    const xdotool = (...args) =>
      spawnSync('xdotool', args, { env: started.env, encoding: 'utf8', timeout: 15000 });
    const dialog = () =>
      xdotool('search', '--onlyvisible', '--name', '^(Imprimer|Print)$').stdout.trim().split('\n')[0];
    await waitFor(dialog, { timeout: 20000, what: 'the print dialog' });
    // No printer is chosen at first: the first of the list (the file printer, the only one here) is taken
    // once the dialog has listed it, and printed to. Keys go to the dialog, made active, and only while it shows.
    // Over a file that is there, GTK asks whether to replace it, in a box of no title over the dialog, made
    // active: its default button is "Remplacer".
    const replaceAsked = () => {
      const active = xdotool('getactivewindow').stdout.trim();
      return active && active !== dialog() && xdotool('getwindowname', active).stdout.trim() === '';
    };
    return waitFor(
      () => {
        const shown = dialog();
        if (answer === undefined && shown) {
          if (replaceAsked()) {
            xdotool('key', 'Return');
          } else {
            xdotool('windowactivate', '--sync', shown);
            xdotool('key', 'Down', 'Return');
          }
        }
        return answer;
      },
      { timeout: 60000, interval: 500, what: 'the print from the dialog' },
    );
  });
}

test('the booklet file takes her usual permissions, and one she replaces keeps its own', async () => {
  const cases = [
    { umask: 0o022, mode: 0o644, through: 'the print dialog' },
    { umask: 0o002, mode: 0o664, through: 'the test-only setting' },
  ];
  for (const { umask, mode, through } of cases) {
    const dialog = through === 'the print dialog';
    const testPdf = path.join(root, `umask-${umask.toString(8)}`, 'Lou.pdf');
    if (!dialog) fs.mkdirSync(path.dirname(testPdf));
    const started = await startUnderUmask(umask, dialog ? null : testPdf);
    try {
      const file = dialog ? path.join(started.dirs.home, 'Carnet de suivi – Lou Kervella.pdf') : testPdf;
      const print = async () => {
        if (dialog) {
          assert.deepEqual(await printThroughDialog(started), { ok: true, value: null });
        } else {
          await inPrintWindow(started, () =>
            started.evaluate(async () => {
              [...document.querySelectorAll('.q-btn')]
                .find((b) => b.textContent.includes('Imprimer'))
                .click();
            }),
          );
        }
        return readPdf(file);
      };
      // The booklet, and no temporary file beside it.
      const printed = async (at, expected) => {
        const { text } = await print();
        assert.match(text, /Lou Kervella/, at);
        assert.equal(fs.readFileSync(file).subarray(0, 5).toString(), '%PDF-', at);
        assert.equal(fs.statSync(file).mode & 0o7777, expected, at);
        assert.deepEqual(
          fs.readdirSync(path.dirname(file)).filter((name) => name.startsWith(path.basename(file))),
          [path.basename(file)],
          at,
        );
      };
      await printed(`under umask ${umask.toString(8)}, ${through}`, mode);
      // Printed again over an older booklet of hers, kept to her group: the new booklet replaces it, and
      // the file keeps its mode.
      fs.writeFileSync(file, 'an older booklet');
      fs.chmodSync(file, 0o640);
      await printed(`under umask ${umask.toString(8)}, ${through}, over an older booklet`, 0o640);
    } finally {
      await started.close();
    }
  }
});
