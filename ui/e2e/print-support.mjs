// Helpers of the booklet tests: pupils written into the program's own database through its SQL bridge,
// the current pupil set in the school store, the print button's call, and a look into the print window.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import { identifier, launchApp, waitFor } from './harness.mjs';
import { readPng } from './png.mjs';
import { startupDone } from './screens.mjs';

// The first start makes the configuration folder the data folder.
export const dataFolder = (app) => path.join(app.env.XDG_CONFIG_HOME, identifier);

/** Started and past its start-up sequence. */
export async function startApp(env = {}) {
  const app = await launchApp({ env: { MESA_SHADER_CACHE_DISABLE: 'true', ...env } });
  try {
    await startupDone(app);
    app.mainHandle = await app.driver.getWindowHandle();
    return app;
  } catch (e) {
    await app.close();
    throw e;
  }
}

async function sql(app, query, values = []) {
  const db = `sqlite:${path.join(dataFolder(app), 'data.sqlite')}`;
  const loaded = await app.invoke('plugin:sql|load', { db });
  if (!loaded.ok) throw new Error(loaded.value);
  const done = await app.invoke('plugin:sql|execute', { db, query, values });
  if (!done.ok) throw new Error(`${query}: ${done.value}`);
}

/**
 * Writes a classroom and one pupil with its tree: `domains` is a list of
 * { title, color, icon, mains: [{ title, skills: [{ title, valid, obtainingMonth, comment, picture }] }] }.
 * @param {import('./harness.mjs').App} app
 * @param {{ classroom: { id?: string, name: string, startYear: number }, name: string, evaluation?: string,
 *   domains?: { title: string, color?: string, icon?: string, mains: { title: string, skills: object[] }[] }[] }} pupil
 */
export async function addPupil(app, { classroom, name, evaluation = '', domains = [] }) {
  if (!classroom.id) {
    classroom.id = randomUUID();
    await sql(app, 'INSERT INTO classroom (id, name, startYear, archived) VALUES ($1, $2, $3, 0)', [
      classroom.id,
      classroom.name,
      classroom.startYear,
    ]);
  }
  const pupil = randomUUID();
  await sql(app, 'INSERT INTO student (id, classroom, name, evaluation) VALUES ($1, $2, $3, $4)', [
    pupil,
    classroom.id,
    name,
    evaluation,
  ]);
  const rows = [];
  for (const domain of domains) {
    const d = randomUUID();
    rows.push([
      d,
      null,
      domain.title,
      0,
      JSON.stringify({ color: domain.color ?? '', icon: domain.icon ?? '' }),
    ]);
    for (const main of domain.mains) {
      const m = randomUUID();
      rows.push([m, d, main.title, 1, null]);
      for (const skill of main.skills) {
        const result = { comment: '', obtainingMonth: '', valid: false, picture: '', ...skill };
        delete result.title;
        rows.push([randomUUID(), m, skill.title, 2, JSON.stringify(result)]);
      }
    }
  }
  // One statement per hundred rows keeps the bridge's calls few.
  for (let start = 0; start < rows.length; start += 100) {
    const chunk = rows.slice(start, start + 100);
    const values = [];
    const tuples = chunk.map((row, i) => {
      const base = i * 7;
      values.push(row[0], pupil, row[1], row[2], row[3], row[4], start + i);
      return `($${base + 1}, $${base + 2}, $${base + 3}, $${base + 4}, $${base + 5}, $${base + 6}, $${base + 7})`;
    });
    await sql(
      app,
      `INSERT INTO student_skill (id, student, parent, title, depth, data, position) VALUES ${tuples.join(', ')}`,
      values,
    );
  }
  return pupil;
}

/** What the pupil page does when it shows a pupil: that pupil and classroom become current. */
export function selectPupil(app, classroomId, pupilId) {
  return app.evaluate(
    async (classroomId, pupilId) => {
      const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
      const school = pinia._s.get('school');
      school.setCurrentClassroom(classroomId);
      school.setCurrentStudent(pupilId);
    },
    classroomId,
    pupilId,
  );
}

/**
 * The "Imprimer" button's call: `print_notebook` with no arguments, its failure left unhandled as the
 * pupil page leaves it. Resolves with the reply ({ ok, value }).
 */
export function pressPrint(app) {
  return app.evaluate(async () => {
    const reply = JSON.parse(await window.webkit.messageHandlers.kerbelle.postMessage('jprint_notebook\0{}'));
    if (!reply.ok) void Promise.reject(reply.value);
    return reply;
  });
}

