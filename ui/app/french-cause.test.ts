// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { causeKind, frenchCause, withFrenchCause } from './french-cause';

const FULL = 'Le disque est plein.';
const READ_ONLY =
  'Le disque ou le dossier des données est en lecture seule : rien ne peut y être enregistré.';

// The texts the layers give for the faults of a laptop, as they reach the page.
describe('the cause of a system text', () => {
  it.each([
    ['error returned from database: (code: 13) database or disk is full', 'full'],
    ['failed to write /d/settings.json.9e95ae4523dbd8ab.tmp: No space left on device', 'full'],
    ['Error No space left on device (os error 28) : /d/pictures/a.png', 'full'],
    ['failed to write /d/settings.json.0a.tmp: Aucun espace disponible sur le périphérique', 'full'],
    ['error returned from database: (code: 8) attempt to write a readonly database', 'read-only'],
    ['error returned from database: (code: 1032) attempt to write a readonly database', 'read-only'],
    ['failed to create /d/settings.json.1b.tmp: Read-only file system', 'read-only'],
    ['Error Read-only file system (os error 30) : /d/pictures', 'read-only'],
    [
      'failed to create /d/settings.json.1c.tmp: Système de fichiers accessible en lecture seulement',
      'read-only',
    ],
    ['failed to open /d/config.json: Permission denied', 'permission'],
    ['failed to open /d/config.json: Permission non accordée', 'permission'],
    ['Error Operation not permitted (os error 1) : /d', 'permission'],
    ['error returned from database: (code: 11) database disk image is malformed', 'damaged'],
    ['error returned from database: (code: 26) file is not a database', 'not-a-database'],
    ['error returned from database: (code: 5) database is locked', 'locked'],
    ['error returned from database: (code: 6) database table is locked', 'locked'],
    ['error returned from database: (code: 778) disk I/O error', 'io'],
    ['failed to read /media/cle/data/settings.json: Input/output error', 'io'],
    ["failed to read /media/cle/data/settings.json: Erreur d'entrée/sortie", 'io'],
    ['error returned from database: (code: 787) FOREIGN KEY constraint failed', 'foreign-key'],
    ['failed to open /media/cle/data/settings.json: No such file or directory', 'missing'],
    ['No such file or directory (os error 2) : /media/cle/data', 'missing'],
    ['failed to open /media/cle/data/settings.json: Aucun fichier ou dossier de ce type', 'missing'],
    ['failed to read /d/config.json: Not a directory', 'not-a-folder'],
    ["failed to read /d/config.json: N'est pas un dossier", 'not-a-folder'],
    ['error returned from database: (code: 14) unable to open database file', 'cannot-open'],
    // The -shm file that cannot grow on a full disk (SQLITE_IOERR_SHMSIZE), before any other I/O error.
    ['error returned from database: (code: 4874) disk I/O error', 'full'],
    ['failed to create the folder /d/pictures: File exists', 'not-a-folder'],
    ['failed to create the folder /d/pictures: Le fichier existe', 'not-a-folder'],
    ['Invalid cross-device link (os error 18) : /media/cle/Kerbelle/data.sqlite', 'other-disk'],
    ['Lien croisé de périphérique invalide (os error 18) : /media/cle/Kerbelle/data.sqlite', 'other-disk'],
    // The host's own refusal of a data folder that another program holds.
    [
      'Ces données sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ' +
        'ordinateur) : fermez-le, puis ouvrez Kerbelle de nouveau.',
      'held-elsewhere',
    ],
    [
      'Ces données sont verrouillées par un autre programme, qui les lit : fermez-le, puis ouvrez Kerbelle de ' +
        'nouveau.',
      'held-elsewhere',
    ],
    // The host's refusals of another account's file, or of one this account may not write.
    [
      "Le fichier de données « /g/bruno/data.sqlite » n'a pas pu être ouvert. Il appartient à un autre compte " +
        "de cet ordinateur, qui ne permet pas à celui-ci d'y écrire : ouvrez Kerbelle depuis le compte à qui " +
        'sont ces données.',
      'not-this-accounts',
    ],
    [
      "Le fichier « /g/bruno/settings.json » appartient à un autre compte de cet ordinateur : rien n'a été " +
        'déplacé ni effacé. Seul ce compte peut remplacer ses données.',
      'not-this-accounts',
    ],
    [
      "Ce compte n'a pas le droit d'écrire le fichier « /g/anne/data.sqlite » : Kerbelle continue avec le " +
        'dossier actuel.',
      'not-this-accounts',
    ],
  ])('%s: %s', (text, kind) => {
    expect(causeKind(text)).toBe(kind);
    expect(frenchCause(text)).toMatch(/^[A-ZÉ].*[.?]$/);
  });

  it.each([
    'error returned from database: (code: 1811) refusé',
    'error returned from database: (code: 2067) UNIQUE constraint failed: student.id',
    "Impossible d'initialiser la configuration",
    'pool timed out while waiting for an open connection (code: 48740)',
    'failed to create the folder /d/pictures: Invalid argument',
    'pool timed out while waiting for an open connection',
    // Error numbers are read whole: 28 is not 2, 13 is not 1.
    'Something (os error 21) : /d',
    '',
  ])('names no cause for %j', (text) => {
    expect(frenchCause(text)).toBeNull();
    expect(withFrenchCause(text)).toBe(text);
  });

  it.each([
    ['Error: Impossible d’initialiser la configuration', 'Impossible d’initialiser la configuration'],
    ['TypeError: Load failed', 'Load failed'],
    ['Problème SQL : getStats - Error: pool closed', 'Problème SQL : getStats - pool closed'],
    // An error's name inside a word or a path, and the SQL bridge's lower-case "error", are words of the text.
    ['failed to open /d/Error report.txt: Bad message', 'failed to open /d/Error report.txt: Bad message'],
    ["Problème SQL : la classe Error 404 n'existe pas", "Problème SQL : la classe Error 404 n'existe pas"],
    [
      'error returned from database: (code: 1) no such table: x',
      'error returned from database: (code: 1) no such table: x',
    ],
  ])('shows %j without an error name, and no cause, as %j', (text, shown) => {
    expect(withFrenchCause(text)).toBe(shown);
  });

  it('gives each cause its own sentence, none of which reads as another cause', () => {
    const sentences = [
      'error returned from database: (code: 13) database or disk is full',
      'error returned from database: (code: 8) attempt to write a readonly database',
      'failed to open /x: Permission denied',
      'error returned from database: (code: 11) database disk image is malformed',
      'error returned from database: (code: 26) file is not a database',
      'error returned from database: (code: 5) database is locked',
      'error returned from database: (code: 10) disk I/O error',
      'error returned from database: (code: 787) FOREIGN KEY constraint failed',
      'failed to open /x: No such file or directory',
      'failed to read /x: Not a directory',
      'error returned from database: (code: 14) unable to open database file',
      'Invalid cross-device link (os error 18) : /x',
    ].map((text) => frenchCause(text));
    expect(new Set(sentences).size).toBe(sentences.length);
    for (const sentence of sentences) expect(frenchCause(sentence!)).toBeNull();
  });
});

