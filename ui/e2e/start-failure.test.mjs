// Starts that fail in the program itself before its window, as a start from the menu meets them: the
// teacher reads why in a French message box (a window of the process on the X server), the same sentence
// goes to standard error before the technical text, the program ends with 101 once the box is closed, and
// nothing is written in the configuration folder (where the data are by default).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { executable, identifier, ownFolders, waitFor } from './harness.mjs';
import { files } from './kept-folders.mjs';

let root;
before(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'kerbelle-start-failure-'));
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

/**
 * An account of its own: the teacher's data in the configuration folder, with the leftovers of a move cut
 * short that a start which goes ahead would remove.
 */
function account(name) {
  const { dirs, env } = ownFolders(path.join(root, name));
  const appConfig = path.join(dirs.config, identifier);
  fs.mkdirSync(path.join(appConfig, 'pictures'), { recursive: true });
  fs.writeFileSync(path.join(appConfig, 'config.json'), JSON.stringify({ dataPath: appConfig }, null, 2));
  fs.writeFileSync(path.join(appConfig, 'settings.json'), '{"schoolName":"École des Lilas"}');
  fs.writeFileSync(path.join(appConfig, 'data.sqlite'), 'SQLite format 3\0');
  fs.writeFileSync(path.join(appConfig, 'config.json.0123456789abcdef.tmp'), '{"dataPa');
  fs.writeFileSync(path.join(appConfig, 'data-move.json.fedcba9876543210.tmp'), '{');
  return { dirs, env };
}

/** The program started as from the menu (no argument); `ended` holds how it ended once it has. */
function start(env) {
  const child = spawn(executable, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const started = { child, stderr: '', ended: null };
  child.stderr.on('data', (d) => (started.stderr += d));
  child.stdout.resume();
  child.on('exit', (code, signal) => (started.ended = { code, signal }));
  return started;
}

const run = (program, args, env) => spawnSync(program, args, { env, encoding: 'utf8' }).stdout ?? '';

/** The mapped top-level windows of process `pid`, with their titles, as the X server lists them. */
function windowsOf(env, pid) {
  const found = [];
  for (const line of run('xwininfo', ['-root', '-children'], env).split('\n')) {
    const m = /^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\))/i.exec(line);
    if (!m) continue;
    const [, id, title = ''] = m;
    if (!run('xprop', ['-id', id, '_NET_WM_PID'], env).trim().endsWith(`= ${pid}`)) continue;
    if (!/Map State: IsViewable/.test(run('xwininfo', ['-id', id], env))) continue;
    found.push({ id, title });
  }
  return found;
}

const FAULTS = [
  {
    name: 'a file where the log folder goes',
    fault: (dirs) => {
      fs.mkdirSync(path.join(dirs.data, identifier));
      fs.writeFileSync(path.join(dirs.data, identifier, 'logs'), 'x');
    },
    says: (dirs) =>
      `Kerbelle n'a pas pu démarrer : le dossier du journal « ${path.join(dirs.data, identifier, 'logs')} » ` +
      "n'a pas pu être créé : un fichier porte déjà ce nom.",
  },
  {
    name: "a file where the program's data folder goes",
    fault: (dirs) => fs.writeFileSync(path.join(dirs.data, identifier), 'x'),
    says: (dirs) =>
      `Kerbelle n'a pas pu démarrer : le dossier du journal « ${path.join(dirs.data, identifier, 'logs')} » ` +
      `n'a pas pu être créé : « ${path.join(dirs.data, identifier)} » est un fichier, et non un dossier.`,
  },
];

