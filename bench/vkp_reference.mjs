// The community's vkp parser reading patches, for the benchmark's reader and
// check rows: node vkp_reference.mjs MODULE_DIR PATCH... Prints how many
// writes it found, so that its work is done and can be checked.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [moduleDir, ...patches] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(moduleDir), 'index.js'));
const { vkpNormalize, vkpParse } = await import(require.resolve('@sie-js/vkp'));
let writes = 0;
let errors = 0;
for (const patch of patches) {
    const result = vkpParse(vkpNormalize(fs.readFileSync(patch)));
    writes += result.writes.length;
    errors += result.errors.length;
}
console.log(`${writes} writes, ${errors} errors`);
