// JSON strings from patch names and text.
#include "json_lines.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 character at `bytes` (of `count` left), or 0
// where none starts: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_length(const unsigned char* bytes, std::size_t count) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (count < length) return 0;
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    return length;
}

}  // namespace

std::string utf8_or_escaped(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count;) {
        const std::size_t length = utf8_length(bytes + i, count - i);
        if (length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            out += escaped;
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes + i), length);
        i += length;
    }
    return out;
}

std::size_t utf8_prefix(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        const std::size_t length = utf8_length(bytes + i, count - i);
        if (length == 0) break;
        i += length;
    }
    return i;
}

std::string utf8_or_escaped(const std::string& bytes) {
    return utf8_or_escaped(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void add_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        unsigned control = 0x100;  // none
        if (c < 0x20 || c == 0x7F) control = c;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) control = next;
        if (control < 0x100) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", control);
            out += escaped;
            if (c == 0xC2) ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
