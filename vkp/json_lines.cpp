// JSON strings from patch names and text.
#include "json_lines.h"

#include <cstdint>

#include "text.h"

std::string utf8_or_escaped(const unsigned char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count;) {
        const std::size_t valid = utf8_valid_length(bytes + i, count - i);
        out.append(reinterpret_cast<const char*>(bytes + i), valid);
        i += valid;
        if (i == count) break;
        char escaped[4];
        put_byte_escape(bytes[i++], escaped);
        out.append(escaped, sizeof escaped);
    }
    return out;
}

std::string utf8_or_escaped(const std::string& bytes) {
    return utf8_or_escaped(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void add_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t control = 0x100;  // none
        std::size_t length = 1;
        if (c < 0x20 || c == 0x7F) control = c;
        if (c >= 0x80) {
            std::uint32_t character = 0;
            const int sequence =
                utf8_sequence(reinterpret_cast<const unsigned char*>(text.data() + i), text.size() - i, character);
            if (sequence > 0 && character <= 0x9F) {
                control = character;
                length = static_cast<std::size_t>(sequence);
            }
        }
        if (control < 0x100) {
            char digits[2];
            put_hex_byte(static_cast<unsigned char>(control), digits);
            out += "\\u00";
            out.append(digits, sizeof digits);
            i += length - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
