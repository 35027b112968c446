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
  | 'cannot-open';

const CAUSES: readonly { kind: CauseKind; pattern: RegExp; cause: string }[] = [
  {
    kind: 'full',
    pattern: /database or disk is full|No space left on device|Aucun espace disponible|os error 28\b/i,
    cause: 'Le disque est plein.',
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
    pattern: /Not a directory|N'est pas un (?:dossier|répertoire)|os error 20\b/i,
    cause: 'Un fichier se trouve là où un dossier est attendu.',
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

/** The French sentence naming the cause that `text` shows, or null when it shows none the program knows. */
export function frenchCause(text: string): string | null {
  return CAUSES.find(({ pattern }) => pattern.test(text))?.cause ?? null;
}

/** Which of the known causes `text` shows, or null. */
export function causeKind(text: string): CauseKind | null {
  return CAUSES.find(({ pattern }) => pattern.test(text))?.kind ?? null;
}

/**
 * `text` with its cause told in French: a French opening that precedes the technical text stays first,
 * then the cause, then the technical text as it came. A text without a known cause, or that already tells
 * it, is returned as it is.
 */
export function withFrenchCause(text: string): string {
  const entry = CAUSES.find(({ pattern }) => pattern.test(text));
  if (entry === undefined || text.includes(entry.cause)) return text;
  const starts = [text.search(entry.pattern), text.search(TECHNICAL_START)].filter((i) => i >= 0);
  let start = Math.min(...starts);
  // An error's name ("Error: …", "Error …") belongs to the technical text.
  if (/^\s*(?:\w*Error:?\s*)?$/.test(text.slice(0, start))) start = 0;
  return `${text.slice(0, start)}${entry.cause} Détail technique : ${text.slice(start)}`;
}