describe('a start that cannot make its log folder', () => {
  const started = [];
  after(() => {
    for (const s of started) if (!s.ended) s.child.kill('SIGKILL');
  });

  for (const { name, fault, says } of FAULTS) {
    test(`${name}: a French box, the sentence on standard error, 101 once closed, nothing written`, async () => {
      const { dirs, env } = account(name.replaceAll(/[^a-z]+/gi, '-'));
      fault(dirs);
      const before = { config: files(dirs.config), data: files(dirs.data) };
      const app = start(env);
      started.push(app);

      const [box] = await waitFor(
        () => {
          if (app.ended) throw new Error(`the program ended without a box: ${JSON.stringify(app.ended)}`);
          const found = windowsOf(env, app.child.pid);
          return found.length > 0 && found;
        },
        { timeout: 30000, what: 'the message box' },
      );
      assert.equal(box.title, 'Kerbelle');
      assert.deepEqual(
        windowsOf(env, app.child.pid).map((w) => w.id),
        [box.id],
        'one window: the box',
      );
      // Told before the box waits for the teacher (the pipe may be read after the box is seen), after what
      // GTK itself may say once the display is open (an accessibility bus it cannot reach).
      const told = await waitFor(
        () => {
          const lines = app.stderr.split('\n');
          const at = lines.indexOf(says(dirs));
          return at >= 0 && at + 1 < lines.length && lines.slice(at);
        },
        { what: 'the sentence on standard error' },
      );
      assert.match(told[1], /^Détail technique : filesystem error: /);
      assert.equal(app.ended, null, 'the program waits for the box to be closed');

      // The session's end closes the box as the teacher's click would.
      app.child.kill('SIGTERM');
      await waitFor(() => app.ended, { what: 'the program to end once the box is closed' });
      assert.deepEqual(app.ended, { code: 101, signal: null });
      assert.deepEqual(files(dirs.config), before.config);
      assert.deepEqual(files(dirs.data), before.data);
    });
  }

  // The display is opened before the log is made and the move's leftovers are settled.
  test('without a display: standard error alone, 101 at once, nothing written, no log', async () => {
    const { dirs, env } = account('no-display');
    const before = { config: files(dirs.config), data: files(dirs.data) };
    const app = start({ ...env, DISPLAY: '', WAYLAND_DISPLAY: '' });
    started.push(app);
    await waitFor(() => app.ended, { timeout: 30000, what: 'the program to end' });
    assert.deepEqual(app.ended, { code: 101, signal: null });
    const lines = app.stderr.split('\n');
    assert.equal(lines[0], "Kerbelle n'a pas pu démarrer : sa fenêtre n'a pas pu être ouverte.");
    assert.match(lines[1], /^Détail technique : .*no display/);
    assert.deepEqual(files(dirs.config), before.config);
    assert.deepEqual(files(dirs.data), before.data);
  });

  // A first start from a text console, or over ssh: no XDG variable, no runtime folder, an empty home.
  test('without a display, in a fresh home and no XDG folders: the home left empty', async () => {
    const home = path.join(root, 'fresh-home');
    fs.mkdirSync(home);
    const env = Object.fromEntries(
      Object.entries(process.env).filter(([name]) => !/^(XDG_|DISPLAY$|WAYLAND_DISPLAY$)/.test(name)),
    );
    // The claim's socket goes to the login's runtime folder where there is one: left as found.
    const runtimeFolder = `/run/user/${process.getuid()}/${identifier}`;
    const hadRuntimeFolder = fs.existsSync(runtimeFolder);
    const app = start({ ...env, HOME: home });
    started.push(app);
    await waitFor(() => app.ended, { timeout: 30000, what: 'the program to end' });
    if (!hadRuntimeFolder && fs.existsSync(runtimeFolder)) fs.rmdirSync(runtimeFolder);
    assert.deepEqual(app.ended, { code: 101, signal: null });
    assert.deepEqual(app.stderr.split('\n').slice(0, 2), [
      "Kerbelle n'a pas pu démarrer : sa fenêtre n'a pas pu être ouverte.",
      'Détail technique : GTK could not be initialised: no display could be opened (is DISPLAY set?)',
    ]);
    assert.deepEqual(fs.readdirSync(home), []);
  });
});
