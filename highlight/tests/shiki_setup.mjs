// shiki set up as our highlighter is: the whole tm-grammars collection (so embedded languages
// resolve by scope name and injections apply as in our build) and our two themes.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHighlighterCore } from 'shiki/core';
import { createOnigurumaEngine } from 'shiki/engine/oniguruma';
import { grammars } from 'tm-grammars';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, '..', '..', 'node_modules');

export const light = JSON.parse(readFileSync(join(here, '..', 'data', 'inspired_github.json'), 'utf8'));
export const dark = JSON.parse(readFileSync(join(modules, 'tm-themes', 'themes', 'dracula.json'), 'utf8'));

export async function referenceHighlighter() {
  const langs = grammars.map((g) => ({
    ...JSON.parse(readFileSync(join(modules, 'tm-grammars', 'grammars', `${g.name}.json`), 'utf8')),
    name: g.name,
    scopeName: g.scopeName,
    aliases: g.aliases,
    injectTo: g.injectTo,
  }));
  return createHighlighterCore({
    engine: createOnigurumaEngine(import('shiki/wasm')),
    langs,
    themes: [light, dark],
  });
}
