/**
 * The causes of failure a teacher's laptop meets, told in French, and the words of the system's own texts
 * that show each one: SQLite's messages, the system's (English, or French under a French locale) and the
 * "(os error N)" numbers the native commands add. The first matching entry wins, so the more specific come
 * first (a full disk reported by SQLite as an I/O error is still a full disk).
 */
export type CauseKind =
  | 'full'
  | 'read-only'
  | 'permission'
  | 'damaged'
  | 'not-a-database'
  | 'locked'
  | 'io'
  | 'foreign-key'
  | 'missing'
  | 'not-a-folder'
  | 'other-disk'
  | 'held-elsewhere'
  | 'not-this-accounts'
  | 'cannot-open';

// A null cause: the text is the teacher's French already, and tells its own cause.
const CAUSES: readonly { kind: CauseKind; pattern: RegExp; cause: string | null }[] = [
  {
    kind: 'full',
    // SQLite's code 4874 (SQLITE_IOERR_SHMSIZE) is the -shm file that cannot grow: on a full disk, before
    // any write to the database itself.
    pattern:
      /database or disk is full|No space left on device|Aucun espace disponible|os error 28\b|\(code: 4874\)/i,
    cause: 'Le disque est plein.',
  },
  {
    // The host's own refusals of a file that is another account's, or that this account may not write:
    // French already, and before the read-only disk and the refused access, which SQLite and the system
    // would otherwise tell for them.
    kind: 'not-this-accounts',
    pattern: /appartient à un autre compte de cet ordinateur|Ce compte n'a pas le droit d'écrire/,
    cause: null,
  },
  {
    kind: 'read-only',
    pattern: /readonly database|read-only file system|accessible en lecture seulement|os error 30\b/i,
    cause: 'Le disque ou le dossier des données est en lecture seule : rien ne peut y être enregistré.',
  },
  {
    kind: 'permission',
    pattern:
      /Permission denied|access permission denied|Operation not permitted|Permission non accordée|Opération non permise|os error 13\b|os error 1\b/i,
    cause: "L'accès au fichier ou au dossier est refusé.",
  },
  {
    kind: 'damaged',
    pattern: /database disk image is malformed/i,
    cause: 'Le fichier data.sqlite est endommagé.',
  },
  {
    kind: 'not-a-database',
    pattern: /file is not a database/i,
    cause: "Le fichier data.sqlite n'est pas une base de données, ou il est endommagé.",
  },
  {
    kind: 'locked',
    pattern: /database is locked|database table is locked|database schema is locked/i,
    cause:
      'La base de données est occupée par une autre opération ou un autre programme : réessayez dans un instant.',
  },
  {
    kind: 'io',
    pattern: /disk I\/O error|Input\/output error|Erreur d'entrée\/sortie|os error 5\b/i,
    cause: "Erreur de lecture ou d'écriture sur le disque : le support est peut-être débranché ou abîmé.",
  },
  {
    kind: 'foreign-key',
    pattern: /FOREIGN KEY constraint failed/i,
    cause: "Les données concernées ont changé entre-temps : l'opération n'a pas été enregistrée.",
  },
  {
    kind: 'missing',
    pattern: /No such file or directory|Aucun fichier ou dossier de ce|os error 2\b/i,
    cause: 'Le fichier ou le dossier est introuvable : le support est-il branché ?',
  },
  {
    kind: 'not-a-folder',
    // A folder to create where a file stands: the file plugin's "create the folder" with EEXIST.
    pattern:
      /Not a directory|N'est pas un (?:dossier|répertoire)|os error 20\b|create the folder .*: (?:File exists|Le fichier existe)/i,
    cause: 'Un fichier se trouve là où un dossier est attendu.',
  },
  {
    // A rename, the data move's only way, cannot cross file systems.
    kind: 'other-disk',
    pattern: /Invalid cross-device link|Lien croisé de périphérique invalide|os error 18\b/i,
    cause:
      "Le dossier choisi est sur un autre disque : les données ne peuvent être déplacées qu'au sein d'un même disque.",
  },
  {
    // The host's own refusals of a data folder that another program holds: French already, each its own
    // cause.
    kind: 'held-elsewhere',
    pattern: /déjà ouvertes dans un autre Kerbelle|verrouillées par un autre programme, qui les lit/,
    cause: null,
  },
  {
    kind: 'cannot-open',
    pattern: /unable to open database file/i,
    cause:
      'Le fichier data.sqlite ne peut pas être ouvert : son dossier est introuvable, inaccessible ou en lecture seule.',
  },
];

// Where the layers' technical texts begin when a French text precedes them: the SQL bridge's and the file
// plugin's own openings.
const TECHNICAL_START = /error returned from database:|failed to [a-z]/;

// What separates a French sentence from the technical text that follows it.
const TECHNICAL_DETAIL = 'Détail technique : ';

/** The French sentence naming the cause that `text` shows, or null when it shows none the program knows. */
export function frenchCause(text: string): string | null {
  const entry = CAUSES.find(({ pattern }) => pattern.test(text));
  return entry === undefined ? null : (entry.cause ?? text);
}

/** Which of the known causes `text` shows, or null. */
export function causeKind(text: string): CauseKind | null {
  return CAUSES.find(({ pattern }) => pattern.test(text))?.kind ?? null;
}

// An error's name, English and no cause: "Error: ", "TypeError: " (an error object's text form), or a
// bare "Error " where a text or a sentence begins (the picture copy's own opening). A bare "Error" inside
// a sentence is a word of it (a classroom's name).
const ERROR_NAME = /(?<=^|\s)(?:[A-Z][A-Za-z]*)?Error:\s*|(?<=^|[.!?:]\s+)Error\s+(?=\S)/g;

/** `text` without the error names that a text form or a command put in it. */
export function withoutErrorNames(text: string): string {
  return text.replace(ERROR_NAME, '');
}

/**
 * `text` as the teacher reads it: without error names, and with its cause told in French, a French opening
 * that precedes the technical text first, then the cause, then the technical text as it came. A text
 * without a known cause, or that already tells it, keeps its words.
 */
export function withFrenchCause(text: string): string {
  const shown = withoutErrorNames(text);
  // The host's texts that tell their cause in French before the technical text stand as they are.
  if (shown.includes(TECHNICAL_DETAIL)) return shown;
  const entry = CAUSES.find(({ pattern }) => pattern.test(shown));
  if (entry === undefined || entry.cause === null || shown.includes(entry.cause)) return shown;
  const start = Math.min(
    ...[shown.search(entry.pattern), shown.search(TECHNICAL_START)].filter((i) => i >= 0),
  );
  return `${shown.slice(0, start)}${entry.cause} ${TECHNICAL_DETAIL}${shown.slice(start)}`;
}
