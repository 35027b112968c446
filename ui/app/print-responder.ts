import { AppDatabase } from '../data/database/app-database';
import { useSchoolStore } from '../data/stores/school';
import { useSettingsStore } from '../data/stores/settings';
import type { Settings } from '../data/settings-files';
import { emit } from '../shell/event';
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

/** Stores the whole settings object that the print window sends back, exactly as received. */
export function saveSettingsFromPrint(payload: Settings): Promise<void> {
  return useSettingsStore().setSettings(payload);
}
