// A print window closed right after its "Imprimer": the booklet still goes out whole, through the test-only
// setting that prints into a PDF file, whichever way the window is closed and however soon.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { waitFor } from './harness.mjs';
import {
  addPupil,
  bookletReady,
  inPrintWindow,
  pressPrint,
  readPdf,
  selectPupil,
  startApp,
  windowLabels,
} from './print-support.mjs';

let root;
let app;
let pdf;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-print-closed-'));
  pdf = path.join(root, 'carnets', 'Léa.pdf');
  fs.mkdirSync(path.dirname(pdf));
  app = await startApp({ KERBELLE_TEST_PRINT_PDF: pdf });
  const classroom = { name: 'Grande Section', startYear: 2024 };
  const pupil = await addPupil(app, {
    classroom,
    name: 'Léa Martin',
    domains: Array.from({ length: 3 }, (_, d) => ({
      title: `Domaine ${d + 1}`,
      mains: Array.from({ length: 4 }, (_, m) => ({
        title: `Compétence principale ${d + 1}.${m + 1}`,
        skills: Array.from({ length: 8 }, (_, s) => ({
          title: `Compétence ${d + 1}.${m + 1}.${s + 1}`,
          valid: s % 2 === 0,
          obtainingMonth: 'Mai',
        })),
      })),
    })),
  });
  await selectPupil(app, classroom.id, pupil);
});
after(async () => {
  await app?.close();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

const xdotool = (...args) => spawnSync('xdotool', args, { env: app.env, encoding: 'utf8', timeout: 15000 });

// The two ways a window is closed from outside its page: the window manager's (its Alt+F4 sends the window
// WM_DELETE_WINDOW) and a WebDriver session's.
const WAYS = {
  'the window manager': async () => {
    const id = xdotool('search', '--onlyvisible', '--name', '^Impression$').stdout.trim().split('\n')[0];
    assert.ok(id, 'the print window on the screen');
    xdotool('windowactivate', '--sync', id);
    xdotool('key', '--clearmodifiers', 'alt+F4');
  },
  WebDriver: () => app.driver.close(),
};

const ROUNDS = 2;

for (const [way, close] of Object.entries(WAYS)) {
  test(`a print window closed by ${way} 0, 100 or 400 ms after "Imprimer" still prints the whole booklet`, async () => {
    for (let round = 0; round < ROUNDS; round++) {
      for (const delay of [0, 100, 400]) {
        const at = `round ${round + 1}, closed after ${delay} ms`;
        fs.rmSync(pdf, { force: true });
        assert.equal((await pressPrint(app)).ok, true, at);
        await inPrintWindow(app, async () => {
          await bookletReady(app);
          await app.evaluate(async () => {
            [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
          });
          await new Promise((resolve) => setTimeout(resolve, delay));
          await close();
        });
        // Gone from the screen at once, and from the program once printed.
        await waitFor(
          () => xdotool('search', '--onlyvisible', '--name', '^Impression$').stdout.trim() === '',
          { timeout: 5000, what: `the print window off the screen (${at})` },
        );
        const { info, text } = await readPdf(pdf);
        assert.match(info, /Pages:\s+[3-9]/, at);
        assert.match(text, /Compétence 3\.4\.8/, at);
        await waitFor(async () => !(await windowLabels(app)).includes('print-window'), {
          timeout: 20000,
          what: `the print window to be gone once printed (${at})`,
        });
        assert.deepEqual(
          fs.readdirSync(path.dirname(pdf)),
          ['Léa.pdf'],
          `only the booklet in its folder (${at})`,
        );
        assert.ok(
          !(await app.readLog()).includes('printing failed'),
          `nothing failed (${at}): ${(await app.readLog()).split('\n').filter((l) => l.includes('printing'))}`,
        );
      }
    }
  });
}
