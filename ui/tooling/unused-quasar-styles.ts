import postcss from 'postcss';
import type { Plugin } from 'vite';

/** A class of `root`'s component: the root itself, an element (`__`) or a modifier (`--`) of it. */
function classPattern(root: string, prefix: string): RegExp {
  return new RegExp(`${prefix}${root}(?:__[\\w-]*|--[\\w-]*)?(?![\\w-])`);
}

/**
 * A selector without its functional pseudo-classes' arguments: a class named in `:not()`, `:is()` or the
 * like is not one the element must carry.
 */
function requiredPart(selector: string): string {
  let text = selector;
  for (;;) {
    const next = text.replace(/:[\w-]+\([^()]*\)/g, '');
    if (next === text) return text;
    text = next;
  }
}

/**
 * The style sheet without the selectors that require a class of one of the `roots` components: such a
 * selector matches only inside that component. A rule keeps its other selectors; a rule or block left empty
 * goes.
 */
export function dropComponentRules(css: string, roots: readonly string[]): string {
  const patterns = roots.map((root) => classPattern(root, '\\.'));
  const tree = postcss.parse(css);
  tree.walkRules((rule) => {
    if (rule.parent?.type === 'atrule' && /keyframes$/i.test((rule.parent as postcss.AtRule).name)) return;
    const kept = rule.selectors.filter((selector) => !patterns.some((p) => p.test(requiredPart(selector))));
    if (kept.length === 0) rule.remove();
    else if (kept.length !== rule.selectors.length) rule.selectors = kept;
  });
  tree.walkAtRules((at) => {
    if (at.nodes !== undefined && at.nodes.length === 0) at.remove();
  });
  return tree.toString();
}

/** The roots whose classes the text names, as a script would write them (no leading dot). */
export function namedRoots(text: string, roots: readonly string[]): string[] {
  return roots.filter((root) => classPattern(root, '(?<![\\w-])').test(text));
}

/**
 * Drops from Quasar's style sheet the rules of the components the program does not use, which every page
 * otherwise parses and indexes before its first frame. The build fails if a script of the bundle names a
 * class of one of them, so a component brought into use brings its rules back with it.
 */
export function unusedQuasarStyles(roots: readonly string[]): Plugin {
  return {
    name: 'kerbelle-unused-quasar-styles',
    apply: 'build',
    transform(code, id) {
      if (!/[\\/]quasar[\\/]dist[\\/]quasar(\.prod)?\.css$/.test(id.split('?')[0])) return null;
      return { code: dropComponentRules(code, roots), map: null };
    },
    generateBundle(_options, bundle) {
      for (const item of Object.values(bundle)) {
        if (item.type !== 'chunk') continue;
        const named = namedRoots(item.code, roots);
        if (named.length > 0) {
          this.error(`${item.fileName} uses ${named.join(', ')}, whose styles are dropped (vite.config.ts)`);
        }
      }
    },
  };
}
