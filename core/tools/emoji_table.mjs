// Writes the emoji shortcode table compiled into the library: every name of the pinned gemoji
// package with its emoji, sorted by name so that the library can search it by bisection.
//   node emoji_table.mjs <node_modules> <output .inc>
import { writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import path from "node:path";

const [modules, output] = process.argv.slice(2);
if (!modules || !output) {
  console.error("usage: emoji_table.mjs <node_modules> <output>");
  process.exit(2);
}
const { gemoji } = await import(pathToFileURL(path.join(modules, "gemoji", "index.js")).href);

const entries = new Map();
for (const entry of gemoji) {
  for (const name of entry.names) {
    if (!/^[a-z0-9_+-]+$/.test(name)) throw new Error(`unexpected shortcode name: ${name}`);
    if (!entries.has(name)) entries.set(name, entry.emoji);
  }
}
const names = [...entries.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

// Every byte of the emoji is written as an escape, so the file stays ASCII.
const escape = (text) =>
  [...Buffer.from(text, "utf8")].map((b) => "\\x" + b.toString(16).padStart(2, "0")).join("");
const lines = names.map((name) => `{"${name}", "${escape(entries.get(name))}"},`);
writeFileSync(output, `// Generated from gemoji by core/tools/emoji_table.mjs.\n${lines.join("\n")}\n`);
