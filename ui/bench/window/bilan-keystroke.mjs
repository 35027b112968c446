// What the "Bilan" costs per keystroke on the pupil page, printed (not a test):
//   cd ui && KERBELLE_REFERENCE_EXE=<an earlier build> xvfb-run -a -s "-screen 0 1600x1200x24" \
//     node bench/window/bilan-keystroke.mjs [keystrokes]
// For a Bilan of about 2 KB and one of about 300 KB of the toolbar's markup: a character added to the
// editor's last line and its input event, until the page has handled it (the stored value, the editor's
// model value and Vue's update; a message-channel task later). This build, then the reference (when given,
// in a child process of this script), run in turn in the same run; the figures are per keystroke.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from '../../e2e/harness.mjs';
import {
  openDatabase,
  pupilPage,
  push,
  quietEnv,
  reloadFromEntry,
  startupDone,
  uuid,
  writeClassroom,
} from '../../e2e/pupil-screens.mjs';

const keystrokes = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 200);
const line =
  '<div style="text-align: center;"><b>Très</b> <i>bien</i> <u>vu</u> <strike>barré</strike></div>';
const sizes = { '2 KB': 2000, '300 KB': 300000 };
const tree = [{ title: 'Langage', skills: [{ title: 'Oral', skills: [{ title: 'Raconter' }] }] }];

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
  return { median: at(50), p10: at(10), p90: at(90) };
};

async function measure() {
  const app = await launchApp({ env: quietEnv });
  try {
    await startupDone(app);
    const database = await openDatabase(app);
    const names = Object.keys(sizes);
    const ids = await writeClassroom(database, { id: uuid(1), name: 'Banc', tree, pupils: names });
    for (const [index, size] of Object.values(sizes).entries())
      await database.execute('UPDATE student SET evaluation = $1 WHERE id = $2', [
        line.repeat(Math.ceil(size / line.length)),
        ids.pupils[index],
      ]);
    await reloadFromEntry(app);
    const out = {};
    for (const [index, name] of names.entries()) {
      await push(app, `/${ids.classroom}/${ids.pupils[index]}`);
      await waitFor(async () => (await pupilPage(app)).name === name, { what: name });
      // In batches: a script that runs too long is cut by the driver.
      const times = [];
      for (let done = 0; done < keystrokes; done += 20)
        times.push(
          ...(await app.evaluate(
            async (count) => {
              const content = document.querySelector('.q-editor__content');
              const channel = new MessageChannel();
              const nextTask = () =>
                new Promise((resolve) => {
                  channel.port1.onmessage = resolve;
                  channel.port2.postMessage(null);
                });
              const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
              let text = null;
              for (let node = walker.nextNode(); node; node = walker.nextNode())
                text = /** @type {Text} */ (node);
              const times = [];
              for (let i = 0; i < count; i++) {
                const start = performance.now();
                text.appendData('x');
                content.dispatchEvent(
                  new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'x' }),
                );
                await nextTask();
                times.push(performance.now() - start);
              }
              return times;
            },
            Math.min(20, keystrokes - done),
          )),
        );
      out[name] = stats(times);
    }
    return out;
  } finally {
    await app.close();
  }
}

if (process.argv.includes('--json')) {
  console.log(JSON.stringify(await measure()));
  process.exit(0);
}
const results = { 'this build': await measure() };
const reference = process.env.KERBELLE_REFERENCE_EXE;
if (reference) {
  const child = spawnSync(process.execPath, [fileURLToPath(import.meta.url), String(keystrokes), '--json'], {
    env: { ...process.env, KERBELLE_EXE: reference },
    encoding: 'utf8',
  });
  if (child.status !== 0) throw new Error(`the reference run failed: ${child.stderr}`);
  results.reference = JSON.parse(child.stdout.trim().split('\n').at(-1));
}
const ms = (value) => `${value.toFixed(2)} ms`;
for (const size of Object.keys(sizes)) {
  for (const [label, figures] of Object.entries(results)) {
    const { median, p10, p90 } = figures[size];
    console.log(
      `${size.padEnd(7)} ${label.padEnd(11)} median ${ms(median)} (p10 ${ms(p10)}, p90 ${ms(p90)})`,
    );
  }
  if (results.reference)
    console.log(
      `${size.padEnd(7)} ratio       ${(results['this build'][size].median / results.reference[size].median).toFixed(2)}`,
    );
}
