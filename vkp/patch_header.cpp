// The header of a patch from its first bytes.
#include "patch_header.h"

#include <cstring>

#include "text.h"

namespace {

std::string from_windows_1251(const unsigned char* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        char character[utf8_room];
        // 98 stands for no character.
        const std::uint32_t code = bytes[i] == 0x98 ? 0xFFFD : windows_1251_character(bytes[i]);
        out.append(character, put_utf8(code, character));
    }
    return out;
}

// Whether every byte above 7F is part of valid UTF-8; at the end of bytes
// that are not the whole file, a character may be cut.
bool looks_utf8(const unsigned char* bytes, std::size_t count, bool whole) {
    const std::size_t valid = utf8_valid_length(bytes, count);
    if (valid == count) return true;
    return !whole && count - valid < 4 && bytes[valid] >= 0xC2 && bytes[valid] <= 0xF4;
}

bool starts_with(const unsigned char* line, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(line, prefix, n) == 0;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

bool is_header_line(const unsigned char* line, std::size_t length) {
    std::size_t i = 0;
    while (i < length && is_blank(line[i])) ++i;
    line += i;
    length -= i;
    if (length == 0) return true;
    if (line[0] == ';' || starts_with(line, length, "//")) return true;
    return line[0] == '#' && !starts_with(line, length, "#pragma");
}

// The author of a ";(c)" line, or empty.
std::string author_of(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] != ';') return {};
    ++i;
    while (i < line.size() && is_blank(static_cast<unsigned char>(line[i]))) ++i;
    if (line.compare(i, 3, "(c)") != 0 && line.compare(i, 3, "(C)") != 0) return {};
    i += 3;
    std::size_t end = line.size();
    while (i < end && is_blank(static_cast<unsigned char>(line[i]))) ++i;
    while (end > i && is_blank(static_cast<unsigned char>(line[end - 1]))) --end;
    return line.substr(i, end - i);
}

bool is_capital(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter_or_digit(unsigned char c) { return is_capital(c) || (c >= 'a' && c <= 'z') || is_digit(c); }

// The firmware that starts at text[at], whose letters start a word, or 0:
// its name put into `firmware`, the count of the bytes it takes.
std::size_t firmware_at(const std::string& text, std::size_t at, patch_firmware& firmware) {
    const auto byte = [&text](std::size_t i) -> unsigned char {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    std::size_t i = at;
    while (i - at < 3 && is_capital(byte(i))) ++i;
    const std::size_t letters = i - at;
    if (letters == 0 || !is_digit(byte(i)) || !is_digit(byte(i + 1))) return 0;
    i += 2;
    const std::size_t model_end = i;
    while (is_blank(byte(i))) ++i;
    const bool sw = (byte(i) | 0x20) == 's' && (byte(i + 1) | 0x20) == 'w';
    if (!sw && (byte(i) | 0x20) != 'v') return 0;
    i += sw ? 2 : 1;
    while (is_blank(byte(i))) ++i;
    if (!is_digit(byte(i)) || !is_digit(byte(i + 1)) || is_digit(byte(i + 2))) return 0;
    std::size_t n = 0;
    for (std::size_t k = at; k < model_end; ++k) firmware.name[n++] = text[k];
    if (sw) firmware.name[n++] = 's';
    firmware.name[n++] = sw ? 'w' : 'v';
    firmware.name[n++] = text[i];
    firmware.name[n++] = text[i + 1];
    firmware.name[n] = '\0';
    return i + 2 - at;
}

// The length of a firmware's model: up to its "v" or "sw", the name's first
// small letter.
std::size_t model_length(const patch_firmware& f) {
    std::size_t n = 0;
    while (f.name[n] != '\0' && (f.name[n] < 'a' || f.name[n] > 'z')) ++n;
    return n;
}

// Its number: after the "v" or "sw".
const char* firmware_number(const patch_firmware& f) {
    const char* at = f.name + model_length(f);
    return at + (at[0] == 's' ? 2 : at[0] == 'v' ? 1 : 0);
}

}  // namespace

bool same_firmware(const patch_firmware& a, const patch_firmware& b) {
    const std::size_t model = model_length(a);
    return model == model_length(b) && std::memcmp(a.name, b.name, model) == 0 &&
           std::strcmp(firmware_number(a), firmware_number(b)) == 0;
}

firmware_code code_of(const patch_firmware& f) {
    // The name is as firmware_at writes it: one to three capital letters
    // and two digits, "v" or "sw", two digits.
    const std::size_t model = model_length(f);
    if (model < 3) return firmware_code{};
    const std::size_t letters = model - 2;
    const char* number = firmware_number(f);
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < 3; ++k)
        code = code << 5 | (k < letters ? static_cast<std::uint32_t>(f.name[k] - 'A' + 1) : 0u);
    code = code << 7 | static_cast<std::uint32_t>((f.name[letters] - '0') * 10 + (f.name[letters + 1] - '0'));
    code = code << 1 | (f.name[model] == 's' ? 1u : 0u);
    code = code << 7 | static_cast<std::uint32_t>((number[0] - '0') * 10 + (number[1] - '0'));
    return firmware_code{code};
}

patch_firmware firmware_of(firmware_code code) {
    patch_firmware f;
    if (code.bits == 0) return f;
    const std::uint32_t number = code.bits & 0x7F;
    const bool sw = (code.bits >> 7 & 1) != 0;
    const std::uint32_t model_number = code.bits >> 8 & 0x7F;
    std::size_t n = 0;
    for (int k = 2; k >= 0; --k) {
        const std::uint32_t letter = code.bits >> (15 + 5 * k) & 0x1F;
        if (letter != 0) f.name[n++] = static_cast<char>('A' + letter - 1);
    }
    f.name[n++] = static_cast<char>('0' + model_number / 10);
    f.name[n++] = static_cast<char>('0' + model_number % 10);
    if (sw) f.name[n++] = 's';
    f.name[n++] = sw ? 'w' : 'v';
    f.name[n++] = static_cast<char>('0' + number / 10);
    f.name[n++] = static_cast<char>('0' + number % 10);
    f.name[n] = '\0';
    return f;
}

patch_firmware firmware_in(const std::string& text) {
    patch_firmware firmware;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!is_capital(c) || (at > 0 && is_letter_or_digit(static_cast<unsigned char>(text[at - 1])))) continue;
        if (firmware_at(text, at, firmware) > 0) return firmware;
    }
    return firmware;
}

patch_header header_of(const unsigned char* bytes, std::size_t count, bool whole) {
    patch_header header;
    bool utf8 = false;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        count -= 3;
        utf8 = true;
    } else {
        utf8 = looks_utf8(bytes, count, whole);
    }
    std::size_t kept = 0;  // of header.text: up to the last line that is not blank
    for (std::size_t at = 0; at < count;) {
        const void* found = std::memchr(bytes + at, '\n', count - at);
        std::size_t end = found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) : count;
        if (!found && !whole) break;
        const std::size_t next = found ? end + 1 : end;
        if (end > at && bytes[end - 1] == '\r') --end;
        if (!is_header_line(bytes + at, end - at)) break;
        const std::string line = utf8 ? std::string(reinterpret_cast<const char*>(bytes + at), end - at)
                                      : from_windows_1251(bytes + at, end - at);
        if (header.author.empty()) header.author = author_of(line);
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!header.text.empty() || !blank) {
            if (!header.text.empty()) header.text += '\n';
            header.text += line;
            if (!blank) kept = header.text.size();
        }
        at = next;
    }
    header.text.resize(kept);
    header.firmware = firmware_in(header.text);
    return header;
}
