// axe-core in the real window. The page's policy admits only the application's own scripts, so axe's
// source goes in through WebDriver, which runs it as automation rather than as one of the page's scripts.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { waitFor } from './harness.mjs';

const source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Colours the product itself names, whose contrast stands as chosen: a finding whose text or background is
 * one of them is reported as known, not as a fault.
 */
export const KNOWN_CONTRAST = [
  {
    colour: '#26a69a',
    reason: 'the kit brand colour "secondary" (teal), kept by the frame, under white text',
  },
  {
    colour: '#21ba45',
    reason: 'the kit brand colour "positive" (green), kept by the frame, under white text',
  },
  {
    colour: '#f2c037',
    reason: 'the kit brand colour "warning" (yellow), kept by the frame, under white text',
  },
  { colour: '#31ccec', reason: 'the kit brand colour "info" (light blue), kept by the frame' },
  { colour: '#f44336', reason: 'the kit colour "red" of the skill card\'s "Annuler", under white text' },
  {
    colour: '#2196f3',
    reason: 'the kit colour "blue" of the skill card\'s "Valider" and the menu\'s count chips',
  },
  { colour: '#646cff', reason: 'the global link colour' },
  { colour: '#f6f6f6', reason: "the page's background and the current pupil's entry in the side menu" },
];

const known = (node) => {
  const data = node.any.find((check) => check.id === 'color-contrast')?.data ?? {};
  const colours = [data.fgColor, data.bgColor].filter(Boolean).map((c) => c.toLowerCase());
  return KNOWN_CONTRAST.find((k) => colours.includes(k.colour));
};

/**
 * Waits until nothing moves in the page any more: no transition running (a dialog's, a step sliding in), no
 * font still arriving (an icon font not yet loaded shows its ligature's name, wider than the icon), and every
 * chart's canvas the same over two frames (Chart.js animates by script, which the page's animations omit).
 */
export const settled = (app) =>
  waitFor(
    () =>
      app.evaluate(async () => {
        const frame = () =>
          new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const inks = () =>
          [...document.querySelectorAll('canvas')].map((c) => `${c.width}×${c.height}:${c.toDataURL()}`);
        await document.fonts.ready;
        const before = inks();
        await frame();
        return (
          document.fonts.status === 'loaded' &&
          inks().every((ink, i) => ink === before[i]) &&
          document
            .getAnimations()
            .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)
        );
      }),
    { what: 'the page to hold still' },
  );

/**
 * Runs axe on the page the session points at. Resolves with { faults, known }: the critical and serious
 * findings, each as "<rule>: <target> (<detail>)", and the contrast findings on the colours above.
 */
export async function audit(app) {
  await settled(app);
  if (!(await app.driver.executeScript('return typeof window.axe === "object";')))
    await app.driver.executeScript(`${source}\n;return null;`);
  const violations = await app.evaluate(async () => {
    // The button last pressed or under the pointer wears the kit's light hover and focus overlay, which is
    // no colour of the product: the overlays are out of the way while axe looks.
    const overlays = [...document.querySelectorAll('.q-focus-helper')];
    for (const overlay of overlays) overlay.style.display = 'none';
    let result;
    try {
      result = await window.axe.run(document, { resultTypes: ['violations'] });
    } finally {
      for (const overlay of overlays) overlay.style.display = '';
    }
    return result.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => ({
        id: v.id,
        nodes: v.nodes.map((n) => ({ target: n.target.join(' '), html: n.html.slice(0, 160), any: n.any })),
      }));
  });
  const faults = [];
  const knownFindings = [];
  for (const violation of violations)
    for (const node of violation.nodes) {
      const line = `${violation.id}: ${node.target} ${node.html}`;
      const k = violation.id === 'color-contrast' ? known(node) : undefined;
      if (k) knownFindings.push(`${line} (${k.reason})`);
      else {
        const data = node.any[0]?.data;
        faults.push(
          data?.fgColor ? `${line} [${data.fgColor} on ${data.bgColor}, ${data.contrastRatio}]` : line,
        );
      }
    }
  return { faults, known: knownFindings };
}
