// Reference colours from shiki for the comparison test and the benchmark: the same grammar
// collection (tm-grammars, all of it, so embedded languages resolve as in our build) and the same
// two themes. Prints JSON: { "<file>": { "light": [[[text, "#rrggbb"], ...] per line], "dark": ... } }.
//   node highlight/tests/shiki_colours.mjs [--time] FILE...   (language = file name before the first dot)
import { readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHighlighterCore } from 'shiki/core';
import { createOnigurumaEngine } from 'shiki/engine/oniguruma';
import { grammars } from 'tm-grammars';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, '..', '..', 'node_modules');
// Every grammar is loaded, so embedded ones resolve by scope name without listing them.
const langs = grammars.map((g) => ({
  ...JSON.parse(readFileSync(join(modules, 'tm-grammars', 'grammars', `${g.name}.json`), 'utf8')),
  name: g.name,
  scopeName: g.scopeName,
  aliases: g.aliases,
  injectTo: g.injectTo,
}));
const light = JSON.parse(readFileSync(join(here, '..', 'data', 'inspired_github.json'), 'utf8'));
const dark = JSON.parse(readFileSync(join(modules, 'tm-themes', 'themes', 'dracula.json'), 'utf8'));
const highlighter = await createHighlighterCore({
  engine: createOnigurumaEngine(import('shiki/wasm')),
  langs,
  themes: [light, dark],
});

const args = process.argv.slice(2);
const timing = args[0] === '--time';
const files = timing ? args.slice(1) : args;
const out = {};
for (const file of files) {
  const code = readFileSync(file, 'utf8');
  const lang = basename(file).split('.')[0];
  if (timing) {
    // Lines per second, first use (grammar compile) excluded.
    highlighter.codeToTokensBase(code.slice(0, 200), { lang, theme: dark.name });
    const lines = code.split('\n').length;
    const start = process.hrtime.bigint();
    let rounds = 0;
    while (process.hrtime.bigint() - start < 1_000_000_000n || rounds < 2) {
      highlighter.codeToTokensBase(code, { lang, theme: dark.name, tokenizeTimeLimit: 0 });
      ++rounds;
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    out[basename(file)] = (lines * rounds) / seconds;
    continue;
  }
  out[basename(file)] = {};
  for (const [key, theme] of [['light', light.name], ['dark', dark.name]]) {
    const lines = highlighter.codeToTokensBase(code, { lang, theme, mergeWhitespaces: false, tokenizeTimeLimit: 0 });
    out[basename(file)][key] = lines.map((line) => line.map((t) => [t.content, (t.color ?? '').toLowerCase()]));
  }
}
process.stdout.write(JSON.stringify(out));
