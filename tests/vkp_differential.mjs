// The vkp reader held against the community's parser (@sie-js/vkp): generated
// patches, valid ones and ones with errors, each read by `vkptool show` and by
// the reference. Both must find errors on the same lines; vkptool must tell
// the first warning of each kind where the reference has the first of that
// kind, and count the rest as the reference finds them; and the shown patch,
// read by the reference, must give the same writes as the original without an
// error. Records are joined by backslashes anywhere in and between their items,
// and comments follow items without a blank. Each patch is written in
// Windows-1251 and in UTF-8 (sometimes with a byte order mark, comments with
// characters that Windows-1251 lacks): vkptool must read both alike.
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
const iconv = require('iconv-lite');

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
                'А', 'я', '\\`', '\\ ']));
        return '"' + parts.join('') + '"';
    }
    case 5: {
        if (bad) return pick(['XX', '??', 'YYZZ', 'hh']);
        const parts = [];
        for (let i = below(4); i >= 0; --i) parts.push(pick(['a', 'Q', '\\u0410', '\\xFF', 'А', '\\\'', '\\n']));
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

// Comments: some with characters that Windows-1251 lacks, which its form of
// the patch holds as "?".
const comments = [' ; a comment', ' // note', ' # remark', ' /* inline */', '\t;Абв', ' ; Łukasz 😀', ' /* Ż */'];
// Comments right after an item, without a blank.
const tightComments = ['/*c*/', '//c', ';c', '#c', '/* Ł */ ; d', '#pragma'];

// The line with a backslash and a line end put in at a few places after its
// address and before its comment, with blanks around them or not; not in an
// escape (after "\\x" the reference takes a backslash and a line end for the
// digits, and writes 00), nor before a sign. In a string only where it is the
// record's one join and the record has no mistake: after an error the
// reference reads on where its lexer recovers, which may be in a string that
// vkptool has passed, or a line that it takes for an offset.
function joinInside(line, bad) {
    const strings = [];
    const blanked = line.replace(/"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'/g, (m, at) => {
        strings.push([at, at + m.length]);
        return 'x'.repeat(m.length);
    });
    const comment = blanked.search(/;|#|\/\/|\/\*/);
    const end = comment < 0 ? line.length : comment;
    const colon = line.indexOf(':') + 1;
    const count = 1 + below(2);
    const inString = (at) => strings.some(([from, to]) => at > from && at < to);
    const places = [];
    for (let i = 0; i < count && end > colon; ++i) {
        const at = colon + below(end - colon);
        if (line.slice(Math.max(0, at - 5), at).includes('\\') || /^\s*[-+#]/.test(line.slice(at)) ||
            (inString(at) && (bad || count > 1)) || places.includes(at))
            continue;
        places.push(at);
    }
    places.sort((x, y) => y - x);
    for (const at of places) line = line.slice(0, at) + pick(['\\\n', '\\\n', ' \\\n', '\\\n ', ' \\\n\t']) + line.slice(at);
    return line;
}

function record(address, bad) {
    const addressText = (chance(20) ? '0x' : '') + address.toString(16).toUpperCase().padStart(chance(50) ? 8 : 1, '0');
    const mistake = bad ? below(7) : -1;
    const newField = field(mistake === 0);
    let line = `${addressText}:${pick([' ', '  ', '\t', ''])}`;
    if (mistake === 1) line += `${newField} ${newField} ${hex(2)}`;
    else if (mistake === 2) line += `${hex(2)} ${newField}${hex(4)}`;
    else if (mistake === 3) line += pick(['', ' ; nothing']);
    else if (mistake === 4) line += `${newField} ${pick(['*/', ', 11', 'G1', '0X12'])}`;
    else if (mistake === 5) line += `${hex(2)}${pick(tightComments)} ${newField}`;
    else if (mistake === 6) line += `${newField} ${pick(['#pragma enable undo', '#pragma x', '#pragmas'])}`;
    else if (chance(25)) line += newField;
    else {
        const length = fieldLength(newField);
        const oldField = length > 0 ? hex(2 * length + (chance(10) ? 2 : 0)) : '00';
        line += `${oldField} ${newField}`;
    }
    // Comments after the data, with a blank or right after the last item;
    // backslashes that join the next line anywhere in the record.
    if (chance(15)) line += pick(comments);
    else if (chance(10)) line += pick(tightComments);
    // (Not where a placeholder is: a join may make old data of it, which
    // vkptool refuses and the reference lets through.)
    if (chance(20) && !/XX|\?\?|YYZZ|hh/.test(line)) line = joinInside(line, bad);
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
            lines.push(pick(['', '   ', '; comment До', '// comment Łódź', '# comment', '\t; tabbed']));
        } else if (kind < 73) {
            const action = pick(['enable', 'disable']);
            lines.push(chance(10) ? `#pragma ${action} ${pick(['foo', 'UNDO', ''])}` : `#pragma ${action} ${pick(pragmaNames)}`);
        } else if (kind < 80) {
            const value = below(0x10000).toString(16);
            lines.push(chance(20) ? '+0' : `${pick(['+', '+', '-'])}${chance(30) ? '0x' : ''}${value}`);
            if (lines[lines.length - 1].startsWith('-')) lines[lines.length - 1] = '+' + lines[lines.length - 1].slice(1);
        } else if (kind < 85) {
            lines.push(pick(['/* a comment', '/* Ł 😀']), chance(50) ? ' over lines */' : '*/');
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

// The kind of a warning, from either parser's message.
function warningKind(message) {
    const rules = [
        [/^Old data is not specified|^a record without old data/, 'no old data'],
        [/^Trailing multiline comment end|^a "\*\/" without/, 'stray */'],
        [/^Useless "#pragma|changes nothing/, 'useless pragma'],
        [/^Unfinished multiline comment|^a comment that is not ended/, 'unfinished comment'],
        [/^Uncanceled offset|^the offset .* is still in force/, 'offset in force'],
        [/^a record that writes no bytes/, 'no bytes'],
    ];
    for (const [pattern, kind] of rules) if (pattern.test(message)) return kind;
    const pragma = /^Uncanceled pragma "(\w+)"|^"#pragma \w+ (\w+)" is still in force/.exec(message);
    if (pragma) return `${pragma[1] || pragma[2]} in force`;
    return `unknown: ${message}`;
}

// vkptool's diagnostics of one file: the told ones, and the counts after them.
function readDiagnostics(stderr, file) {
    const told = [];
    const more = [];
    let moreErrors = 0;
    for (const line of stderr.split('\n').filter(Boolean)) {
        const rest = line.startsWith(file) ? line.slice(file.length) : line;
        let m;
        if ((m = /^:(\d+):(\d+): (error|warning): (.*)$/.exec(rest)))
            told.push({ line: Number(m[1]), column: Number(m[2]), kind: m[3], message: m[4] });
        else if ((m = /^: warning: (\d+) more like this$/.exec(rest))) more.push(Number(m[1]));
        else if ((m = /^: (\d+) more errors$/.exec(rest))) moreErrors = Number(m[1]);
        else told.push({ line: -1, column: -1, kind: line, message: '' });
    }
    return { told, more, moreErrors };
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-differential-'));
let failures = 0;
for (let n = 0; n < Number(patchCount); ++n) {
    const text = patch();
    const file = path.join(folder, `patch-${n}.vkp`);
    const utf8File = path.join(folder, `patch-${n}.utf8.vkp`);
    fs.writeFileSync(file, iconv.encode(text, 'windows-1251'));
    fs.writeFileSync(utf8File, Buffer.concat([Buffer.from(chance(20) ? '\uFEFF' : '', 'utf8'), Buffer.from(text, 'utf8')]));
    const reference = vkpParse(vkpNormalize(fs.readFileSync(file)));
    const shown = spawnSync(vkptool, ['show', file], { encoding: 'latin1' });
    const shownUtf8 = spawnSync(vkptool, ['show', utf8File], { encoding: 'latin1' });
    const diagnostics = readDiagnostics(shown.stderr, file);
    const problems = [];
    const told = (d) => d.told.map((t) => `${t.line}:${t.column} ${t.kind}`).join('\n');
    const utf8Diagnostics = readDiagnostics(shownUtf8.stderr, utf8File);
    if (shownUtf8.stdout !== shown.stdout || told(utf8Diagnostics) !== told(diagnostics) ||
        utf8Diagnostics.more.join() !== diagnostics.more.join() || shownUtf8.status !== shown.status)
        problems.push(`the UTF-8 form reads otherwise:\n${shownUtf8.stdout}${shownUtf8.stderr}`);
    // Lines joined by a backslash count as the line that starts them: after
    // an error in a joined record the reference reads its later lines afresh
    // wherever its lexer recovers, while vkptool reports the record's one
    // error and reads on after it. (Either way the patch has an error.)
    const textLines = text.split(/\r\n|\r|\n/);
    const joins = (line) => line.endsWith('\\') &&
        !/;|#|\/\/|\/\*/.test(line.replace(/"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'/g, ''));
    const groupOf = [0];
    for (let line = 1; line <= textLines.length + 1; ++line)
        groupOf[line] = line > 1 && joins(textLines[line - 2] || '') ? groupOf[line - 1] : line;
    const group = (line) => groupOf[line] || line;
    // A record without data at the very end the reference places at 1:1.
    for (const e of reference.errors)
        if (e.loc.line === 1 && e.loc.column === 1 && /^Empty patch data record/.test(e.message))
            e.loc = { line: textLines.length, column: 1 };
    const errorLines = lineSet(diagnostics.told.filter((d) => d.kind === 'error').map((d) => group(d.line)));
    const referenceErrorLines = lineSet(reference.errors.map((e) => group(e.loc.line)));
    // Warnings count on lines without an error: a record with an error is
    // not applied, whatever else may be said of it. vkptool tells the first
    // of each kind, and then how many more of each kind that repeated, in
    // the order of the first ones.
    const errorGroups = new Set(reference.errors.map((e) => group(e.loc.line)));
    const onErrorLine = (line) => errorGroups.has(group(line));
    const referenceKinds = new Map();
    for (const w of reference.warnings.filter((w) => !onErrorLine(w.loc.line))) {
        const kind = warningKind(w.message);
        const known = referenceKinds.get(kind) || { line: Infinity, count: 0 };
        referenceKinds.set(kind, { line: Math.min(known.line, w.loc.line), count: known.count + 1 });
    }
    const toldWarnings = diagnostics.told.filter((d) => d.kind === 'warning' && !onErrorLine(d.line));
    const toldKinds = toldWarnings.map((d) => `${warningKind(d.message)} ${d.line}`);
    const expectedKinds = [...referenceKinds].map(([kind, k]) => `${kind} ${k.line}`);
    if ([...toldKinds].sort().join() !== [...expectedKinds].sort().join())
        problems.push(`first warnings: vkptool ${toldKinds.join(', ')}; reference ${expectedKinds.join(', ')}`);
    const expectedMore = toldWarnings.map((d) => (referenceKinds.get(warningKind(d.message)) || { count: 1 }).count - 1)
        .filter((count) => count > 0);
    if (diagnostics.more.join() !== expectedMore.join())
        problems.push(`more like this: vkptool ${diagnostics.more.join()}, reference ${expectedMore.join()}`);
    if (shown.status !== (reference.errors.length ? 2 : 0)) problems.push(`status ${shown.status}`);
    const reread = vkpParse(vkpNormalize(Buffer.from(shown.stdout, 'latin1')));
    if (reread.errors.length) problems.push(`the shown patch has errors: ${reread.errors[0].message}`);
    // The reference also hands on a record that has an error in its data; no
    // one applies a patch with errors, and vkptool shows only sound records.
    const hasError = (write) => {
        for (let line = group(write.loc.line); ; ++line) {
            if (onErrorLine(line)) return true;
            if (!joins(textLines[line - 1] || '')) return false;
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
