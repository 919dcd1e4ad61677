// shiki's side of the cold-start benchmark: in a fresh node process, load shiki with one language
// and the dark theme, colour one block, and print the CPU seconds that took (the process start and
// the reading of the block left out).
//   node bench/highlight/shiki_first.mjs LANGUAGE FILE
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const [lang, file] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const code = readFileSync(file, 'utf8');
const theme = JSON.parse(
  readFileSync(join(here, '..', '..', 'node_modules', 'tm-themes', 'themes', 'dracula.json'), 'utf8'),
);
const before = process.cpuUsage();
const { createHighlighter } = await import('shiki');
const highlighter = await createHighlighter({ langs: [lang], themes: [theme] });
const lines = highlighter.codeToTokensBase(code, { lang, theme: theme.name });
const used = process.cpuUsage(before);
process.stdout.write(`${(used.user + used.system) / 1e6} ${lines.length}\n`);
