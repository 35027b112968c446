// Draws the component kit's card shadow in the real window and writes it as the nine-part pictures that
// `.card-shadow-picture` (assets/styles/global.css) paints instead, for its cards and its buttons: the engine blurs the kit's small shadows
// anew at every paint on the CPU, a picture it only copies. Run again whenever the kit's card shadow changes:
//   cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" node tooling/card-shadow.mjs
// The card is drawn white on white, so a pixel's darkening is the shadow's opacity there (it is black); inside
// the card's rounded shape the shadow is not painted, and the picture is clear.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp } from '../e2e/harness.mjs';
import { crop, encodePng, readPng } from '../e2e/png.mjs';
import { quietEnv, startupDone } from '../e2e/pupil-screens.mjs';

// How far the shadow reaches beyond the card (the style sheet's outset), and how far the picture's corners
// reach into it (its slices are OUTSET + INSIDE): past the corner's rounding and the blur's reach along the
// edge, where the shadow no longer changes along it, and no more than half a button's height.
export const OUTSET = 12;
export const INSIDE = 12;
const CARD = 120;
const AT = 40;

export async function drawCardShadow(app, radius) {
  await app.evaluate(
    async (at, size, radius) => {
      const sheet = document.createElement('div');
      sheet.className = 'card-shadow-sheet';
      sheet.style.cssText = 'position: fixed; inset: 0; background: #fff; z-index: 9999';
      const card = document.createElement('div');
      card.className = 'q-card';
      card.style.cssText = `position: absolute; left: ${at}px; top: ${at}px; width: ${size}px; height: ${size}px; border-radius: ${radius}px`;
      sheet.appendChild(card);
      document.body.appendChild(sheet);
    },
    AT,
    CARD,
    radius,
  );
  try {
    const shot = readPng(await app.screenshot());
    const side = CARD + 2 * OUTSET;
    const part = crop(shot, AT - OUTSET, AT - OUTSET, side, side);
    const out = Buffer.alloc(part.rgba.length);
    for (let i = 0; i < side * side; i++) out[i * 4 + 3] = 255 - part.rgba[i * 4];
    return { side, rgba: out };
  } finally {
    await app.evaluate(async () => document.querySelector('.card-shadow-sheet')?.remove());
  }
}

// The kit rounds its cards by 4 px and its buttons by 3 px; the shadow is the same.
export const PICTURES = { 'card-shadow.png': 4, 'button-shadow.png': 3 };

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const app = await launchApp({ env: quietEnv });
  try {
    await startupDone(app);
    for (const [name, radius] of Object.entries(PICTURES)) {
      const { side, rgba } = await drawCardShadow(app, radius);
      // The outermost ring must be clear, or the shadow reaches beyond the picture.
      let ring = 0;
      for (let i = 0; i < side; i++)
        for (const [x, y] of [
          [i, 0],
          [i, side - 1],
          [0, i],
          [side - 1, i],
        ])
          ring = Math.max(ring, rgba[(y * side + x) * 4 + 3]);
      if (ring > 0) throw new Error(`the shadow reaches beyond ${OUTSET} px: ${ring}`);
      const file = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/public', name);
      fs.writeFileSync(file, encodePng(side, side, rgba));
      console.log(`wrote ${file} (${side} × ${side})`);
    }
  } finally {
    await app.close();
  }
}
