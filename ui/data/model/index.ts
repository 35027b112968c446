export * from './constants';
export * from './types';
export { SkillModel } from './skill-model';