export { clearNotifications, notifications } from './pupil-screens.mjs';

export async function windowLabels(app) {
  const reply = await app.invoke('plugin:window|get_all_windows', {});
  return reply.value;
}

/** Runs `fn` with the session pointed at the print window, then back at the main window. */
export async function inPrintWindow(app, fn) {
  const handle = await waitFor(
    async () => (await app.driver.getAllWindowHandles()).find((h) => h !== app.mainHandle),
    { timeout: 15000, what: 'the print window to be driven' },
  );
  await app.driver.switchTo().window(handle);
  try {
    return await fn();
  } finally {
    await app.driver.switchTo().window(app.mainHandle);
  }
}

export async function bookletReady(app) {
  try {
    return await waitFor(
      () => app.evaluate(async () => document.documentElement.dataset.booklet === 'ready'),
      {
        timeout: 20000,
        what: 'the booklet to be laid out',
      },
    );
  } catch (e) {
    const shown = await app
      .evaluate(async () => `${location.href}: ${document.body.innerText}`)
      .catch(String);
    throw new Error(`${e instanceof Error ? e.message : e}; the print window shows ${shown}`);
  }
}

/** Closes the print window as the teacher would, and waits until the program has forgotten it. */
export async function closePrintWindow(app) {
  await inPrintWindow(app, () => app.driver.close());
  await waitFor(async () => !(await windowLabels(app)).includes('print-window'), {
    what: 'the print window to close',
  });
}

/** The last print's job name and offered file, as the program logs them when it names them. */
export async function printNames(app) {
  const lines = (await app.readLog()).split('\n');
  const last = (said) => lines.findLast((line) => line.includes(said))?.split(said)[1];
  return { job: last('printing: the job is named '), offered: last('printing: a file is offered as ') };
}

/**
 * The window that the window manager holds active (its _NET_ACTIVE_WINDOW): its title, and where its inside
 * begins on the screen; null when none is.
 */
