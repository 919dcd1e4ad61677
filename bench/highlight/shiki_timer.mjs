// shiki's side of the highlighter benchmark, set up as our highlighter is, with the dark theme.
// Reads requests from stdin, one per line, "LANGUAGE<TAB>FILE", tokenizes the file once and answers
// with the CPU seconds it took. The file is read (and kept) outside the timing.
//   node bench/highlight/shiki_timer.mjs
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dark, referenceHighlighter } from '../../highlight/tests/shiki_setup.mjs';

const highlighter = await referenceHighlighter();
const texts = new Map();
process.stdout.write('ready\n');
for await (const request of createInterface({ input: process.stdin })) {
  const [lang, file] = request.split('\t');
  if (!texts.has(file)) {
    texts.set(file, readFileSync(file, 'utf8'));
  }
  const code = texts.get(file);
  const start = process.cpuUsage();
  const lines = highlighter.codeToTokensBase(code, { lang, theme: dark.name, tokenizeTimeLimit: 0 });
  const used = process.cpuUsage(start);
  const seconds = (used.user + used.system) / 1e6;
  process.stdout.write(`${seconds} ${lines.length}\n`);
}
