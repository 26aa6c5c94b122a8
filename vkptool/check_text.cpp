// check's text: a line a patch (with -v one a record), then a line a
// conflict (with -v what each patch leaves or needs there).
#include <string>

#include "check_report.h"
#include "messages.h"
#include "pass_texts.h"
#include "text.h"

namespace {

const char* state_name(const record_view& view) {
    switch (view.state) {
    case record_state::outside: return "does not fit: it lies outside the image";
    case record_state::applied_and_applicable: return "applied and applicable (its old and new data are the same)";
    case record_state::applied: return "applied";
    case record_state::applicable: return "applicable";
    case record_state::unchecked: return "unchecked: no old data";
    default: return nullptr;
    }
}

// "N records" or "1 record".
std::string records_text(std::size_t count, const char* after = "") {
    return std::to_string(count) + (count == 1 ? " record" : " records") + after;
}

// The line of one patch that `check` writes: `applied` when apply of the
// patch alone would change no byte, `applicable` or `partly applied` when it
// would change some and succeed, `does not fit` when it would fail.
std::string verdict_line(const image_access& image, const patch& p, const patch_verdict& v) {
    if (v.differ > 0) {
        if (v.outside == v.records) return p.name + ": does not fit: " + outside_text(image, p);
        // Most likely a patch for another firmware; one record says more by
        // its bytes.
        if (v.with_old >= 2 && v.with_old_differ == v.with_old)
            return p.name + ": does not fit: none of its " + std::to_string(v.with_old) + " records match this image";
        const patch_record& first = p.records[v.first_differing];
        return p.name + ": does not fit: " + std::to_string(v.differ) + " of " + records_text(v.records) +
               (v.differ == 1 ? " differs" : " differ") + "; the first at " + address_text(first.address) + ": " +
               why_record_differs(v.first_differing_view, first.address, expected_data(first));
    }
    if (!v.changes) return p.name + ": applied";
    if (v.only_applied == 0) {
        if (v.unchecked == 0) return p.name + ": applicable";
        return p.name + ": applicable, " + records_text(v.unchecked, " without old data");
    }
    return p.name + ": partly applied: " + std::to_string(v.applied) + " of " + records_text(v.records);
}

// The patch's line without the firmware: why it was not judged, or its
// verdict, after the patch's name.
std::string judged_line(const check_findings& found, std::size_t pi) {
    const patch& p = found.patches[pi];
    if (!p.read) return p.name + ": cannot be read";
    if (!p.sound) return p.name + ": has errors, which are shown above";
    // Nothing to judge: neither applied nor applicable.
    if (p.records.empty()) return p.name + ": has no records";
    return verdict_line(found.image, p, found.verdicts[pi]);
}

// The patch's line, the firmware its header names after its name:
// "NAME [S75v47]: ...".
std::string patch_line(const check_findings& found, std::size_t pi) {
    std::string line = judged_line(found, pi);
    const patch_firmware named = firmware_of(firmware_code{found.patches[pi].firmware});
    const char* firmware = named.name;
    if (*firmware != '\0') line.insert(found.patches[pi].name.size(), std::string(" [") + firmware + "]");
    return line;
}

// check -v: each record's state.
void add_record_lines(std::string& out, const patch& p, const patch_verdict& verdict) {
    for (std::size_t r = 0; r < p.records.size(); ++r) {
        const patch_record& record = p.records[r];
        const record_view& view = verdict.views[r];
        const char* state = state_name(view);
        out += "  " + address_text(record.address) + ": " +
               (state ? std::string(state) : "differs: " + why_record_differs(view, record.address, expected_data(record))) + "\n";
    }
}

void add_patch(check_output& w, const check_findings& found, std::size_t pi) {
    w.text += patch_line(found, pi) + "\n";
    const check_verdict v = found.judged[pi];
    if (found.command.verbose && v != verdict_errors && v != verdict_empty)
        add_record_lines(w.text, found.patches[pi], found.verdicts[pi]);
}

// check -v under a conflict: what each patch leaves or needs over the
// range's first bytes, needed ones in brackets where it does both, and --
// where it does neither.
std::string side_text(const patch& p, const conflict_side& side, std::uint64_t length) {
    const std::uint16_t all = static_cast<std::uint16_t>((1u << side.count) - 1);
    const std::uint16_t left = static_cast<std::uint16_t>(all & ~side.needed & ~side.untouched);
    const bool mixed = left != 0 && side.needed != 0;
    const char* verb = mixed ? " leaves and [needs] " : side.needed != 0 ? " needs " : " leaves ";
    std::string text = "  " + p.name + verb;
    for (unsigned i = 0; i < side.count; ++i) {
        if (i) text += ' ';
        if ((side.untouched >> i & 1u) != 0) {
            text += "--";
            continue;
        }
        const bool bracket = mixed && (side.needed >> i & 1u) != 0;
        char digits[2];
        put_hex_byte(side.bytes[i], digits);
        if (bracket) text += '[';
        text.append(digits, 2);
        if (bracket) text += ']';
    }
    if (length > side.count) text += " ...";
    return text + "\n";
}

void add_conflict(check_output& w, const check_findings& found, const conflict_range& range) {
    std::string& out = w.text;
    // Appended piece by piece: a string made for each name was a copy and an
    // allocation for each of 150,000 sides in a check of 10,000 patches.
    out += "conflict: ";
    add_long_address(out, range.first);
    out += " to ";
    add_long_address(out, range.last);
    out += ":";
    for (std::size_t i = 0; i < range.sides.size(); ++i) {
        out += i ? ", " : " ";
        out += found.patches[range.sides[i].patch_index].name;
    }
    out += "\n";
    if (!found.command.verbose) return;
    for (const conflict_side& side : range.sides)
        out += side_text(found.patches[side.patch_index], side, range.last - range.first + 1);
}

}  // namespace

const check_form text_form = {false, add_patch, add_conflict};
