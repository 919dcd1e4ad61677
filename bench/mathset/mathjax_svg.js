// MathJax 3 TeX-to-SVG over the formulas of a file (one a line), for comparison with mathset.
// usage: node mathjax_svg.js FORMULAS ROUNDS  — prints "ms_per_formula <number>".
'use strict';
const fs = require('fs');
const {mathjax} = require('mathjax-full/js/mathjax.js');
const {TeX} = require('mathjax-full/js/input/tex.js');
const {SVG} = require('mathjax-full/js/output/svg.js');
const {liteAdaptor} = require('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require('mathjax-full/js/handlers/html.js');
const {AllPackages} = require('mathjax-full/js/input/tex/AllPackages.js');

const [file, roundsText] = process.argv.slice(2);
const formulas = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
const rounds = Math.max(1, Number(roundsText) || 1);

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
// Paths written into every picture, like mathset's self-contained documents.
const doc = mathjax.document('', {
  InputJax: new TeX({packages: AllPackages}),
  OutputJax: new SVG({fontCache: 'none'}),
});
const convert = (tex) => adaptor.outerHTML(doc.convert(tex, {display: true}));

// One warm-up pass loads MathJax's lazily built tables, as mathset's first formula loads its font.
let bytes = 0;
for (const tex of formulas) {
  bytes += convert(tex).length;
}
const start = process.hrtime.bigint();
for (let r = 0; r < rounds; ++r) {
  for (const tex of formulas) {
    bytes += convert(tex).length;
  }
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
console.log(`ms_per_formula ${ms / (rounds * formulas.length)}`);
console.error(`(${formulas.length} formulas, ${rounds} rounds, ${bytes} bytes of SVG)`);
