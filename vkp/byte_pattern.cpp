// Byte patterns read from the text porters write.
#include "byte_pattern.h"

#include "text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_pattern_digit(char c) { return c == '?' || is_hex_digit(c); }

// The character as a message shows it: itself when printable ASCII,
// otherwise its code.
std::string shown_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    char code[3];
    put_hex_byte(byte, code);
    return std::string("the byte ") + std::string(code, 2);
}

// N of +N or -N, from `text` to its end: hex digits after an optional 0x,
// then blanks only, at most 32 bits.
bool read_shift(const char* text, std::uint32_t& value) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (!is_hex_digit(*text)) return false;
    std::uint64_t number = 0;
    for (; is_hex_digit(*text); ++text) {
        number = number * 16 + static_cast<unsigned>(hex_digit_value(*text));
        if (number > UINT32_MAX) return false;
    }
    while (is_blank(*text)) ++text;
    if (*text != '\0') return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

std::string read_byte_pattern(const char* text, byte_pattern& pattern) {
    pattern = byte_pattern{};
    const char* at = text;
    for (;;) {
        while (is_blank(*at)) ++at;
        if (*at == '\0') break;
        if (*at == '+' || *at == '-') {
            if (pattern.bytes.empty()) return "has " + std::string(1, *at) + "N before any byte: it comes after the last";
            std::uint32_t n = 0;
            if (!read_shift(at + 1, n))
                return "has " + std::string(1, *at) +
                       "N that is no hexadecimal number of at most 32 bits (0x optional) at its end";
            pattern.shift = *at == '+' ? n : 0u - n;
            break;
        }
        if (!is_pattern_digit(at[0]))
            return "holds " + shown_character(at[0]) + ": a byte is two hex digits, '?' for any nibble";
        if (!is_pattern_digit(at[1])) {
            const std::string place = "byte " + std::to_string(pattern.bytes.size() + 1);
            if (at[1] == '\0' || is_blank(at[1]) || at[1] == '+' || at[1] == '-')
                return "has one digit in its " + place + ": a byte is two hex digits, '?' for any nibble";
            return "holds " + shown_character(at[1]) + " in its " + place + ": a byte is two hex digits, '?' for any nibble";
        }
        unsigned char byte = 0;
        unsigned char mask = 0;
        for (int k = 0; k < 2; ++k) {
            byte = static_cast<unsigned char>(byte << 4);
            mask = static_cast<unsigned char>(mask << 4);
            if (at[k] == '?') continue;
            byte = static_cast<unsigned char>(byte | hex_digit_value(at[k]));
            mask = static_cast<unsigned char>(mask | 0x0F);
            ++pattern.fixed_nibbles;
        }
        pattern.bytes.push_back(byte);
        pattern.masks.push_back(mask);
        at += 2;
    }
    if (pattern.bytes.empty()) return "has no byte";
    if (pattern.fixed_nibbles == 0) return "has only wildcards: it would match everywhere";
    return {};
}

search_pattern search_pattern_of(const byte_pattern& pattern) {
    return {pattern.bytes.data(), pattern.masks.data(), pattern.bytes.size()};
}
