import { AppDatabase } from '../data/database/app-database';
import { useSchoolStore } from '../data/stores/school';
import { useSettingsStore } from '../data/stores/settings';
import { mergeBookletSettings } from '../print/booklet-settings';
import { emit } from '../shell/event';
import { AppError } from './app-error';
import { notifyError } from './notify';

/**
 * Answers the print window's "get-print-data" with the current pupil's record. Failures are left to
 * reach the page's unhandled-rejection listener, after the database object has shown its own error.
 */
export async function answerPrintData(): Promise<void> {
  const school = useSchoolStore();
  const settings = useSettingsStore();
  const database = await AppDatabase.get();
  if (!school.currentStudent || !school.currentClassroom) {
    notifyError('Aucun élève ou classe sélectionné');
    return;
  }
  const student = await database.getStudent(school.currentStudent);
  const classroom = await database.getClassroom(school.currentClassroom);
  const skills = await database.getStudentSkillsTree(student.id);
  await emit('print-data', {
    student,
    classroom,
    skills,
    settings: settings.settings,
    dataPath: settings.dataPath,
  });
}

/**
 * Stores what the print window sends back. Its object is a snapshot from when it opened, so only the
 * booklet's own keys are taken from it; everything else stays as the main window has it now (a password
 * set meanwhile, help flags, the last update check). settings.json is still written whole.
 */
export function saveSettingsFromPrint(payload: unknown): Promise<void> {
  const store = useSettingsStore();
  const merged = mergeBookletSettings(store.settings, payload);
  if (!merged) {
    console.error('save-settings ignored: its payload is not an object');
    return Promise.resolve();
  }
  // A refused or failed write is an AppError, shown in this window already: not shown a second time.
  return store.setSettings(merged).catch((error: unknown) => {
    if (!(error instanceof AppError)) throw error;
  });
}
