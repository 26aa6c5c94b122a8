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

void quote(char (&out)[quoted_room], const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    int used = 0;
    out[used++] = '\'';
    for (int taken = 0; taken < quoted_length && text[taken] != '\0'; ++taken) {
        const auto c = static_cast<unsigned char>(text[taken]);
        const auto next = static_cast<unsigned char>(text[taken + 1]);
        // C1 controls, U+0080 to U+009F, are two bytes in UTF-8: both escaped.
        const bool c1 = (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
                        (taken > 0 && static_cast<unsigned char>(text[taken - 1]) == 0xC2 && c >= 0x80 && c <= 0x9F);
        if (c == '\n' || c == '\t' || c == '\r') {
            out[used++] = '\\';
            out[used++] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
        } else if (c < 0x20 || c == 0x7F || c1) {
            out[used++] = '\\';
            out[used++] = 'x';
            out[used++] = hex[c >> 4];
            out[used++] = hex[c & 15];
        } else {
            out[used++] = static_cast<char>(c);
        }
    }
    out[used++] = '\'';
    out[used] = '\0';
}
