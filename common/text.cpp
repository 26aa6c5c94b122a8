// Text without a system call: UTF-8, the escapes of messages, Windows-1251's
// one table and hex digits.
#include "text.h"

int utf8_sequence(const unsigned char* bytes, std::size_t count, std::uint32_t& character) {
    const unsigned c = bytes[0];
    character = c;
    if (c < 0x80) return 1;
    int length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    character = c & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
        if (static_cast<std::size_t>(k) >= count) return -1;
        const unsigned follow = bytes[k];
        if (follow < low || follow > high) return 0;
        low = 0x80;
        high = 0xBF;
        character = character << 6 | (follow & 0x3F);
    }
    return length;
}

std::size_t ascii_run(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < count && bytes[i] < 0x80) ++i;
    return i;
}

std::size_t utf8_valid_length(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    for (;;) {
        i += ascii_run(bytes + i, count - i);
        if (i == count) return count;
        std::uint32_t character = 0;
        const int length = utf8_sequence(bytes + i, count - i, character);
        if (length <= 0) return i;
        i += static_cast<std::size_t>(length);
    }
}

std::size_t utf8_characters(const char* text, std::size_t length) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

std::size_t put_utf8(std::uint32_t character, char* out) {
    if (character < 0x80) {
        out[0] = static_cast<char>(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = static_cast<char>(0xC0 | character >> 6);
        out[1] = static_cast<char>(0x80 | (character & 0x3F));
        return 2;
    }
    if (character < 0x10000) {
        out[0] = static_cast<char>(0xE0 | character >> 12);
        out[1] = static_cast<char>(0x80 | (character >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (character & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | character >> 18);
    out[1] = static_cast<char>(0x80 | (character >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (character >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (character & 0x3F));
    return 4;
}

bool is_layout_control(std::uint32_t character) {
    return character == 0x061C || character == 0x200E || character == 0x200F ||
           (character >= 0x2028 && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069);
}

std::size_t escape_character(const char* text, std::size_t available, char (&out)[escaped_character_room],
                             std::size_t& written) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned c = bytes[0];
    written = 0;
    if (c == '\n' || c == '\t' || c == '\r' || c == '\\') {
        out[written++] = '\\';
        out[written++] = c == '\n' ? 'n' : c == '\t' ? 't' : c == '\r' ? 'r' : '\\';
        return 1;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[written++] = static_cast<char>(c);
        return 1;
    }
    std::uint32_t code = 0;
    const int sequence = c < 0x80 ? 0 : utf8_sequence(bytes, available, code);
    std::size_t length = sequence > 0 ? static_cast<std::size_t>(sequence) : 0;
    if (length > 0 && code > 0x9F && !is_layout_control(code)) {
        for (std::size_t i = 0; i < length; ++i) out[written++] = text[i];
        return length;
    }
    // A control or a byte of no character: each byte as "\xHH".
    if (length == 0) length = 1;
    for (std::size_t i = 0; i < length; ++i, written += 4) put_byte_escape(bytes[i], out + written);
    return length;
}

namespace {

// The Unicode characters of the Windows-1251 bytes 80 to FF (98, which stands
// for no character, as U+0098).
constexpr std::uint16_t windows_1251_upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

}  // namespace

std::uint16_t windows_1251_character(unsigned char byte) {
    return byte < 0x80 ? byte : windows_1251_upper[byte - 0x80];
}

int windows_1251_byte(std::uint32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    for (int i = 0; i < 128; ++i)
        if (windows_1251_upper[i] == character) return 0x80 + i;
    return -1;
}

void put_hex_bytes(const unsigned char* bytes, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) put_hex_byte(bytes[i], out + 2 * i);
}

std::size_t put_hex_number(std::uint64_t value, std::size_t least_digits, char (&out)[hex_number_room]) {
    std::size_t digits = 1;
    while (digits < 16 && value >> (4 * digits) != 0) ++digits;
    if (digits < least_digits) digits = least_digits < 16 ? least_digits : 16;
    for (std::size_t i = 0; i < digits; ++i) out[i] = "0123456789ABCDEF"[value >> (4 * (digits - 1 - i)) & 15];
    out[digits] = '\0';
    return digits;
}