describe('a shown text with its cause', () => {
  it.each([
    {
      why: 'a French opening stays first, then the cause, then the technical text',
      text: 'Problème SQL : getClassroomStats - error returned from database: (code: 13) database or disk is full',
      shown: `Problème SQL : getClassroomStats - ${FULL} Détail technique : error returned from database: (code: 13) database or disk is full`,
    },
    {
      why: 'the opening ends with a colon',
      text: "Erreur lors de l'insertion des compétences pour la classe MS: error returned from database: (code: 8) attempt to write a readonly database",
      shown: `Erreur lors de l'insertion des compétences pour la classe MS: ${READ_ONLY} Détail technique : error returned from database: (code: 8) attempt to write a readonly database`,
    },
    {
      why: 'a French opening before the file plugin’s text',
      text: 'Les réglages n’ont pas été enregistrés : failed to write /d/settings.json.1.tmp: No space left on device',
      shown: `Les réglages n’ont pas été enregistrés : ${FULL} Détail technique : failed to write /d/settings.json.1.tmp: No space left on device`,
    },
    {
      why: 'a bare system text',
      text: 'error returned from database: (code: 13) database or disk is full',
      shown: `${FULL} Détail technique : error returned from database: (code: 13) database or disk is full`,
    },
    {
      why: 'an error’s name is left out',
      text: 'Error: error returned from database: (code: 13) database or disk is full',
      shown: `${FULL} Détail technique : error returned from database: (code: 13) database or disk is full`,
    },
    {
      why: 'the picture copy’s "Error " opening is left out, after the French opening too',
      text: "La photo n'a pas pu être importée. Error No space left on device (os error 28) : /d/pictures/1.png",
      shown: `La photo n'a pas pu être importée. ${FULL} Détail technique : No space left on device (os error 28) : /d/pictures/1.png`,
    },
    {
      why: 'a move to another disk says that the data move only within one disk',
      text: 'Invalid cross-device link (os error 18) : /media/cle/Kerbelle/data.sqlite',
      shown:
        "Le dossier choisi est sur un autre disque : les données ne peuvent être déplacées qu'au sein d'un même " +
        'disque. Détail technique : Invalid cross-device link (os error 18) : /media/cle/Kerbelle/data.sqlite',
    },
    {
      why: 'a full disk at start, the -shm that cannot grow, after the start-up’s French opening',
      text: "Le fichier de données « /d/data.sqlite » n'a pas pu être ouvert. error returned from database: (code: 4874) disk I/O error",
      shown: `Le fichier de données « /d/data.sqlite » n'a pas pu être ouvert. ${FULL} Détail technique : error returned from database: (code: 4874) disk I/O error`,
    },
    {
      why: 'a host text that tells its cause before the technical text stands as it is',
      text:
        'Le fichier « /d/data.sqlite » ne peut pas être utilisé : ce compte n’a pas le droit d’y accéder. Kerbelle ' +
        'continue avec le dossier actuel. Détail technique : Permission denied (os error 13) : /d/data.sqlite',
      shown:
        'Le fichier « /d/data.sqlite » ne peut pas être utilisé : ce compte n’a pas le droit d’y accéder. Kerbelle ' +
        'continue avec le dossier actuel. Détail technique : Permission denied (os error 13) : /d/data.sqlite',
    },
    {
      why: 'the picture copy’s own cause, after the French opening, without its "Error " opening',
      text:
        "La photo n'a pas pu être importée. Error Le fichier « /d/pictures/1.png » ne peut pas être écrit : " +
        'le disque est en lecture seule. Détail technique : Read-only file system (os error 30)',
      shown:
        "La photo n'a pas pu être importée. Le fichier « /d/pictures/1.png » ne peut pas être écrit : " +
        'le disque est en lecture seule. Détail technique : Read-only file system (os error 30)',
    },
    ...[
      'Ces données sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ' +
        'ordinateur) : fermez-le, puis ouvrez Kerbelle de nouveau.',
      'Les données du dossier choisi sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre ' +
        "compte de cet ordinateur) : rien n'a été déplacé ni effacé.",
      'Le fichier « /g/bruno/data.sqlite » appartient à un autre compte de cet ordinateur : Kerbelle continue ' +
        'avec le dossier actuel.',
    ].map((text) => ({
      why: `the host’s French refusal of a data folder stands as it is: ${text}`,
      text,
      shown: text,
    })),
  ])('$why', ({ text, shown }) => {
    expect(withFrenchCause(text)).toBe(shown);
    // Shown twice (once through the event, once as the rejection), the cause is never doubled.
    expect(withFrenchCause(withFrenchCause(text))).toBe(shown);
  });
});
