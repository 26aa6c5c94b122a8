// JSON strings from patch names and text.
#include "json_lines.h"

#include <cstdint>

#include "text.h"

void add_json_string(std::string& out, const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned c = bytes[i];
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::uint32_t character = 0;
        const int sequence = utf8_sequence(bytes + i, text.size() - i, character);
        if (sequence <= 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        if (character <= 0x9F || is_layout_control(character)) {
            char digits[4];
            put_hex_byte(static_cast<unsigned char>(character >> 8), digits);
            put_hex_byte(static_cast<unsigned char>(character & 0xFF), digits + 2);
            out += "\\u";
            out.append(digits, sizeof digits);
        } else {
            out.append(text, i, static_cast<std::size_t>(sequence));
        }
        i += static_cast<std::size_t>(sequence);
    }
    out += '"';
}

void add_json_name(std::string& out, const std::string& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    if (utf8_valid_length(bytes, name.size()) == name.size()) {
        add_json_string(out, name);
        return;
    }
    out += "{\"hex\":\"";
    const std::size_t start = out.size();
    out.resize(start + 2 * name.size());
    put_hex_bytes(bytes, name.size(), &out[start]);
    out += "\"}";
}
