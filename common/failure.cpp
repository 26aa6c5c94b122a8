// The one way a program fails, and its warnings.
#include "failure.h"

#include <cstdio>
#include <cstdlib>

#include "status_line.h"

namespace {

int failure_status = EXIT_FAILURE;

}  // namespace

void fail(const char* message) {
    erase_status_line();
    std::fprintf(stderr, "%s\n", message);
    std::exit(failure_status);
}

void set_failure_status(int status) { failure_status = status; }

void warn(const char* program, const char* message) {
    erase_status_line();
    std::fprintf(stderr, "%s: warning: %s\n", program, message);
}

namespace {

// The length of the valid UTF-8 character at the start of `text`, or 0 when
// its first byte begins none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a character cut short); its code
// point into `code`.
std::size_t utf8_character(const unsigned char* text, std::size_t available, unsigned& code) {
    const unsigned c = text[0];
    std::size_t length = 0;
    unsigned lowest = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, code = c & 0x1F, lowest = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, code = c & 0x0F, lowest = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, code = c & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (available < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::size_t escape_character(const char* text, std::size_t available, char (&out)[escaped_character_room],
                             std::size_t& written) {
    static const char hex[] = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned c = bytes[0];
    written = 0;
    if (c == '\n' || c == '\t' || c == '\r') {
        out[written++] = '\\';
        out[written++] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
        return 1;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[written++] = static_cast<char>(c);
        return 1;
    }
    unsigned code = 0;
    std::size_t length = c < 0x80 ? 0 : utf8_character(bytes, available, code);
    const bool harmless = length > 0 && code > 0x9F && !(code >= 0x202A && code <= 0x202E) &&
                          !(code >= 0x2066 && code <= 0x2069);
    if (harmless) {
        for (std::size_t i = 0; i < length; ++i) out[written++] = text[i];
        return length;
    }
    // A control or a byte of no character: each byte as "\xHH".
    if (length == 0) length = 1;
    for (std::size_t i = 0; i < length; ++i) {
        out[written++] = '\\';
        out[written++] = 'x';
        out[written++] = hex[bytes[i] >> 4];
        out[written++] = hex[bytes[i] & 15];
    }
    return length;
}

void quote(char (&out)[quoted_room], const char* text) {
    std::size_t available = 0;
    while (text[available] != '\0') ++available;
    int used = 0;
    out[used++] = '\'';
    char escaped[escaped_character_room];
    for (std::size_t taken = 0; taken < available;) {
        std::size_t written = 0;
        const std::size_t length = escape_character(text + taken, available - taken, escaped, written);
        // The cut falls between characters.
        if (taken + length > static_cast<std::size_t>(quoted_length)) break;
        for (std::size_t i = 0; i < written; ++i) out[used++] = escaped[i];
        taken += length;
    }
    out[used++] = '\'';
    out[used] = '\0';
}
