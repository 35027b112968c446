// A print window closed right after its "Imprimer": the booklet still goes out whole, through the test-only
// setting that prints into a PDF file, whichever way the window is closed and however soon; a print whose
// page ended meanwhile is told in the main window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { childPids, waitFor } from './harness.mjs';
import {
  activeWindow,
  addPupil,
  bookletReady,
  clearNotifications,
  inPrintWindow,
  pressPrint,
  readPdf,
  screenPicture,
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

// The page's process, as the system names it (cut to 15 characters), and when it started (in clock ticks).
const processName = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
const startedAt = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]);

/** How many pixels of the screen are the red of Quasar's "negative" notices (#c10015). */
function redOnScreen(started) {
  const { rgba } = screenPicture(started);
  let red = 0;
  for (let at = 0; at < rgba.length; at += 4) {
    if (Math.abs(rgba[at] - 0xc1) < 24 && rgba[at + 1] < 40 && rgba[at + 2] < 48) red++;
  }
  return red;
}

// A print the engine ends without printing and without a failure of its own: the print page's process ended
// meanwhile. WebDriver ends its session when a page's process ends, so what she sees is read on the screen.
test('a print whose page ended before it was printed is told in the main window, on top', async () => {
  const own = path.join(root, 'ended', 'Lou.pdf');
  fs.mkdirSync(path.dirname(own));
  const started = await startApp({ KERBELLE_TEST_PRINT_PDF: own });
  try {
    const classroom = { name: 'Petite Section', startYear: 2025 };
    const pupil = await addPupil(started, {
      classroom,
      name: 'Lou Kervella',
      domains: [{ title: 'Agir', mains: [{ title: 'Courir', skills: [{ title: 'Sauter', valid: true }] }] }],
    });
    await selectPupil(started, classroom.id, pupil);
    // The notices of its start (an update check that finds no server) taken away first.
    await clearNotifications(started);
    const before = redOnScreen(started);
    assert.equal((await pressPrint(started)).ok, true);
    const page = await inPrintWindow(started, async () => {
      await bookletReady(started);
      // The newest of the program's page processes is the print window's.
      const pages = childPids(started.pid).filter((pid) => processName(pid) === 'WebKitWebProces');
      const newest = pages.sort((a, b) => startedAt(b) - startedAt(a))[0];
      await started.evaluate(async () => {
        [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
      });
      return newest;
    });
    process.kill(page, 'SIGKILL');
    const told = "printing failed: l'impression s'est arrêtée avant que les pages soient prêtes";
    await waitFor(async () => (await started.readLog()).includes(told), {
      timeout: 30000,
      what: 'the print to be told as stopped',
    });
    await waitFor(() => activeWindow(started)?.title === 'main', { what: 'the main window on top' });
    // Past Quasar's default of 5 s for a notice, its red still on the screen.
    await new Promise((resolve) => setTimeout(resolve, 6500));
    assert.equal(activeWindow(started)?.title, 'main');
    const red = redOnScreen(started);
    // The notice of this sentence is a red box of some 30000 pixels on this screen.
    assert.ok(red > before + 15000, `${red} red pixels on the screen, ${before} before the print`);
    assert.deepEqual(fs.readdirSync(path.dirname(own)), []);
  } finally {
    await started.close();
  }
});
