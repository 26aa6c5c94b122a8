// The plain form of a patch, a record at a time.
#include "plain_form.h"

#include <cstring>

#include "text.h"

namespace {

void put_pragmas(plain_form& form, const bool (&wanted)[vkp_pragma_count], std::string& out) {
    // old_equal_ff is written out in the data, so its pragma never is.
    for (int p = 0; p < vkp_pragma_count; ++p) {
        if (p == old_equal_ff || form.shown[p] == wanted[p]) continue;
        out += wanted[p] ? "#pragma enable " : "#pragma disable ";
        out += vkp_pragma_names[p];
        out += '\n';
        form.shown[p] = wanted[p];
    }
}

void put_hex(const unsigned char* bytes, std::size_t count, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + 2 * count);
    put_hex_bytes(bytes, count, out.data() + at);
}

}  // namespace

plain_form start_plain_form() {
    plain_form form{};
    std::memcpy(form.shown, vkp_pragma_defaults, sizeof form.shown);
    return form;
}

void put_plain_record(plain_form& form, const vkp_record& record, std::string& out) {
    put_pragmas(form, record.pragmas, out);
    // A record's line of hundreds of megabytes takes its room once, rather
    // than twice its length while a doubling string copies it.
    out.reserve(out.size() + 12 + 2 * (record.has_old ? record.old_length : 0) + 2 * record.new_length);
    char address[10];
    put_hex_address(record.address, address);
    address[8] = ':';
    address[9] = ' ';
    out.append(address, sizeof address);
    if (record.has_old) {
        put_hex(record.old_data, record.old_length, out);
        out += ' ';
    }
    put_hex(record.new_data, record.new_length, out);
    out += '\n';
}

void end_plain_form(plain_form& form, std::string& out) { put_pragmas(form, vkp_pragma_defaults, out); }
