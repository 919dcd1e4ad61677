// Reference colours from shiki for the comparison test: the same grammar
// collection (tm-grammars, all of it, so embedded languages resolve as in our build) and the same
// two themes. Prints JSON: { "<file>": { "light": [[[text, "#rrggbb"], ...] per line], "dark": ... } }.
//   node highlight/tests/shiki_colours.mjs FILE...   (language = file name before the first dot)
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { dark, light, referenceHighlighter } from './shiki_setup.mjs';

const highlighter = await referenceHighlighter();
const files = process.argv.slice(2);
const out = {};
for (const file of files) {
  const code = readFileSync(file, 'utf8');
  const lang = basename(file).split('.')[0];
  out[basename(file)] = {};
  for (const [key, theme] of [['light', light.name], ['dark', dark.name]]) {
    const lines = highlighter.codeToTokensBase(code, { lang, theme, mergeWhitespaces: false, tokenizeTimeLimit: 0 });
    out[basename(file)][key] = lines.map((line) => line.map((t) => [t.content, (t.color ?? '').toLowerCase()]));
  }
}
process.stdout.write(JSON.stringify(out));
