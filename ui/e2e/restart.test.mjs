// The process plugin's restart: a new process of the same program, with the
// same arguments, takes over, and the old one ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { executable, launchApp, processGone, programPids, waitFor } from './harness.mjs';

const commandLine = (pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');

let app;
before(async () => {
  app = await launchApp();
});
after(() => app?.close());

test('restart brings up a new process that shows the entry page and answers the page', async () => {
  const old = app.pid;
  const oldCommandLine = commandLine(old);
  // The old process ends without answering: the call's session goes with it.
  await app.invoke('plugin:process|restart', {}).catch(() => {});
  await waitFor(() => processGone(old), { what: 'the old process to end' });
  const [fresh] = await waitFor(
    () => {
      const pids = programPids(executable, app.dirs.home).filter((p) => p !== old);
      return pids.length ? pids : null;
    },
    { what: 'the new process' },
  );
  assert.equal(commandLine(fresh), oldCommandLine);

  const other = await app.attach(fresh);
  try {
    assert.equal(await other.driver.getCurrentUrl(), 'kerbelle://localhost/');
    assert.deepEqual(await other.invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
    assert.deepEqual(await other.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  } finally {
    await other.close();
  }
});
