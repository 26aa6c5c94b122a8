// The words of the pass's findings for messages.
#include "pass_texts.h"

#include <algorithm>

#include "text.h"

namespace {

std::string hex_bytes(const unsigned char* bytes, std::size_t count) {
    // A long run is shown by its start.
    constexpr std::size_t shown = sizeof(held_bytes::bytes);
    std::string out;
    char digits[3] = {' '};
    for (std::size_t i = 0; i < count && i < shown; ++i) {
        put_hex_byte(bytes[i], digits + 1);
        out.append(i ? digits : digits + 1, i ? 3 : 2);
    }
    if (count > shown) out += " ...";
    return out;
}

std::string differs_text(const record_view& view, byte_span expected, const std::string& writer) {
    if (view.state == record_state::outside) return "it lies outside the image";
    return "the image holds " + hex_bytes(view.held.bytes, expected.size()) +
           (writer.empty() ? "" : " (written by " + writer + ")") + ", the patch expects " +
           hex_bytes(expected.data(), expected.size());
}

// "at AAAAAAAA to AAAAAAAA", of the first and the last byte of a range whose
// first has 32 bits, or "at AAAAAAAA running past FFFFFFFF" when its last
// has not: every address that a message shows has 32 bits, as a record's has.
std::string range_text(std::uint64_t first, std::uint64_t last) {
    const std::string start = "at " + address_text(static_cast<std::uint32_t>(first));
    if (last > UINT32_MAX) return start + " running past FFFFFFFF";
    return start + " to " + address_text(static_cast<std::uint32_t>(last));
}

}  // namespace

std::string address_text(std::uint32_t address) {
    char text[8];
    put_hex_address(address, text);
    return std::string(text, sizeof text);
}

std::string hex_text(const unsigned char* bytes, std::size_t count) { return hex_bytes(bytes, count); }

std::string why_record_differs(const record_view& view, byte_span expected) {
    return differs_text(view, expected, {});
}

std::string warning_text(warning_kind kind, const patch_record& record, const record_note& note) {
    switch (kind) {
    case warning_kind::applied_already: return "applied already, left as it is";
    case warning_kind::unchecked: return "no old data to check: written unchecked";
    case warning_kind::forced: return "written although it does not fit: " + misfit_text(record, note, false);
    case warning_kind::undone_already: return "undone already, left as it is";
    default: return "left as it is: " + misfit_text(record, note, true);
    }
}

std::string misfit_text(const patch_record& record, const record_note& note, bool undoing,
                        const std::string& writer) {
    if (note.no_old) return "no old data to write back";
    return differs_text(note.view, undoing ? new_data(record) : old_data(record), writer);
}

bool last_writer(const std::vector<patch>& patches, std::size_t patch_index, const patch_record& r,
                 std::size_t& writer_patch, std::size_t& writer_record) {
    const std::uint64_t from = r.address;
    const std::uint64_t to = from + expected_data(r).size();
    for (std::size_t pi = patch_index; pi-- > 0;) {
        const patch& p = patches[pi];
        if (!p.sound) continue;
        for (std::size_t ri = p.records.size(); ri-- > 0;) {
            const patch_record& w = p.records[ri];
            if (w.address < to && std::uint64_t{w.address} + new_length(w) > from) {
                writer_patch = pi;
                writer_record = ri;
                return true;
            }
        }
    }
    return false;
}

std::string outside_text(const image_access& image, const patch& p) {
    std::uint64_t lowest = UINT64_MAX, highest = 0;
    for (std::size_t i = 0; i < p.records.size(); ++i) {
        const patch_record& r = p.records[i];
        const std::uint64_t length = held_length(r);
        lowest = std::min<std::uint64_t>(lowest, r.address);
        highest = std::max<std::uint64_t>(highest, r.address + (length ? length - 1 : 0));
    }
    if (image.size == 0) return "every record lies outside the image, which is empty";
    return "every record lies outside the image (the records " + range_text(lowest, highest) + ", the image " +
           range_text(image.base, std::uint64_t{image.base} + image.size - 1) + "); is -b right?";
}
