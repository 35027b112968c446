// WebDriver's screenshot command in the real window, printed (not a test):
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/screenshot.mjs [rounds]
// The window's picture on the classroom page, on the pupil page as the pupil-page benchmark leaves it
// (right after the tree's lines have opened, then 8 s later) and in the print window once the booklet is
// laid out: the harness's `app.screenshot()`, and WebDriver's `takeScreenshot` alone with the page painting
// one frame 1 s later (on the CPU it waits for the page's next painted frame, and a page at rest paints
// none); each next to a WebDriver command that only runs a script returning null in the same window, the
// floor of any command there. The pictures' sizes are printed, so a cut one shows.
import { launchApp, waitFor } from '../../e2e/harness.mjs';
import {
  bookletReady,
  closePrintWindow,
  inPrintWindow,
  pressPrint,
  selectPupil,
} from '../../e2e/print-support.mjs';
import {
  openDatabase,
  pupilPage,
  quietEnv,
  result,
  startupDone,
  uuid,
  writeClassroom,
} from '../../e2e/pupil-screens.mjs';

const rounds = Number(process.argv[2] ?? 5);

const tree = [1, 2].map((d) => ({
  title: `Domaine ${d}`,
  color: '#A8D0E6',
  icon: 'fa-solid fa-book',
  skills: [1, 2, 3].map((m) => ({
    title: `Compétence principale ${d}.${m}`,
    skills: Array.from({ length: 12 }, (_, s) => ({ title: `Compétence ${d}.${m}.${s + 1}` })),
  })),
}));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const timed = async (once) => {
  const start = performance.now();
  const value = await once();
  return { ms: performance.now() - start, value };
};

/** PNG width and height from its header. */
const size = (base64) => {
  const png = Buffer.from(base64, 'base64');
  return `${png.readUInt32BE(16)}×${png.readUInt32BE(20)}`;
};

async function series(app, label) {
  const shots = [];
  const waited = [];
  const floors = [];
  const sizes = new Set();
  for (let i = 0; i < rounds; i++) {
    floors.push((await timed(() => app.driver.executeScript('return null'))).ms);
    const shot = await timed(() => app.screenshot());
    shots.push(shot.ms);
    sizes.add(size(shot.value));
    // WebDriver's own command, the page painting one frame 1 s later: it returns after that frame.
    await app.driver.executeScript(() =>
      setTimeout(() => {
        const mark = document.createElement('div');
        mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px';
        document.documentElement.appendChild(mark);
        requestAnimationFrame(() => requestAnimationFrame(() => mark.remove()));
      }, 1000),
    );
    waited.push((await timed(() => app.driver.takeScreenshot())).ms);
  }
  const range = (values) =>
    `${median(values).toFixed(0).padStart(5)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
  console.log(
    `${label.padEnd(36)} script floor ${median(floors).toFixed(1).padStart(5)} ms; app.screenshot ${range(shots)}, ` +
      `${(median(shots) / median(floors)).toFixed(0)}× the floor; takeScreenshot, a frame 1 s later: ${range(waited)}; ` +
      `pictures ${[...sizes].join(', ')}`,
  );
}

const app = await launchApp({ env: quietEnv });
try {
  await startupDone(app);
  app.mainHandle = await app.driver.getWindowHandle();
  const database = await openDatabase(app);
  const ids = await writeClassroom(database, {
    id: uuid(5),
    name: 'Banc',
    tree,
    pupils: ['Anna'],
    results: () => result({ valid: true, obtainingMonth: 'Mars' }),
  });
  await app.driver.navigate().refresh();
  await startupDone(app);
  await waitFor(async () => (await pupilPage(app)).drawer.length === 1, { what: 'the pupil list' });
  console.log(`screenshots, ${rounds} a series`);
  await series(app, 'classroom page');

  await app.evaluate(async () =>
    [...document.querySelectorAll('.q-drawer .q-item')].find((e) => e.textContent.includes('Anna')).click(),
  );
  await waitFor(async () => (await pupilPage(app)).lines.length > 0, { what: 'the tree' });
  for (const title of ['Domaine 1', 'Compétence principale 1.1', 'Domaine 2', 'Compétence principale 2.2'])
    await app.evaluate(async (title) => {
      [...document.querySelectorAll('.q-tree__node-header')]
        .find((h) => h.querySelector('.q-tree__node-header-content span')?.textContent.trim() === title)
        .click();
      await new Promise((r) => setTimeout(r, 200));
    }, title);
  await series(app, 'pupil page, tree lines just opened');
  await new Promise((r) => setTimeout(r, 8000));
  await series(app, 'pupil page, 8 s later');

  await selectPupil(app, ids.classroom, ids.pupils[0]);
  const pressed = await pressPrint(app);
  if (!pressed.ok) throw new Error(`print_notebook: ${pressed.value}`);
  await inPrintWindow(app, async () => {
    await bookletReady(app);
    await series(app, 'print window, booklet laid out');
  });
  await closePrintWindow(app);
} finally {
  await app.close();
}
