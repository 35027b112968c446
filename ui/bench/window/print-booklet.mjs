// The booklet's speed, printed (not a test).
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/print-booklet.mjs [runs]
// A pupil with 150 skills, 40 of them with a picture: from the "Imprimer" call in the main window to the
// booklet laid out in the print window, and the time to write its PDF through the test-only setting, each
// next to the cold start of an empty print window (no pupil selected: the page mounts and waits), the two
// taking turns in the same run. The print page marks its mount ("print-page-mounted") and its laid-out booklet
// ("booklet-ready") with performance marks; both windows' clocks are the system's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { identifier, waitFor, writePng } from '../../e2e/harness.mjs';
import {
  addPupil,
  closePrintWindow,
  inPrintWindow,
  selectPupil,
  startApp,
} from '../../e2e/print-support.mjs';

const runs = Number(process.argv[2] ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-print-bench-'));
const config = path.join(root, 'config');
const data = path.join(config, identifier);
fs.mkdirSync(path.join(data, 'pictures'), { recursive: true });
for (let i = 0; i < 40; i++) writePng(path.join(data, 'pictures', `p${i}.png`), 827, 620);
const pdf = path.join(root, 'booklet.pdf');
const app = await startApp({ XDG_CONFIG_HOME: config, KERBELLE_TEST_PRINT_PDF: pdf });

/** Milliseconds from the call in the main window to the print page's performance mark `mark`. */
async function openUntil(mark) {
  const calledAt = await app.evaluate(async () => {
    const at = Date.now();
    await window.webkit.messageHandlers.kerbelle.postMessage('jprint_notebook\0{}');
    return at;
  });
  const markedAt = await inPrintWindow(app, () =>
    waitFor(
      () =>
        app.evaluate(async (mark) => {
          const entry = performance.getEntriesByName(mark)[0];
          return entry ? performance.timeOrigin + entry.startTime : null;
        }, mark),
      { timeout: 30000, interval: 20, what: mark },
    ),
  );
  return markedAt - calledAt;
}

try {
  const classroom = { name: 'Grande Section B', startYear: 2025 };
  let n = 0;
  const pupil = await addPupil(app, {
    classroom,
    name: 'Camille Bernard',
    evaluation: '<p>Une année riche en progrès.</p>',
    domains: Array.from({ length: 5 }, (_, d) => ({
      title: `Domaine ${d + 1}`,
      color: '#A8D0E6',
      icon: 'fa-solid fa-book',
      mains: Array.from({ length: 5 }, (_, m) => ({
        title: `Compétence principale ${d + 1}.${m + 1}`,
        skills: Array.from({ length: 6 }, (_, s) => {
          const i = n++;
          return {
            title: `Compétence ${d + 1}.${m + 1}.${s + 1}`,
            valid: i % 3 !== 0,
            obtainingMonth: ['Octobre', 'Janvier', 'Mars', ''][i % 4],
            comment: i % 5 === 0 ? 'Réussi avec aide, puis seul.' : '',
            picture: i < 40 ? `pictures/p${i}.png` : '',
          };
        }),
      })),
    })),
  });

  // The empty window and the booklet take turns: the pupil is let go before each empty run and chosen again
  // before each booklet.
  const empty = [];
  const booklet = [];
  const mounted = [];
  const exchange = [];
  for (let i = 0; i < runs; i++) {
    await selectPupil(app, classroom.id, undefined);
    empty.push(await openUntil('print-page-mounted'));
    await closePrintWindow(app);
    await selectPupil(app, classroom.id, pupil);
    booklet.push(await openUntil('booklet-ready'));
    const split = await inPrintWindow(app, () =>
      app.evaluate(async () => {
        const at = (name) => performance.getEntriesByName(name)[0].startTime;
        return {
          exchange: at('print-data-received') - at('print-page-mounted'),
          layout: at('booklet-ready') - at('print-data-received'),
        };
      }),
    );
    exchange.push(split.exchange);
    mounted.push(split.layout);
    if (i < runs - 1) await closePrintWindow(app);
  }

  // The PDF: from the page's own "Imprimer" until pdfinfo reads a complete file (polled every 20 ms).
  const writes = [];
  for (let i = 0; i < Math.min(runs, 3); i++) {
    fs.rmSync(pdf, { force: true });
    const clickedAt = await inPrintWindow(app, () =>
      app.evaluate(async () => {
        const at = Date.now();
        [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('Imprimer')).click();
        return at;
      }),
    );
    await waitFor(() => fs.existsSync(pdf) && spawnSync('pdfinfo', [pdf]).status === 0, {
      timeout: 120000,
      interval: 20,
      what: 'the PDF',
    });
    writes.push(Date.now() - clickedAt);
  }
  const pages = /Pages:\s+(\d+)/.exec(spawnSync('pdfinfo', [pdf], { encoding: 'utf8' }).stdout)?.[1];

  const ref = median(empty);
  const line = (what, values) =>
    console.log(
      `${what.padEnd(58)} median ${String(Math.round(median(values))).padStart(6)} ms  ` +
        `(${values.map(Math.round).join(', ')})  ratio to the empty window ${(median(values) / ref).toFixed(2)}`,
    );
  console.log(
    `print booklet benchmark: 150 skills, 40 pictures (827×620 PNG), ${runs} runs, ${pages} PDF pages`,
  );
  line('empty print window: call → page mounted', empty);
  line('booklet: call → laid out in the print window', booklet);
  line('  of which page mounted → data received (exchange)', exchange);
  line('  of which data received → laid out (render, layout)', mounted);
  line('PDF: "Imprimer" → complete file', writes);
} finally {
  await app.close();
  fs.rmSync(root, { recursive: true, force: true });
}
