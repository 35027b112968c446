import { AppError, messageOf } from '../../app/app-error';
import { AppDatabase } from '../../data/database/app-database';
import {
  PROGRESS_BY_DOMAIN_BY_MONTH_SQL,
  STUDENT_SKILLS_BY_MONTH_SQL,
  STUDENT_SKILLS_DATA_SQL,
  type DomainMonthCount,
  type DomainPercentage,
  type SkillMonth,
} from '../../data/database/statistics';
import {
  groupPercentages,
  groupProgressByDomain,
  groupTimeline,
  type DomainProgress,
  type TimelineEntry,
} from './chart-data';

async function select<T>(name: string, query: string, id: string): Promise<T[]> {
  const database = await AppDatabase.get();
  try {
    return await database.getConnector().select<T[]>(query, [id]);
  } catch (error) {
    throw new AppError(`Problème SQL : ${name} - ${messageOf(error)}`);
  }
}

export async function getProgressByDomainByMonth(classroomId: string): Promise<Map<string, DomainProgress>> {
  const rows = await select<DomainMonthCount>(
    'getProgressByDomainByMonth',
    PROGRESS_BY_DOMAIN_BY_MONTH_SQL,
    classroomId,
  );
  return groupProgressByDomain(rows);
}

export async function getStudentSkillsData(studentId: string): Promise<Map<string, number | null>> {
  return groupPercentages(
    await select<DomainPercentage>('getStudentSkillsData', STUDENT_SKILLS_DATA_SQL, studentId),
  );
}

export async function getStudentSkillsByMonth(studentId: string): Promise<TimelineEntry[]> {
  return groupTimeline(
    await select<SkillMonth>('getStudentSkillsByMonth', STUDENT_SKILLS_BY_MONTH_SQL, studentId),
  );
}
