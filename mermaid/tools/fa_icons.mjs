// Writes the Font Awesome outline table compiled into the renderer: every icon of the pinned
// @fortawesome/fontawesome-free package (solid, regular and brands), with its width and path, sorted by
// style and name so that the renderer can search it by bisection. Icons that share an outline (old
// names kept as aliases) share one path.
//   node fa_icons.mjs <node_modules> <output .inc>
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [modules, output] = process.argv.slice(2);
if (!modules || !output) {
  console.error("usage: fa_icons.mjs <node_modules> <output>");
  process.exit(2);
}
const base = path.join(modules, "@fortawesome", "fontawesome-free", "svgs");
const version = JSON.parse(
  readFileSync(path.join(modules, "@fortawesome", "fontawesome-free", "package.json"), "utf8")).version;

const paths = new Map();  // outline -> index
const icons = [];
for (const [style, letter] of [["brands", "b"], ["regular", "r"], ["solid", "s"]]) {
  // Sorted by name, not file name: "ban" comes before "ban-smoking" although "ban.svg" does not.
  const names = readdirSync(path.join(base, style)).filter((f) => f.endsWith(".svg")).map((f) => f.slice(0, -4));
  for (const name of names.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))) {
    const file = `${name}.svg`;
    if (!/^[a-z0-9-]+$/.test(name)) throw new Error(`unexpected icon name: ${style}/${name}`);
    const svg = readFileSync(path.join(base, style, file), "utf8");
    const box = /viewBox="0 0 ([0-9.]+) ([0-9.]+)"/.exec(svg);
    const outline = [...svg.matchAll(/<path[^>]*\sd="([^"]+)"/g)].map((m) => m[1]).join(" ");
    if (!box || !outline) throw new Error(`no outline in ${style}/${name}`);
    if (!/^[0-9A-Za-z .,-]+$/.test(outline)) throw new Error(`unexpected path data in ${style}/${name}`);
    if (!paths.has(outline)) paths.set(outline, paths.size);
    icons.push(`{'${letter}', "${name}", ${Number(box[1])}, ${Number(box[2])}, ${paths.get(outline)}},`);
  }
}
const outlines = [...paths.keys()].map((d) => `"${d}",`);
// Included where IconEntry is declared; the file stays ASCII.
writeFileSync(
  output,
  `// Generated from @fortawesome/fontawesome-free ${version} by mermaid/tools/fa_icons.mjs.\n` +
    `// Font Awesome Free icons by Fonticons, Inc., CC BY 4.0 (https://fontawesome.com/license/free).\n` +
    `const char* const kOutlines[] = {\n${outlines.join("\n")}\n};\n` +
    `constexpr IconEntry kIcons[] = {\n${icons.join("\n")}\n};\n`);
