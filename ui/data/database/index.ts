export { AppDatabase } from './app-database';
export type { Classroom, Student, StudentListItem } from './rows';
export { DB_VERSION } from './schema';
export * from './statistics';
