// A print that fails, told in the main window in French with its cause: the test-only setting prints into a
// folder of a small disk of the program's own, read-only, then full.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchApp, smallDisk, smallDiskSkip, waitFor } from './harness.mjs';
import { startupDone } from './screens.mjs';
import {
  addPupil,
  bookletReady,
  clearNotifications,
  inPrintWindow,
  notifications,
  pressPrint,
  printNames,
  selectPupil,
} from './print-support.mjs';

const skip = smallDiskSkip();
let root;
let disk;
let app;

before(async () => {
  if (skip) return;
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-print-faults-'));
  disk = await smallDisk({ size: '2m', folder: path.join(root, 'Clé USB') });
  fs.mkdirSync(disk.file('carnets'));
  app = await launchApp({
    smallDisk: disk,
    env: {
      MESA_SHADER_CACHE_DISABLE: 'true',
      KERBELLE_TEST_PRINT_PDF: path.join(disk.path, 'carnets', 'Léa.pdf'),
    },
  });
  await startupDone(app);
  app.mainHandle = await app.driver.getWindowHandle();
  const classroom = { name: 'Grande Section', startYear: 2024 };
  const pupil = await addPupil(app, {
    classroom,
    name: 'Léa Martin',
    domains: [
      {
        title: 'Explorer le monde',
        mains: [{ title: 'Le temps', skills: [{ title: 'Se repérer', valid: true }] }],
      },
    ],
  });
  await selectPupil(app, classroom.id, pupil);
  assert.equal((await pressPrint(app)).ok, true);
  await inPrintWindow(app, () => bookletReady(app));
});
after(async () => {
  await app?.close();
  await disk?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

const folder = () => path.join(disk.path, 'carnets');

/** The print window's "Imprimer", then the main window's red notice that starts as a failed print's. */
async function printAndReadNotice() {
  await clearNotifications(app);
  await inPrintWindow(app, () =>
    app.evaluate(async () => {
      [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
    }),
  );
  return waitFor(
    async () =>
      (await notifications(app)).find((n) => n.message.startsWith("Le carnet n'a pas pu être imprimé")),
    { timeout: 60000, what: 'the failed print to be told' },
  );
}

const cases = [
  {
    name: 'a folder the program may not write',
    make: () => disk.readOnly('carnets'),
    undo: () => disk.writable('carnets'),
    told: () =>
      `Le carnet n'a pas pu être imprimé : vous n'avez pas le droit d'écrire dans le dossier « ${folder()} ».`,
  },
  {
    name: 'a full disk',
    make: () => disk.fill(),
    undo: () => fs.rmSync(disk.file('filler')),
    told: () => `Le carnet n'a pas pu être imprimé : le disque du dossier « ${folder()} » est plein.`,
  },
];

for (const { name, make, undo, told } of cases) {
  test(`a print into ${name} is told in the main window, with its cause`, { skip }, async () => {
    make();
    try {
      const notice = await printAndReadNotice();
      assert.deepEqual(notice, { message: told(), negative: true });
      // Without a documents folder, the file is offered in the home folder.
      assert.deepEqual(await printNames(app), {
        job: 'Carnet de suivi – Léa Martin',
        offered: path.join(app.dirs.home, 'Carnet de suivi – Léa Martin.pdf'),
      });
    } finally {
      undo();
    }
  });
}
