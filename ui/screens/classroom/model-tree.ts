import type { SkillsModel } from '../../data/model';

/** A node of the model preview: keyed by its place, since titles repeat ("Compétence" under many parents). */
export interface PreviewNode {
  key: string;
  title: string;
  icon?: string;
  skills: PreviewNode[];
}

const modelKeys = new WeakMap<SkillsModel, string>();
let models = 0;

/** Each model object gets a key of its own, so expansions of one model never open nodes of another. */
function modelKey(model: SkillsModel): string {
  let key = modelKeys.get(model);
  if (key === undefined) {
    key = `m${++models}`;
    modelKeys.set(model, key);
  }
  return key;
}

/** The model as the single root of the preview tree, domains with their icon. */
export function previewTree(model: SkillsModel): PreviewNode {
  const root = modelKey(model);
  return {
    key: root,
    title: model.title,
    skills: model.skills.map((domain, d) => ({
      key: `${root}/${d}`,
      title: domain.title,
      icon: domain.icon || undefined,
      skills: domain.skills.map((main, m) => ({
        key: `${root}/${d}/${m}`,
        title: main.title,
        skills: main.skills.map((skill, s) => ({
          key: `${root}/${d}/${m}/${s}`,
          title: skill.title,
          skills: [],
        })),
      })),
    })),
  };
}