export function activeWindow(app) {
  const run = (program, ...args) => spawnSync(program, args, { env: app.env, encoding: 'utf8' }).stdout ?? '';
  const id = /window id # (0x[0-9a-f]+)/i.exec(run('xprop', '-root', '_NET_ACTIVE_WINDOW'))?.[1];
  if (!id) return null;
  const title = /^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m.exec(run('xprop', '-id', id, '_NET_WM_NAME'))?.[1];
  const info = run('xwininfo', '-id', id);
  const at = (axis) => Number(new RegExp(`Absolute upper-left ${axis}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { title: title ?? null, x: at('X'), y: at('Y') };
}

/** The whole screen as it shows (ImageMagick's import of the root window), in RGBA. */
export function screenPicture(app) {
  const shot = spawnSync('import', ['-window', 'root', 'PNG24:-'], {
    env: app.env,
    maxBuffer: 256 * 1024 * 1024,
  });
  if (shot.status !== 0) throw new Error(`no picture of the screen: ${shot.stderr}`);
  return readPng(shot.stdout);
}

/** Waits until `file` holds a complete PDF, and gives pdfinfo's and pdftotext's reading of it. */
export async function readPdf(file) {
  await waitFor(
    () => fs.existsSync(file) && spawnSync('pdfinfo', [file], { encoding: 'utf8' }).status === 0,
    { timeout: 60000, interval: 200, what: `a complete PDF at ${file}` },
  );
  const info = spawnSync('pdfinfo', [file], { encoding: 'utf8' }).stdout;
  const text = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).stdout;
  return { info, text };
}

/** One page of the PDF rendered in grey at `dpi`: its size and whether each pixel is ink. */
export function inkPage(file, page, dpi = 30) {
  const rendered = spawnSync('pdftoppm', [
    '-f',
    String(page),
    '-l',
    String(page),
    '-r',
    String(dpi),
    '-gray',
    file,
  ]);
  const pgm = rendered.stdout;
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 32).toString('latin1'));
  if (!header) throw new Error(`pdftoppm gave no picture of page ${page}: ${rendered.stderr}`);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = pgm.subarray(header[0].length);
  return { width, height, dark: (x, y) => pixels[y * width + x] < 200 };
}

/**
 * The rows, as fractions of the page's height, of the first and last dark pixels of one page of the PDF,
 * rendered in grey at a low resolution.
 */
export function inkRows(file, page) {
  const { width, height, dark } = inkPage(file, page);
  const rows = [];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (dark(x, y)) {
        rows.push(y);
        break;
      }
    }
  }
  return { first: rows[0] / height, last: rows.at(-1) / height };
}

/** Runs of consecutive indexes whose count passes `min`, as [first, last] pairs. */
function bands(counts, min) {
  const found = [];
  counts.forEach((count, i) => {
    if (count < min) return;
    if (found.length && found.at(-1)[1] === i - 1) found.at(-1)[1] = i;
    else found.push([i, i]);
  });
  return found;
}

/**
 * The frames of a cover page, from its ink: the frames' sides are the columns dark over most of the page's
 * height, their tops and bottoms the rows dark over most of its width (left to right, top to bottom, as
 * [first, last] pixel). Gives the rows each side's line runs through unbroken, and every other dark pixel that lies
 * outside the innermost box those lines enclose (the frames' rounded corners excepted).
 */
export function coverFrames(file, page = 1, dpi = 100) {
  const { width, height, dark } = inkPage(file, page, dpi);
  const columns = new Array(width).fill(0);
  const rows = new Array(height).fill(0);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (dark(x, y)) {
        columns[x]++;
        rows[y]++;
      }
    }
  }
  const sides = bands(columns, 0.6 * height);
  const edges = bands(rows, 0.6 * width);
  // How far each side's line runs unbroken, top to bottom: where other lines cross it is not its own ink.
  const reach = sides.map(([from, to]) => {
    let best = [0, -1];
    let start = -1;
    for (let y = 0; y <= height; y++) {
      let ink = false;
      for (let x = from; x <= to && y < height; x++) ink ||= dark(x, y);
      if (ink && start < 0) start = y;
      if (!ink && start >= 0) {
        if (y - 1 - start > best[1] - best[0]) best = [start, y - 1];
        start = -1;
      }
    }
    return best;
  });
  const onLine = (x, y) =>
    sides.some(([a, b]) => x >= a && x <= b) || edges.some(([a, b]) => y >= a && y <= b);
  const strays = [];
  const k = sides.length / 2;
  if (!Number.isInteger(k) || k < 1 || edges.length < 2)
    return { width, height, sides, edges, reach, strays };
  // The innermost box, within the middle sides, and the outermost one, around the first and last lines.
  // Its top and bottom are the lines nearest to where its sides' straight part ends.
  const [sideTop, sideBottom] = reach[k - 1];
  const inner = {
    left: sides[k - 1][1],
    right: sides[k][0],
    top: Math.max(-1, ...edges.filter(([, last]) => last <= sideTop).map(([, last]) => last)),
    bottom: Math.min(height, ...edges.filter(([first]) => first >= sideBottom).map(([first]) => first)),
  };
  const outer = { left: sides[0][0], right: sides.at(-1)[1], top: edges[0][0], bottom: edges.at(-1)[1] };
  const within = (box, x, y) => x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!dark(x, y) || onLine(x, y) || within(inner, x, y)) continue;
      // The rounded corners of the frames lie in the corners between the lines.
      const corner = (x < inner.left || x > inner.right) && (y < inner.top || y > inner.bottom);
      if (corner && within(outer, x, y)) continue;
      strays.push([x, y]);
    }
  }
  return { width, height, sides, edges, reach, strays };
}

/** The text of one page of the PDF, laid out as printed, without its blank lines. */
export function pdfPageLines(file, page) {
  const text = spawnSync('pdftotext', ['-f', String(page), '-l', String(page), '-layout', file, '-'], {
    encoding: 'utf8',
  }).stdout;
  return text.split(/[\n\f]/).filter((line) => line.trim() !== '');
}

/**
 * The booklet's pages as the print window shows them: the blocks on each (their kind, their text, their
 * height and whether it goes on from the page before), the room of its body, all in the page's own pixels.
 */
export function shownPages(app) {
  return app.evaluate(async () =>
    [...document.querySelectorAll('.sheet.page')].map((page) => {
      const box = page.querySelector('.page-box');
      const scale = box.getBoundingClientRect().width / box.offsetWidth;
      const height = (element) => element.getBoundingClientRect().height / scale;
      return {
        number: page.dataset.page,
        room: height(page.querySelector('.page-body')),
        // A block cut over pages shows one part on each: its height there is its window's.
        blocks: [...page.querySelectorAll('[data-block]')].map((block) => ({
          kind: [...block.classList]
            .find((name) => name.startsWith('flow-block-'))
            .slice('flow-block-'.length),
          text: block.innerText.trim(),
          height: height(block.parentElement),
          continued: Number.parseFloat(block.style.marginTop || '0') < 0,
        })),
      };
    }),
  );
}
