// The community's vkp parser reading one patch, for the benchmark's reader
// row: node vkp_reference.mjs PATCH MODULE_DIR. Prints how many writes it
// found, so that its work is done and can be checked.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [patch, moduleDir] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(moduleDir), 'index.js'));
const { vkpNormalize, vkpParse } = await import(require.resolve('@sie-js/vkp'));
const result = vkpParse(vkpNormalize(fs.readFileSync(patch)));
console.log(`${result.writes.length} writes, ${result.errors.length} errors`);
