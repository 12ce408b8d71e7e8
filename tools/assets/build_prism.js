// Writes one Prism script with the core and the languages the code views
// show, in an order that satisfies their dependencies (Prism's own resolver).
// Usage: node build_prism.js <node_modules> <out.js> <language>...
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, out, ...languages] = process.argv.slice(2);
const dir = path.join(modules, 'prismjs');
const getLoader = require(path.join(dir, 'dependencies.js'));
const components = require(path.join(dir, 'components.json'));
const parts = [fs.readFileSync(path.join(dir, 'components/prism-core.min.js'), 'utf8')];
getLoader(components, languages).load((id) => {
  parts.push(fs.readFileSync(path.join(dir, `components/prism-${id}.min.js`), 'utf8'));
});
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, parts.join(';\n') + '\n');
