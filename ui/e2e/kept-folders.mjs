// What the tests that start the program again on the same folders share.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { identifier, waitFor } from './harness.mjs';

/**
 * A configuration folder of its own for XDG_CONFIG_HOME, kept from one run of the program to the next, so
 * that a second run finds the first's files.
 * @param {string} prefix the temporary folder's name begins with it
 */
export function machine(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const configHome = path.join(root, 'config');
  return { root, configHome, appConfig: path.join(configHome, identifier) };
}

/**
 * Every entry under the folders, by path: a file's bytes (base64), "folder" for a folder; a folder that is
 * missing adds nothing.
 * @param {...string} folders
 * @returns {Record<string, string>}
 */
export function files(...folders) {
  /** @type {Record<string, string>} */
  const found = {};
  for (const folder of folders) {
    if (!fs.existsSync(folder)) continue;
    for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
      const file = path.join(entry.parentPath, entry.name);
      found[file] = entry.isDirectory() ? 'folder' : fs.readFileSync(file).toString('base64');
    }
  }
  return found;
}

/**
 * Clicks the first element matching `selector` whose text (trimmed) ends with `text`, once it exists.
 * @param {import('./harness.mjs').App} app
 * @param {string} selector
 * @param {string} text
 */
export const clickEnding = (app, selector, text) =>
  waitFor(
    () =>
      app.evaluate(
        async (selector, text) => {
          // An icon's name comes first in the text.
          const found = [...document.querySelectorAll(selector)].find((e) =>
            e.textContent.trim().endsWith(text),
          );
          found?.click();
          return found !== undefined;
        },
        selector,
        text,
      ),
    { what: `${selector} "${text}"` },
  );
