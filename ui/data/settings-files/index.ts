export * from './settings';
export { writeFileWhole, setAsideUnreadable, fileTimestamp } from './whole-file';
