// A print that fails, told in French with its cause in the print window, where the teacher pressed
// "Imprimer": the test-only setting prints into a folder of a small disk of the program's own, read-only,
// then full, with and without an older booklet at the path.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchApp, processGone, smallDisk, smallDiskSkip, waitFor } from './harness.mjs';
import { startupDone } from './screens.mjs';
import {
  activeWindow,
  addPupil,
  bookletReady,
  clearNotifications,
  inPrintWindow,
  notifications,
  pressPrint,
  printNames,
  screenPicture,
  selectPupil,
  windowLabels,
} from './print-support.mjs';

const skip = smallDiskSkip();
let root;
let disk;
let app;

/**
 * The program on the small disk, printing into `<folder>/<first name>.pdf` there through the test-only
 * setting, its print window open on the booklet of the pupil `name`.
 */
async function startPrinting(folder, name) {
  const started = await launchApp({
    smallDisk: disk,
    env: {
      MESA_SHADER_CACHE_DISABLE: 'true',
      KERBELLE_TEST_PRINT_PDF: path.join(disk.path, folder, `${name.split(' ')[0]}.pdf`),
    },
  });
  try {
    await startupDone(started);
    started.mainHandle = await started.driver.getWindowHandle();
    const classroom = { name: 'Grande Section', startYear: 2024 };
    const pupil = await addPupil(started, {
      classroom,
      name,
      domains: [
        {
          title: 'Explorer le monde',
          mains: [{ title: 'Le temps', skills: [{ title: 'Se repérer', valid: true }] }],
        },
      ],
    });
    await selectPupil(started, classroom.id, pupil);
    assert.equal((await pressPrint(started)).ok, true);
    await inPrintWindow(started, () => bookletReady(started));
    return started;
  } catch (e) {
    await started.close();
    throw e;
  }
}

