// The vkp reader held against the community's parser (@sie-js/vkp): generated
// patches, valid ones and ones with errors, each read by `vkptool show` and by
// the reference. Both must find errors on the same lines and the same warnings
// on the same lines, and the shown patch, read by the reference, must give the
// same writes as the original without an error.
//
//   node vkp_differential.mjs VKPTOOL MODULE_DIR [PATCHES] [SEED]
//
// MODULE_DIR holds node_modules/@sie-js/vkp. Exits 0 when every patch agrees,
// 1 with the first differences otherwise, 77 when the parser is not installed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [vkptool, moduleDir, patchCount = '300', seedText = '2026'] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(moduleDir), 'index.js'));
let reference;
try {
    reference = require.resolve('@sie-js/vkp');
} catch {
    console.log(`the community's parser is not installed in ${moduleDir} (make vkp-reference): skipped`);
    process.exit(77);
}
const { vkpNormalize, vkpParse } = await import(reference);

// xorshift32: the same patches for the same seed on every machine.
let state = Number(seedText) >>> 0 || 1;
function next() {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state;
}
const below = (n) => next() % n;
const chance = (percent) => below(100) < percent;
const pick = (items) => items[below(items.length)];
const hexDigits = '0123456789ABCDEFabcdef';
const hex = (count) => Array.from({ length: count }, () => pick(hexDigits)).join('');

const pragmaNames = ['old_equal_ff', 'undo', 'warn_no_old_on_apply', 'warn_if_new_exist_on_apply',
    'warn_if_old_exist_on_undo'];
const decimalWidths = [[1, 1], [2, 1], [3, 1], [5, 2], [8, 3], [10, 4], [13, 5], [15, 6], [17, 7], [20, 8]];

// A decimal of `digits` digits below 2^bits, with leading zeros.
function decimal(digits, bits) {
    let value = 0n;
    const limit = (1n << BigInt(bits)) - 1n;
    for (let i = 0; i < 22; ++i) value = value * 10n + BigInt(below(10));
    value %= limit + 1n;
    if (chance(20)) value = limit;
    return value.toString().padStart(digits, '0').slice(-digits);
}

// One item of a data field and how many bytes it gives; `bad` asks for a
// mistake in it.
function item(bad) {
    switch (below(bad ? 6 : 8)) {
    case 0: {
        const count = 1 + below(6);
        return bad ? hex(2 * count + 1) : hex(2 * count);
    }
    case 1: {
        const digits = bad ? 9 + below(3) : 1 + below(8);
        return '0x' + hex(digits).toLowerCase();
    }
    case 2: {
        const digits = bad ? 33 + below(2) : 1 + below(32);
        return '0n' + Array.from({ length: digits }, () => pick('01')).join('');
    }
    case 3: {
        if (bad) return '0i' + (chance(50) ? '1'.repeat(pick([4, 6, 7, 9, 11])) : pick(['256', '65536', '+128', '-32768']));
        const [digits, bytes] = pick(decimalWidths);
        if (chance(30)) return '0i' + pick(['+', '-']) + decimal(digits, 8 * bytes - 1);
        return '0i' + decimal(digits, 8 * bytes);
    }
    case 4: {
        if (bad) return pick(['"a\\q"', '"\\x80"', '"a/*b"', '"a//b"', '"\\400"', "'\\u12'"]);
        const parts = [];
        for (let i = below(6); i >= 0; --i)
            parts.push(pick(['a', 'Z', ' ', '\\n', '\\t', '\\"', '\\\\', '\\x41', '\\101', '\\0', '\\/\\*', '\\e',
                '\xC0', '\xFF', '\\`', '\\ ']));
        return '"' + parts.join('') + '"';
    }
    case 5: {
        if (bad) return pick(['XX', '??', 'YYZZ', 'hh']);
        const parts = [];
        for (let i = below(4); i >= 0; --i) parts.push(pick(['a', 'Q', '\\u0410', '\\xFF', '\xC0', '\\\'', '\\n']));
        return "'" + parts.join('') + "'";
    }
    default: return hex(2 * (1 + below(16)));
    }
}

