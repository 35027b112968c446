// What the update notice computes, apart from the component: when a check is due, what is kept of the
// server's version text, how the changelog is shown and which file is offered for download.

/** From the moment the running version is known to the automatic check. */
export const UPDATE_CHECK_DELAY = 6000;
/** The automatic check is skipped while the last answered check is more recent than this. */
export const UPDATE_CHECK_INTERVAL = 24 * 60 * 60 * 1000;

/** The reason of a check whose answer holds no version at all. */
export const NO_VERSION_IN_REPLY = 'Réponse du serveur sans numéro de version';

/** Base address of the update server, fixed when the front end is built. */
export const UPDATE_SERVER_URL: string =
  import.meta.env.VITE_UPDATE_SERVER_URL ?? 'https://update.kerbelle-app.fr';

/** The version text with everything but ASCII digits and full stops taken out. */
export function reduceVersion(reply: string): string {
  return reply.replace(/[^0-9.]/g, '');
}

/**
 * Whether the automatic check runs at `now`: only a stored time strictly later than a day before `now`
 * holds it back. A missing or unusable value never does; a time in the future does until a day after it.
 */
export function isCheckDue(lastUpdateCheck: unknown, now: number): boolean {
  if (lastUpdateCheck === undefined || lastUpdateCheck === null) return true;
  if (lastUpdateCheck === 0 || lastUpdateCheck === '') return true;
  const last = Number(lastUpdateCheck);
  // Beyond the range of dates, a value is no time either.
  if (Number.isNaN(new Date(last).getTime())) return true;
  return !(last > now - UPDATE_CHECK_INTERVAL);
}

// A line is what lies between two of these; they stay where they are.
const LINE_ENDS = /(\r|\n|\u2028|\u2029)/;

function rewriteLines(text: string, rewrite: (line: string) => string): string {
  // split with a capturing group keeps the separators at the odd positions.
  return text
    .split(LINE_ENDS)
    .map((part, index) => (index % 2 === 1 ? part : rewrite(part)))
    .join('');
}

function heading(line: string): string {
  const at = line.indexOf('## ');
  return at < 0 ? line : `${line.slice(0, at)}${line.slice(at + 3)} :`;
}

function item(line: string): string {
  const at = line.indexOf('* ');
  return at < 0 ? line : `${line.slice(0, at)}- ${line.slice(at + 2)}`;
}

/** The changelog as shown: headings "## x" become "x :", then items "* x" become "- x", one place per line. */
export function rewriteChangelog(text: string): string {
  return rewriteLines(rewriteLines(text, heading), item);
}

/** The installer offered to the teacher for the platform the shell reports. */
export function downloadFileName(platform: string, version: string): string {
  if (platform === 'linux') return `kerbelle_${version}_amd64.deb`;
  if (platform === 'macos') return `Kerbelle_${version}_x64.dmg`;
  return `Kerbelle_${version}_x64_fr-FR.msi`;
}

export function downloadUrl(platform: string, version: string): string {
  return `${UPDATE_SERVER_URL}/downloads/${downloadFileName(platform, version)}`;
}
