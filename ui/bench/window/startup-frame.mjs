// Start-up to the first painted frame, printed (not a test): the program next to a bare WebKitGTK window of
// the same size loading a static page through a custom scheme and painting the way the program paints on
// this display (the backend's own decision), alternated in one run on one 1600×1200 screen with a window
// manager, both maximized. "First frame" is the first moment a point inside the header bar shows the
// header's colour on the screen; with it, the CPU time all their processes had used by then (the steadier
// figure on a busy machine); memory is the PSS of the program and every process it started, taken one
// second after that frame. A third row, "styled", is the same bare window loading the program's built entry
// page without its script (the style sheet, the fonts it preloads, a header bar of the same classes): what
// the page's looks cost before any of its code runs, so that the rest of the program's figures is its script
// and host. With KERBELLE_REFERENCE_EXE naming another build of the program, that build's first and later
// starts too, in turn with this build's in every pair, and the ratios of this build's medians to its.
// Last, the first start to the classroom-creation dialog's backdrop over the header bar: the mounted
// application's first screen, which the entry page's own header bar comes before.
//   cd ui && node bench/window/startup-frame.mjs [pairs]
// Needs a build configured with -DKERBELLE_BUILD_BENCH=ON (the reference window and the frame watcher).
import fs from 'node:fs';
import path from 'node:path';
import { executable } from '../../e2e/harness.mjs';
import { startBridge } from './bridge.mjs';
import { stats } from './figures.mjs';
import {
  HEADER_UNDER_DIALOG,
  build,
  frameDisplay,
  freshFolders,
  watchFirstFrame as watch,
} from './frame-watch.mjs';

const bare = path.join(build, 'native/bench/startup/kerbelle_bare_window');
const dist = path.join(build, 'dist');
const bridge = process.env.KERBELLE_BRIDGE ?? path.join(build, 'native/shell/headless/kerbelle-bridge');
const pairs = Number(process.argv[2] ?? 7);
const reference = process.env.KERBELLE_REFERENCE_EXE;

for (const file of [
  bare,
  executable,
  bridge,
  path.join(dist, 'index.html'),
  ...(reference ? [reference] : []),
]) {
  if (!fs.existsSync(file)) throw new Error(`missing ${file}: build with -DKERBELLE_BUILD_BENCH=ON`);
}

const folders = () => freshFolders('kerbelle-startup-');

// A later start's data: a classroom of 28 pupils, each with a copy of a 150-skill tree, made through the
// real bridge in the folders of a program that has started once.
async function fillClassroom(env) {
  const host = startBridge(env, bridge);
  const call = async (cmd, args) => {
    const m = await host.call(cmd, args);
    if (!m.ok) throw new Error(JSON.stringify(m.value));
    return m.value;
  };
  const config = JSON.parse(
    fs.readFileSync(path.join(env.XDG_CONFIG_HOME, 'fr.kerbelle-app/config.json'), 'utf8'),
  );
  const db = `sqlite:${path.join(config.dataPath, 'data.sqlite')}`;
  await call('plugin:sql|load', { db });
  const sql = (query, values = []) => call('plugin:sql|execute', { db, query, values });
  const classroom = 'c0000000-0000-4000-8000-000000000000';
  await sql('INSERT INTO classroom VALUES ($1, $2, $3, 0)', [classroom, 'Petite Section', 2026]);
  const tree = [];
  for (let d = 0; d < 5; d++) {
    const domain = `d${d}`.padEnd(36, '0');
    tree.push([
      domain,
      null,
      `Domaine ${d + 1}`,
      0,
      JSON.stringify({ icon: 'fa-solid fa-book', color: '#1976d2' }),
    ]);
    for (let m = 0; m < 5; m++) {
      const main = `m${d}${m}`.padEnd(36, '0');
      tree.push([main, domain, `Compétence ${d + 1}.${m + 1}`, 1, null]);
      for (let s = 0; s < 5; s++) {
        tree.push([
          `s${d}${m}${s}`.padEnd(36, '0'),
          main,
          `Savoir-faire ${d + 1}.${m + 1}.${s + 1}`,
          2,
          null,
        ]);
      }
    }
  }
  for (const [id, parent, title, depth, options] of tree) {
    await sql('INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)', [
      id,
      classroom,
      parent,
      title,
      depth,
      options,
    ]);
  }
  for (let p = 0; p < 28; p++) {
    const student = `p${String(p).padStart(2, '0')}`.padEnd(36, '0');
    await sql('INSERT INTO student VALUES ($1, $2, $3, $4)', [student, classroom, `Élève ${p + 1}`, '']);
    let position = 0;
    for (const [id, parent, title, depth, options] of tree) {
      const data =
        depth === 2
          ? JSON.stringify({ skillId: id, comment: '', obtainingMonth: '', valid: false, picture: '' })
          : options;
      await sql('INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, $7)', [
        id,
        student,
        parent,
        title,
        depth,
        data,
        position++,
      ]);
    }
  }
  await host.end();
}