// A data field of a few items, written together where that is unambiguous or
// with commas.
function field(bad) {
    const items = [];
    const count = 1 + below(3);
    const wrongAt = bad ? below(count) : -1;
    for (let i = 0; i < count; ++i) items.push(item(i === wrongAt));
    let text = items[0];
    for (let i = 1; i < count; ++i) {
        const together = /^[0-9A-Fa-f]+$/.test(items[i - 1]) && /^["']/.test(items[i]);
        text += (together && chance(50) ? '' : pick([',', ',', ',,'])) + items[i];
    }
    return text;
}

// The bytes a field gives, as the reference reads it: to make old data of the
// same length.
function fieldLength(text) {
    const result = vkpParse(`0: ${text}\n`);
    return result.writes.length ? result.writes[0].new.length : 0;
}

function record(address, bad) {
    const addressText = (chance(20) ? '0x' : '') + address.toString(16).toUpperCase().padStart(chance(50) ? 8 : 1, '0');
    const mistake = bad ? below(5) : -1;
    const newField = field(mistake === 0);
    let line = `${addressText}:${pick([' ', '  ', '\t', ''])}`;
    if (mistake === 1) line += `${newField} ${newField} ${hex(2)}`;
    else if (mistake === 2) line += `${hex(2)} ${newField}${hex(4)}`;
    else if (mistake === 3) line += pick(['', ' ; nothing']);
    else if (mistake === 4) line += `${newField} ${pick(['*/', ', 11', 'G1', '0X12'])}`;
    else if (chance(25)) line += newField;
    else {
        const length = fieldLength(newField);
        const oldField = length > 0 ? hex(2 * length + (chance(10) ? 2 : 0)) : '00';
        line += `${oldField} ${newField}`;
    }
    // A backslash at the end joins the next line, between the fields or in
    // the last one; or a comment ends the line.
    if (chance(15)) line += pick([' ; a comment', ' // note', ' # remark', ' /* inline */', '\t;\xC0\xE1\xE2']);
    else if (chance(5)) {
        const space = line.lastIndexOf(' ');
        if (space > 0 && !/["';#/]/.test(line.slice(space))) line = line.slice(0, space) + ' \\\n' + line.slice(space + 1);
    }
    return line;
}

function patch() {
    const lines = [];
    let address = 0x1000 + below(0x100000);
    const count = 1 + below(40);
    for (let i = 0; i < count; ++i) {
        const kind = below(100);
        if (kind < 55) {
            lines.push(record(address, chance(8)));
            address += 1 + below(0x200);
        } else if (kind < 63) {
            lines.push(pick(['', '   ', '; comment \xC4\xEE', '// comment', '# comment', '\t; tabbed']));
        } else if (kind < 73) {
            const action = pick(['enable', 'disable']);
            lines.push(chance(10) ? `#pragma ${action} ${pick(['foo', 'UNDO', ''])}` : `#pragma ${action} ${pick(pragmaNames)}`);
        } else if (kind < 80) {
            const value = below(0x10000).toString(16);
            lines.push(chance(20) ? '+0' : `${pick(['+', '+', '-'])}${chance(30) ? '0x' : ''}${value}`);
            if (lines[lines.length - 1].startsWith('-')) lines[lines.length - 1] = '+' + lines[lines.length - 1].slice(1);
        } else if (kind < 85) {
            lines.push('/* a comment', chance(50) ? ' over lines */' : '*/');
        } else if (kind < 88) {
            lines.push(pick(['*/', 'garbage here', '12 : 34', '+ 10', ':11']));
        } else {
            lines.push(record(address, false));
            address += 1 + below(0x40);
        }
    }
    if (chance(70)) lines.push('+0');
    const ending = pick(['\n', '\r\n', '\n', '\r']);
    return lines.join(ending) + (chance(80) ? ending : '');
}

const activePragmas = (write) =>
    ['warn_no_old_on_apply', 'warn_if_new_exist_on_apply', 'warn_if_old_exist_on_undo', 'undo']
        .filter((name) => write.pragmas[name]).join(',');
const describeWrite = (write) =>
    `${write.addr.toString(16).toUpperCase().padStart(8, '0')}: ${write.old ? write.old.toString('hex').toUpperCase() : '-'} ` +
    `${write.new.toString('hex').toUpperCase()} [${activePragmas(write)}]`;
const lineSet = (items) => [...new Set(items)].sort((a, b) => a - b).join(',');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-differential-'));
let failures = 0;
for (let n = 0; n < Number(patchCount); ++n) {
    const text = patch();
    const file = path.join(folder, `patch-${n}.vkp`);
    fs.writeFileSync(file, Buffer.from(text, 'latin1'));
    const reference = vkpParse(vkpNormalize(fs.readFileSync(file)));
    const shown = spawnSync(vkptool, ['show', file], { encoding: 'latin1' });
    const diagnostics = shown.stderr.split('\n').filter(Boolean).map((line) => {
        const m = /^[^:]*:(\d+):(\d+): (error|warning): /.exec(line.slice(file.length));
        return m ? { line: Number(m[1]), kind: m[3] } : { line: -1, kind: line };
    });
    const problems = [];
    const errorLines = lineSet(diagnostics.filter((d) => d.kind === 'error').map((d) => d.line));
    const referenceErrorLines = lineSet(reference.errors.map((e) => e.loc.line));
    if (errorLines !== referenceErrorLines) problems.push(`error lines: vkptool ${errorLines}, reference ${referenceErrorLines}`);
    // Warnings count on lines without an error: a record with an error is
    // not applied, whatever else may be said of it.
    const errorLineSet = new Set(reference.errors.map((e) => e.loc.line));
    const warningLines = lineSet(diagnostics.filter((d) => d.kind === 'warning' && !errorLineSet.has(d.line)).map((d) => d.line));
    const referenceWarningLines = lineSet(reference.warnings.map((w) => w.loc.line).filter((line) => !errorLineSet.has(line)));
    if (warningLines !== referenceWarningLines)
        problems.push(`warning lines: vkptool ${warningLines}, reference ${referenceWarningLines}`);
    if (shown.status !== (reference.errors.length ? 2 : 0)) problems.push(`status ${shown.status}`);
    const reread = vkpParse(vkpNormalize(Buffer.from(shown.stdout, 'latin1')));
    if (reread.errors.length) problems.push(`the shown patch has errors: ${reread.errors[0].message}`);
    // The reference also hands on a record that has an error in its data; no
    // one applies a patch with errors, and vkptool shows only sound records.
    const textLines = text.split(/\r\n|\r|\n/);
    const hasError = (write) => {
        for (let line = write.loc.line; ; ++line) {
            if (errorLineSet.has(line)) return true;
            if (!(textLines[line - 1] || '').endsWith('\\')) return false;
        }
    };
    const expected = reference.writes.filter((w) => !hasError(w)).map(describeWrite).join('\n');
    const got = reread.writes.map(describeWrite).join('\n');
    if (expected !== got) problems.push(`writes differ:\n  reference:\n${expected}\n  shown:\n${got}`);
    if (problems.length) {
        ++failures;
        if (failures <= Number(process.env.VKP_SHOW_FAILURES || 3)) {
            console.log(`patch ${n} (${file}):\n${text}\n-- vkptool stderr:\n${shown.stderr}-- reference errors:`);
            for (const e of reference.errors) console.log(`  ${e.loc.line}:${e.loc.column} ${e.message.split('\n')[0]}`);
            for (const w of reference.warnings) console.log(`  warning ${w.loc.line}:${w.loc.column} ${w.message.split('\n')[0]}`);
            console.log(problems.join('\n'));
        }
    }
}
if (failures === 0) fs.rmSync(folder, { recursive: true });
console.log(`${Number(patchCount) - failures} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
