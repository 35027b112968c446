// The page's main thread in the first 16 s after a reload, with nobody touching it, printed (not a test):
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node bench/window/idle-stalls.mjs
// A chain of 5 ms timers notes every gap longer than 40 ms (the thread was busy, or starved by the
// machine), and twice a second the animations the document runs, so that a slow spell can be laid beside
// what the page shows then. Run it next to the same with the web views compositing to tell painting from
// the rest (the figures of the closing note of the start-up issue were taken that way).
import { launchApp } from '../../e2e/harness.mjs';
import { quietEnv, startupDone } from '../../e2e/pupil-screens.mjs';

const app = await launchApp({ env: quietEnv });
try {
  await startupDone(app);
  await app.driver.navigate().refresh();
  await startupDone(app);
  const out = await app.evaluate(async () => {
    const stalls = [];
    const shown = [];
    let last = performance.now();
    await new Promise((resolve) => {
      const tick = () => {
        const now = performance.now();
        if (now - last > 40) stalls.push([Math.round(last), Math.round(now - last)]);
        if (Math.floor(now / 500) !== Math.floor(last / 500)) {
          const running = document.getAnimations().map((a) => {
            const target = /** @type {KeyframeEffect | null} */ (a.effect)?.target;
            const css = /** @type {Partial<CSSAnimation & CSSTransition>} */ (a);
            const name = css.animationName ?? css.transitionProperty ?? 'animation';
            return `${name} of .${(target?.getAttribute('class') ?? '').split(' ')[0]}`;
          });
          if (running.length) shown.push([Math.round(now), [...new Set(running)].join(', ')]);
        }
        last = now;
        if (now < 16000) setTimeout(tick, 5);
        else resolve();
      };
      tick();
    });
    return { stalls, shown };
  });
  const busy = out.stalls.reduce((sum, [, ms]) => sum + ms, 0);
  console.log(
    `gaps over 40 ms (at ms after load: length): ${out.stalls.map(([at, ms]) => `${at}: ${ms}`).join(', ')}`,
  );
  console.log(`${out.stalls.length} gaps, ${busy} ms in all`);
  for (const [at, what] of out.shown) console.log(`  ${String(at).padStart(5)} ms  running: ${what}`);
} finally {
  await app.close();
}
