// axe-core on every main screen of the real window: no critical and no serious finding, but for the
// contrast of colours the product names itself (listed in axe.mjs, reported as known).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { audit } from './axe.mjs';
import { bookletReady, closePrintWindow, inPrintWindow, pressPrint } from './print-support.mjs';
import { reloadFromEntry } from './pupil-screens.mjs';
import { mainScreens, openPupilCard, startWithFixture } from './screen-fixture.mjs';

let app;
let ids;

before(async () => {
  ({ app, ids } = await startWithFixture());
});
after(() => app?.close());

// One sub-test per screen, each from a freshly loaded page: a dialog left open by one does not count for the next.
test('no critical or serious finding on the main screens', async (t) => {
  for (const screen of mainScreens(app, ids))
    await t.test(screen.name, async () => {
      await reloadFromEntry(app);
      const check = async (state) => {
        const { faults, known } = await audit(app);
        if (known.length > 0)
          t.diagnostic(`${screen.name}${state ? `, ${state}` : ''}, known: ${known.join('; ')}`);
        assert.deepEqual(faults, [], state);
      };
      await screen.show(check);
      await check();
    });
});

test('no critical or serious finding: print window', async () => {
  await reloadFromEntry(app);
  await openPupilCard(app, ids, null);
  const reply = await pressPrint(app);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  try {
    const { faults } = await inPrintWindow(app, async () => {
      await bookletReady(app);
      return audit(app);
    });
    assert.deepEqual(faults, []);
  } finally {
    await closePrintWindow(app);
  }
});
