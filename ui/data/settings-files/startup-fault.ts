import { causeKind, frenchCause, withFrenchCause, withoutErrorNames } from '../../app/french-cause';
import { exists, readDir } from '../../shell/fs';
import { dirname } from '../../shell/path';

/** How the teacher points the program at a folder that holds the data. */
const POINT_AT_DATA =
  "désignez-le dans « Paramètres » › « Avancée » (« Déplacer les données », puis « Utiliser » s'il en contient déjà)";

/** A config.json that is JSON but names no data folder: a fault of the file, never a first start. */
export class ConfigWithoutFolder extends Error {
  constructor(readonly file: string) {
    super(`${file} ne désigne aucun dossier de données`);
  }
}

/** The text a failure carries: a text as it is, an error's message, or the error it was made from. */
export function technicalText(error: unknown): string {
  if (error instanceof Error) return error.cause !== undefined ? technicalText(error.cause) : error.message;
  return typeof error === 'string' ? error : String(error);
}

/** Where the start-up stood when it failed, with the files and folders of that step. */
export type StartupPlace =
  | { step: 'configuration'; configFolder: string }
  | { step: 'database'; dataFolder: string; databaseFile: string }
  | { step: 'settings'; settingsFile: string };

/**
 * `where`, then the cause read from the technical text unless `where` already names it or none is known,
 * then that text.
 */
function explained(where: string, technical: string, causeTold = false): string {
  if (technical === '') return where;
  if (causeTold || frenchCause(technical) === null)
    return `${where} Détail technique : ${withoutErrorNames(technical)}`;
  return `${where} ${withFrenchCause(technical)}`;
}

// A probe that fails says nothing: the fault is then told from the failure's own text.
async function probe<T>(work: () => Promise<T>): Promise<T | undefined> {
  try {
    return await work();
  } catch {
    return undefined;
  }
}

/** Whether `path` is there and cannot be listed because it is no folder. */
async function isFile(path: string): Promise<boolean> {
  const listing = await readDir(path).then(() => '', technicalText);
  return causeKind(listing) === 'not-a-folder';
}

/** The file that stands where one of the missing `folder`'s parents should be, if any. */
async function fileAbove(folder: string): Promise<string | undefined> {
  let path = folder;
  for (;;) {
    const parent = await dirname(path);
    if (parent === path || parent === '') return undefined;
    path = parent;
    if (await exists(path)) return (await isFile(path)) ? path : undefined;
  }
}

/**
 * What the teacher is told of a failed start: which file or folder, and what is wrong with it. Only reads
 * (whether the data folder is there and is a folder): nothing is written on this path.
 */
export async function startupFaultText(place: StartupPlace, error: unknown): Promise<string> {
  const technical = technicalText(error);
  switch (place.step) {
    case 'configuration':
      if (error instanceof ConfigWithoutFolder)
        return (
          `Le fichier de configuration « ${error.file} » ne désigne aucun dossier de données ; il a été ` +
          `laissé tel quel. Si vos données sont dans un dossier, ${POINT_AT_DATA}.`
        );
      return explained(
        `Les fichiers de configuration n'ont pas pu être créés dans « ${place.configFolder} ».`,
        technical,
      );
    case 'database': {
      const folder = place.dataFolder;
      const found = await probe(() => exists(folder));
      if (found === false) {
        // A missing folder below a file is no unplugged key: the file is in the way.
        const file = await probe(() => fileAbove(folder));
        if (file !== undefined)
          return explained(
            `Le dossier de données « ${folder} » ne peut pas exister : « ${file} » est un fichier et non un dossier.`,
            technical,
            true,
          );
        return explained(
          `Le dossier de données « ${folder} » est introuvable : la clé USB est-elle branchée ?`,
          technical,
          true,
        );
      }
      if (found === true && (await probe(() => isFile(folder))) === true)
        return explained(
          `« ${folder} », que la configuration désigne comme dossier de données, est un fichier et non un dossier.`,
          technical,
          true,
        );
      return explained(`Le fichier de données « ${place.databaseFile} » n'a pas pu être ouvert.`, technical);
    }
    case 'settings':
      return explained(`Le fichier de réglages « ${place.settingsFile} » n'a pas pu être lu.`, technical);
  }
}

/**
 * What the teacher is told of an unreadable config.json kept aside: with the folder that the first start
 * then named, or without, when that start failed (its own fault is told beside).
 */
export function keptConfigText(kept: string, dataFolder?: string): string {
  const now =
    dataFolder === undefined ? ' ;' : `. Kerbelle utilise maintenant le dossier « ${dataFolder} » ;`;
  return (
    `La configuration n'a pas pu être lue : le fichier config.json était illisible. Il a été conservé ` +
    `sous « ${kept} »${now} vos données sont peut-être dans un autre dossier : ${POINT_AT_DATA}.`
  );
}

/**
 * What became of an unreadable settings.json: kept aside under `kept`, then replaced by the defaults or not
 * (their write failed, which is told as a failed write); or not kept, because setting it aside failed.
 */
export type SettingsReset = { kept: string; replaced: boolean } | { notKept: unknown };

/** What the teacher is told when an unreadable settings.json gives way to the defaults. */
export function resetSettingsText(file: string, reset: SettingsReset): string {
  if ('notKept' in reset)
    return explained(
      `Le fichier de réglages « ${file} » est illisible et n'a pas pu être mis de côté : les réglages par ` +
        `défaut servent pour cette fois, sans le remplacer.`,
      technicalText(reset.notKept),
    );
  if (reset.replaced)
    return (
      `Le fichier de réglages « ${file} » était illisible : les réglages par défaut le remplacent. ` +
      `L'ancien fichier est conservé sous « ${reset.kept} ».`
    );
  return (
    `Le fichier de réglages « ${file} » était illisible : il est conservé sous « ${reset.kept} », et les ` +
    `réglages par défaut servent pour cette fois.`
  );
}