before(async () => {
  if (skip) return;
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-print-faults-'));
  disk = await smallDisk({ size: '2m', folder: path.join(root, 'Clé USB') });
  fs.mkdirSync(disk.file('carnets'));
  app = await startPrinting('carnets', 'Léa Martin');
});
after(async () => {
  await app?.close();
  await disk?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

const folder = () => path.join(disk.path, 'carnets');
const booklet = () => disk.file('carnets', 'Léa.pdf');

const imprimer = () =>
  app.evaluate(async () => {
    [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
  });
const failedPrint = (notices) =>
  notices.filter((n) => n.message.startsWith("Le carnet n'a pas pu être imprimé"));

/**
 * Closes the page's notices by their buttons, as the teacher does: one taken out of the page behind Quasar's
 * back would take in the next of the same text, unseen.
 */
async function closeNotices() {
  await app.evaluate(async () => {
    for (const button of document.querySelectorAll('.q-notification button[aria-label="Fermer"]'))
      button.click();
  });
  await waitFor(async () => (await notifications(app)).length === 0, { what: 'the notices to close' });
}

/** The print window's "Imprimer", then the red notice of the failed print in that window. */
async function printAndReadNotice() {
  await clearNotifications(app);
  return inPrintWindow(app, async () => {
    await closeNotices();
    await imprimer();
    return waitFor(async () => failedPrint(await notifications(app))[0], {
      timeout: 60000,
      what: 'the failed print to be told in the print window',
    });
  });
}

// The cause in the teacher's words, then the print system's own text.
const said = (cause) =>
  new RegExp(
    `^Le carnet n'a pas pu être imprimé : ${cause.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\. Détail technique : \\S.*\\.$`,
  );

// An older booklet of hers at the path, as a print to a file over it meets it: the dialog's "Remplacer".
const OLDER = Buffer.from(
  `%PDF-1.4\n% Carnet de suivi – Léa Martin, printed last week\n${'0123456789abcdef'.repeat(488)}\n%%EOF\n`,
);
const hash = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

const faults = [
  {
    name: 'a folder the program may not write',
    make: () => disk.readOnly('carnets'),
    undo: () => disk.writable('carnets'),
    told: () => `vous n'avez pas le droit d'écrire dans le dossier « ${folder()} »`,
  },
  {
    name: 'a full disk',
    make: () => disk.fill(),
    undo: () => fs.rmSync(disk.file('filler')),
    told: () => `le disque du dossier « ${folder()} » est plein`,
  },
];
const cases = faults.flatMap((fault) => [
  { ...fault, older: false },
  { ...fault, older: true },
]);

for (const { name, make, undo, told, older } of cases) {
  test(
    older
      ? `a print over an older booklet into ${name} is told, and leaves the older booklet as it was`
      : `a print into ${name} is told in the print window, with its cause, and leaves no file`,
    { skip },
    async () => {
      if (older) {
        fs.writeFileSync(booklet(), OLDER);
        fs.chmodSync(booklet(), 0o640);
      }
      make();
      try {
        const notice = await printAndReadNotice();
        assert.match(notice.message, said(told()));
        assert.doesNotMatch(notice.message, /\.tmp\b/, 'the notice names a temporary file');
        assert.equal(notice.negative, true);
        // Not in the main window, which the print window covers.
        assert.deepEqual(failedPrint(await notifications(app)), []);
        if (older) {
          assert.equal(hash(fs.readFileSync(booklet())), hash(OLDER), 'the older booklet changed');
          assert.equal(fs.statSync(booklet()).mode & 0o777, 0o640);
        }
        // Nothing else, the print's temporary file neither.
        assert.deepEqual(fs.readdirSync(disk.file('carnets')), older ? ['Léa.pdf'] : []);
        // Without a documents folder, the file is offered in the home folder.
        assert.deepEqual(await printNames(app), {
          job: 'Carnet de suivi – Léa Martin',
          offered: path.join(app.dirs.home, 'Carnet de suivi – Léa Martin.pdf'),
        });
      } finally {
        undo();
        fs.rmSync(booklet(), { force: true });
      }
    },
  );
}

/**
 * Whether the page's notice shows on the screen in the window on top, titled `title`, as Quasar's
 * "negative" red: the pixels of the screen where the page has it.
 */
async function noticeOnScreen(title) {
  const shown = activeWindow(app);
  assert.equal(shown?.title, title, 'the window on top');
  const view = (await app.invoke('plugin:webview|webview_position', {})).value;
  const box = await app.evaluate(async () => {
    const r = document.querySelector('.q-notification').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const screen = screenPicture(app);
  let red = 0;
  let all = 0;
  for (let y = Math.ceil(box.top); y < box.top + box.height; y++) {
    for (let x = Math.ceil(box.left); x < box.left + box.width; x++) {
      const at = ((shown.y + view.y + y) * screen.width + shown.x + view.x + x) * 4;
      const [r, g, b] = screen.rgba.subarray(at, at + 3);
      all++;
      // Quasar's "negative", #c10015.
      if (Math.abs(r - 0xc1) < 24 && g < 40 && b < 48) red++;
    }
  }
  assert.ok(all > 1000 && red / all > 0.5, `${red} of ${all} pixels of the notice are red on the screen`);
}

// Past Quasar's default of 5 s for a notice.
const pastQuasarsDefault = () => new Promise((resolve) => setTimeout(resolve, 6500));

test('the failed print stays in view on top of the screen until she closes it', { skip }, async () => {
  disk.fill();
  try {
    await printAndReadNotice();
    await inPrintWindow(app, async () => {
      await pastQuasarsDefault();
      assert.equal(failedPrint(await notifications(app)).length, 1, 'the notice is gone');
      // The print window is the one shown, and the notice is on the screen where its page has it.
      await noticeOnScreen('Impression');
      await closeNotices();
    });
  } finally {
    fs.rmSync(disk.file('filler'));
  }
});

/** The print window's "Imprimer" in `started`, and the window closed at once, the print's call having gone out. */
const imprimerAndClose = (started) =>
  started.evaluate(async () => {
    [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
    setTimeout(() => window.close(), 0);
  });

test(
  'a failed print whose window she closed at once is told in the main window, on top, until she closes it',
  { skip },
  async () => {
    await clearNotifications(app);
    disk.fill();
    try {
      await inPrintWindow(app, async () => {
        await closeNotices();
        await imprimerAndClose(app);
      });
      const notice = await waitFor(async () => failedPrint(await notifications(app))[0], {
        timeout: 60000,
        what: 'the failed print to be told in the main window',
      });
      assert.match(notice.message, said(`le disque du dossier « ${folder()} » est plein`));
      await waitFor(async () => !(await windowLabels(app)).includes('print-window'), {
        what: 'the print window to be gone once the print has ended',
      });
      await pastQuasarsDefault();
      assert.equal(failedPrint(await notifications(app)).length, 1, 'the notice is gone');
      await noticeOnScreen('main');
      assert.deepEqual(fs.readdirSync(disk.file('carnets')), []);
    } finally {
      fs.rmSync(disk.file('filler'));
    }
    await closeNotices();
    // The print window back for what follows.
    assert.equal((await pressPrint(app)).ok, true);
    await inPrintWindow(app, () => bookletReady(app));
  },
);

const programWindows = (pid) =>
  spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env: app.env, encoding: 'utf8' })
    .stdout.trim()
    .split('\n')
    .filter(Boolean)
    .map((id) => ({
      id,
      title: spawnSync('xdotool', ['getwindowname', id], { env: app.env, encoding: 'utf8' }).stdout.trim(),
    }));

test(
  'with no window left to tell it, a failed print is told in a box, and the program ends once she has closed it',
  { skip },
  async () => {
    fs.mkdirSync(disk.file('carnets-lou'));
    const alone = await startPrinting('carnets-lou', 'Lou Kervella');
    try {
      const printWindow = (await alone.driver.getAllWindowHandles()).find((h) => h !== alone.mainHandle);
      // She closes the main window, then prints and closes the print window at once.
      await alone.driver.switchTo().window(alone.mainHandle);
      await alone.driver.close();
      await alone.driver.switchTo().window(printWindow);
      disk.fill();
      await imprimerAndClose(alone);
      const [box] = await waitFor(
        () => {
          const shown = programWindows(alone.pid);
          return shown.length === 1 && shown[0].title === 'Kerbelle' && shown;
        },
        { timeout: 60000, what: 'the box of the failed print, alone on the screen' },
      );
      const told = `printing: told in a message box: Le carnet n'a pas pu être imprimé : le disque du dossier « ${path.join(disk.path, 'carnets-lou')} » est plein. Détail technique : `;
      assert.ok((await alone.readLog()).includes(told), 'the sentence in the box');
      // On top, and there until she closes it.
      await pastQuasarsDefault();
      assert.deepEqual(programWindows(alone.pid), [box]);
      assert.equal(activeWindow(alone)?.title, 'Kerbelle');
      assert.equal(processGone(alone.pid), false, 'the program ended under the box');
      assert.deepEqual(fs.readdirSync(disk.file('carnets-lou')), []);
      spawnSync('xdotool', ['key', 'Return'], { env: alone.env });
      await waitFor(() => processGone(alone.pid), { what: 'the program to end once the box is closed' });
    } finally {
      fs.rmSync(disk.file('filler'), { force: true });
      await alone.close();
    }
  },
);
