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

}  // namespace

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
    return header;
}
