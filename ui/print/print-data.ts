import type { Classroom, Student } from '../data/database/rows';
import type { StudentDomainNode } from '../data/model/types';
import type { Settings } from '../data/settings-files/settings';
import { emit, listen } from '../shell/event';

/** What the main window sends for one pupil's booklet. */
export interface PrintData {
  student: Student;
  classroom: Classroom;
  skills: StudentDomainNode[];
  settings: Settings;
  dataPath: string;
}

/** How long the page waits for an answer before it says none came. */
export const NO_ANSWER_MS = 5000;

/**
 * Asks the main window for the current pupil's data. The listener is registered before the request goes
 * out: an answer emitted before that would reach nobody.
 */
export async function requestPrintData(onData: (data: PrintData) => void): Promise<void> {
  await listen<PrintData>('print-data', (event) => onData(event.payload));
  await emit('get-print-data');
}

/** Sends a whole settings object for the main window to store. */
export function sendSettings(settings: Settings): Promise<void> {
  return emit('save-settings', settings);
}
