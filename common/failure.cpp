// The one way a program fails, and its warnings.
#include "failure.h"

#include <cstdio>
#include <cstdlib>

#include "status_line.h"
#include "text.h"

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
