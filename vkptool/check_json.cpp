// check --json: JSON Lines, an object a patch, then one for each range where
// patches conflict, with what each of them leaves and needs there.
#include <cstring>
#include <string>

#include "check_report.h"
#include "json_lines.h"
#include "messages.h"
#include "pass_texts.h"
#include "text.h"

namespace {

void add_json_count(std::string& out, const char* key, std::size_t count) {
    out += std::string(",\"") + key + "\":" + std::to_string(count);
}

// A patch as JSON names it, as a value: its name as given (add_json_name).
std::string json_name(const char* name) {
    std::string value;
    if (std::strcmp(name, "-") == 0)
        add_json_string(value, "<stdin>");
    else
        add_json_name(value, name);
    return value;
}

// The object of one patch.
void add_patch(check_output& w, const check_findings& found, std::size_t pi) {
    std::string& out = w.text;
    const patch& p = found.patches[pi];
    const patch_verdict& v = found.verdicts[pi];
    const check_verdict verdict = found.judged[pi];
    out += "{\"name\":";
    out += json_name(found.command.patches[pi]);
    out += std::string(",\"verdict\":\"") + verdict_keyword(verdict) + "\"";
    if (verdict != verdict_errors) {
        add_json_count(out, "records", p.records.size());
        add_json_count(out, "applied", v.applied);
        add_json_count(out, "applicable", v.pending - v.unchecked);
        add_json_count(out, "unchecked", v.unchecked);
        add_json_count(out, "differ", v.differ - v.outside);
        add_json_count(out, "outside", v.outside);
    }
    if (verdict == verdict_unfit) {
        const patch_record& r = p.records[v.first_differing];
        const record_view& view = v.first_differing_view;
        out += ",\"first_misfit\":{\"address\":" + std::to_string(r.address);
        if (r.line != unknown_line) add_json_count(out, "line", r.line);
        if (view.state == record_state::outside) {
            out += ",\"outside\":true}";
        } else {
            const byte_span expected = expected_data(r);
            std::string expects;
            const std::string holds = shown_hex(view, expected, expects);
            add_json_count(out, "differs_at", r.address + std::size_t{view.differs_at});
            add_json_count(out, "shown_at", r.address + shown_from(view.differs_at, expected.size()));
            out += ",\"holds\":\"" + holds + "\",\"expects\":\"" + expects + "\"}";
        }
    }
    const patch_header& header = found.headers[pi];
    out += ",\"header\":";
    add_json_string(out, header.text);
    if (!header.author.empty()) {
        out += ",\"author\":";
        add_json_string(out, header.author);
    }
    out += ",\"firmware\":";
    const patch_firmware named = firmware_of(firmware_code{found.patches[pi].firmware});
    const char* firmware = named.name;
    if (*firmware == '\0')
        out += "null";
    else
        add_json_string(out, firmware);
    out += "}\n";
}

// "11 -- 22 ...": of the side's bytes, those of the kind asked for (the
// needed ones or the left ones), -- for the others, as the text's -v.
void add_side_bytes(std::string& out, const conflict_side& side, bool needed, std::uint64_t length) {
    out += '"';
    for (unsigned i = 0; i < side.count; ++i) {
        if (i) out += ' ';
        const bool untouched = (side.untouched >> i & 1u) != 0;
        if (untouched || ((side.needed >> i & 1u) != 0) != needed) {
            out += "--";
            continue;
        }
        char digits[2];
        put_hex_byte(side.bytes[i], digits);
        out.append(digits, 2);
    }
    if (length > side.count) out += " ...";
    out += '"';
}

void add_conflict(check_output& w, const check_findings& found, const conflict_range& range) {
    std::string& out = w.text;
    if (w.names.empty())
        for (int pi = 0; pi < found.command.patch_count; ++pi) w.names.push_back(json_name(found.command.patches[pi]));
    out += "{\"conflict\":{\"first\":\"";
    add_long_address(out, range.first);
    out += "\",\"last\":\"";
    add_long_address(out, range.last);
    out += "\"},\"patches\":[";
    const std::uint64_t length = range.last - range.first + 1;
    for (std::size_t i = 0; i < range.sides.size(); ++i) {
        const conflict_side& side = range.sides[i];
        out += i ? ",{\"name\":" : "{\"name\":";
        out += w.names[side.patch_index];
        out += ",\"leaves\":";
        add_side_bytes(out, side, false, length);
        out += ",\"needs\":";
        add_side_bytes(out, side, true, length);
        out += "}";
    }
    out += "]}\n";
}

}  // namespace

const check_form json_lines_form = {true, add_patch, add_conflict};
