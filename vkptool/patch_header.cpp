// The header of a patch from its first bytes.
#include "patch_header.h"

#include <cstdint>
#include <cstring>

#include "json_lines.h"

namespace {

// The Unicode characters of the Windows-1251 bytes 80 to FF; 98 stands for
// none and is shown as \x98.
constexpr std::uint16_t windows_1251_upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

std::string from_windows_1251(const unsigned char* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        const std::uint16_t c = b < 0x80 ? b : windows_1251_upper[b - 0x80];
        if (b >= 0x80 && c == 0) {
            out += utf8_or_escaped(&b, 1);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Whether every byte above 7F is part of valid UTF-8; at the end of bytes
// that are not the whole file, a character may be cut.
bool looks_utf8(const unsigned char* bytes, std::size_t count, bool whole) {
    const std::size_t valid = utf8_prefix(bytes, count);
    if (valid == count) return true;
    // Up to three bytes may be left of a character of four, so a short rest that begins with a
    // lead byte (C2 to F4) counts as cut. Only its first byte is looked at.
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
    // compare takes a position equal to the size, so a line that is only ";" gives no match here
    // rather than an exception.
    if (line.compare(i, 3, "(c)") != 0 && line.compare(i, 3, "(C)") != 0) return {};
    i += 3;
    std::size_t end = line.size();
    while (i < end && is_blank(static_cast<unsigned char>(line[i]))) ++i;
    while (end > i && is_blank(static_cast<unsigned char>(line[end - 1]))) --end;
    return line.substr(i, end - i);
}

}  // namespace

patch_header header_of(const unsigned char* bytes, std::size_t count, bool whole) {
    patch_header header;
    bool utf8 = false;
    // After a BOM the text is taken as UTF-8 even if later bytes are not valid. The mark is
    // skipped so that the first line is judged by its own first character.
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
        // The test against at keeps an empty line from looking at the byte before it.
        if (end > at && bytes[end - 1] == '\r') --end;
        if (!is_header_line(bytes + at, end - at)) break;
        const std::string line = utf8 ? utf8_or_escaped(bytes + at, end - at) : from_windows_1251(bytes + at, end - at);
        // The first author that is not empty stays; a bare ";(c)" leaves the search open for a
        // later line.
        if (header.author.empty()) header.author = author_of(line);
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (!header.text.empty() || !blank) {
            if (!header.text.empty()) header.text += '\n';
            header.text += line;
            if (!blank) kept = header.text.size();
        }
        at = next;
    }
    // Drops the blank lines at the end: ";a", "", ";b", "" gives seven characters, of which kept
    // is 6, so the blank line in the middle stays.
    header.text.resize(kept);
    return header;
}
