export * from './settings';
export { writeFileWhole, setAsideUnreadable, lastSetAside, fileTimestamp } from './whole-file';