const { display, close } = await frameDisplay();
try {
  // The first start makes the data folder and its database; on a busy machine that takes a while after the
  // first frame.
  const laterFolders = async (exe) => {
    const later = folders();
    watch(display, later.env, [exe], 15000);
    await fillClassroom(later.env);
    return later;
  };
  const later = await laterFolders(executable);
  const referenceLater = reference ? await laterFolders(reference) : null;

  const runs = {
    first: [],
    later: [],
    ...(reference ? { 'ref first': [], 'ref later': [] } : {}),
    styled: [],
    bare: [],
  };
  const dialogs = { 'this build': [], ...(reference ? { reference: [] } : {}) };
  const first = (exe, color) => {
    const fresh = folders();
    try {
      return color ? watch(display, fresh.env, [exe], 300, color) : watch(display, fresh.env, [exe]);
    } finally {
      fs.rmSync(fresh.root, { recursive: true, force: true });
    }
  };
  // A dialog missed (a backdrop caught mid-fade) counts for nothing rather than ending the run.
  const dialog = (exe) => {
    try {
      return first(exe, HEADER_UNDER_DIALOG).firstFrameMs;
    } catch {
      return null;
    }
  };
  for (let i = 0; i < pairs; i++) {
    // The two builds swap places from one pair to the next.
    const order = reference && i % 2 ? ['ref ', ''] : ['', ...(reference ? ['ref '] : [])];
    for (const prefix of order) runs[`${prefix}first`].push(first(prefix ? reference : executable));
    runs.bare.push(watch(display, folders().env, [bare]));
    for (const prefix of order) {
      runs[`${prefix}later`].push(
        watch(display, (prefix ? referenceLater : later).env, [prefix ? reference : executable]),
      );
    }
    runs.bare.push(watch(display, folders().env, [bare]));
    runs.styled.push(watch(display, folders().env, [bare, '--styled', dist]));
    for (const prefix of order) {
      dialogs[prefix ? 'reference' : 'this build'].push(dialog(prefix ? reference : executable));
    }
  }
  const frame = (name) => stats(runs[name].map((r) => r.firstFrameMs));
  const cpu = (name) => stats(runs[name].map((r) => r.cpuMs));
  const pss = (name) => stats(runs[name].map((r) => r.pssKiB / 1024));
  const ref = frame('bare');
  const refPss = pss('bare');
  const refCpu = cpu('bare');
  console.log(`${pairs} alternating pairs, 1600x1200 screen, openbox, both windows maximized`);
  for (const name of Object.keys(runs)) {
    const f = frame(name);
    const m = pss(name);
    const c = cpu(name);
    console.log(
      `${name.padEnd(9)} first frame median ${String(f.median).padStart(5)} ms (${f.min}–${f.max})` +
        `  ratio ${(f.median / ref.median).toFixed(2)}   PSS median ${m.median.toFixed(0)} MiB` +
        ` (${m.min.toFixed(0)}–${m.max.toFixed(0)})  ratio ${(m.median / refPss.median).toFixed(2)}` +
        `   CPU to first frame median ${c.median} ms (${c.min}–${c.max})  ratio ${(c.median / refCpu.median).toFixed(2)}`,
    );
  }
  // Where it goes: the same medians per process (the program or the bare window itself, the engine's web
  // and network processes).
  for (const name of Object.keys(runs)) {
    const parts = [...new Set(runs[name].flatMap((r) => Object.keys(r.parts ?? {})))].sort();
    const text = parts.map((part) => {
      const of = (key) => stats(runs[name].map((r) => r.parts[part]?.[key] ?? 0)).median;
      return `${part} CPU ${of('cpuMs')} ms, PSS ${(of('pssKiB') / 1024).toFixed(0)} MiB`;
    });
    console.log(`${name.padEnd(9)} by process (medians): ${text.join('; ')}`);
  }
  if (reference) {
    // This build over the reference, from the medians and pair by pair (the median and spread of the
    // ratios of the runs made next to each other).
    for (const start of ['first', 'later']) {
      for (const [what, of] of /** @type {const} */ ([
        ['first frame', (r) => r.firstFrameMs],
        ['CPU to first frame', (r) => r.cpuMs],
        ['PSS', (r) => r.pssKiB],
      ])) {
        const mine = runs[start].map(of);
        const theirs = runs[`ref ${start}`].map(of);
        const byPair = stats(mine.map((v, i) => v / theirs[i]));
        console.log(
          `${start.padEnd(5)} ${what.padEnd(18)} this build / reference: medians ${(stats(mine).median / stats(theirs).median).toFixed(3)}` +
            `, by pair median ${byPair.median.toFixed(3)} (${byPair.min.toFixed(3)}–${byPair.max.toFixed(3)})`,
        );
      }
    }
    fs.rmSync(referenceLater.root, { recursive: true, force: true });
  }
  for (const [name, values] of Object.entries(dialogs)) {
    const d = stats(values);
    const missed = values.filter((v) => v === null).length;
    console.log(
      `first start to the dialog, ${name}: ${d ? `median ${d.median} ms (${d.min}–${d.max})` : 'no figure'}` +
        (missed ? `, ${missed} missed` : ''),
    );
  }
  if (reference) {
    const [mine, theirs] = [dialogs['this build'], dialogs.reference];
    const byPair = stats(mine.flatMap((v, i) => (v !== null && theirs[i] !== null ? [v / theirs[i]] : [])));
    console.log(
      `first start to the dialog, this build / reference: by pair median ${byPair.median.toFixed(3)}` +
        ` (${byPair.min.toFixed(3)}–${byPair.max.toFixed(3)})`,
    );
  }
  fs.rmSync(later.root, { recursive: true, force: true });
} finally {
  await close();
}
