// The words of the pass's findings for messages.
#include "pass_texts.h"

#include <algorithm>

#include "text.h"

namespace {

// The bytes from `from` on, at most shown_bytes of them, with " ..." after
// them when the `count` bytes go on.
std::string hex_bytes(const unsigned char* bytes, std::size_t from, std::size_t count) {
    std::string out;
    char digits[3] = {' '};
    for (std::size_t i = from; i < count && i - from < shown_bytes; ++i) {
        put_hex_byte(bytes[i - from], digits + 1);
        out.append(i > from ? digits : digits + 1, i > from ? 3 : 2);
    }
    if (count - from > shown_bytes) out += " ...";
    return out;
}

// The first byte that differs, by its address when it is not the record's
// first, and the image's and the patch's bytes around it, from where they
// start when that is not the record's address.
std::string differs_text(const record_view& view, std::uint32_t address, byte_span expected,
                         const std::string& writer) {
    if (view.state == record_state::outside) return "it lies outside the image";
    const std::size_t from = shown_from(view.differs_at, expected.size());
    // A record's address names its first byte already.
    std::string text = view.differs_at == 0 ? "" : "first difference at " + address_text(address + view.differs_at) + ": ";
    if (from > 0) text += "from " + address_text(static_cast<std::uint32_t>(address + from)) + " ";
    return text + "the image holds " + hex_bytes(view.held.bytes, from, expected.size()) +
           (writer.empty() ? "" : " (written by " + writer + ")") + ", the patch expects " +
           hex_bytes(expected.data() + from, from, expected.size());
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

std::string why_record_differs(const record_view& view, std::uint32_t address, byte_span expected) {
    return differs_text(view, address, expected, {});
}

std::string shown_hex(const record_view& view, byte_span expected, std::string& expects) {
    const std::size_t from = shown_from(view.differs_at, expected.size());
    const std::size_t count = std::min(expected.size() - from, shown_bytes);
    char digits[2 * shown_bytes];
    put_hex_bytes(expected.data() + from, count, digits);
    expects.assign(digits, 2 * count);
    put_hex_bytes(view.held.bytes, count, digits);
    return std::string(digits, 2 * count);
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
    return differs_text(note.view, record.address, undoing ? new_data(record) : old_data(record), writer);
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

std::string past_end_text(const image_access& image, const std::vector<patch>& patches,
                          const std::vector<bool>& within_fit) {
    const std::uint64_t image_end = std::uint64_t{image.base} + image.size;
    const patch* first = nullptr;
    std::size_t count = 0;
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        if (!p.sound || !within_fit[pi]) continue;
        bool within = false, past = false;
        for (std::size_t i = 0; i < p.records.size() && !(within && past); ++i) {
            const patch_record& r = p.records[i];
            const std::uint64_t last = std::uint64_t{r.address} + held_length(r);
            if (r.address >= image.base && last <= image_end) within = true;
            if (r.address >= image.base && last > image_end) past = true;
        }
        if (!within || !past) continue;
        if (count++ == 0) first = &p;
    }
    if (first == nullptr) return {};
    // The end has 32 bits but for an image that reaches the last address.
    const std::string at =
        image_end > UINT32_MAX ? "FFFFFFFF" : address_text(static_cast<std::uint32_t>(image_end));
    std::string names = first->name;
    if (count > 1) names += " and of " + std::to_string(count - 1) + (count == 2 ? " more patch" : " more patches");
    return "records of " + names + " run past the image's end at " + at + ": is the dump cut short?";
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
