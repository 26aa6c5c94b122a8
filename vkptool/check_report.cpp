// What check's forms of output share: the output in pieces, --only and the
// addresses.
#include "check_report.h"

#include "platform.h"
#include "text.h"

void pass_on(check_output& out, bool last) {
    constexpr std::size_t piece = 1024 * 1024;
    if (!last && out.text.size() < piece) return;
    if (!out.failed && !write_output(out.text.data(), out.text.size())) out.failed = true;
    out.text.clear();
}

bool shown(const image_command& c, check_verdict verdict) { return c.only == 0 || (c.only >> verdict & 1u) != 0; }

bool range_shown(const check_findings& found, const conflict_range& range) {
    for (const conflict_side& side : range.sides)
        if (shown(found.command, found.judged[side.patch_index])) return true;
    return false;
}

void add_long_address(std::string& out, std::uint64_t address) {
    // Not snprintf: a check --json of patches that overlap much writes
    // hundreds of thousands.
    char digits[hex_number_room];
    out.append(digits, put_hex_number(address, 8, digits));
}
