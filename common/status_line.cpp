// The status line, written over itself with a carriage return.
#include "status_line.h"

#include <csignal>
#include <cstring>

#include "platform.h"

namespace {

// How many characters the line shown covers, which a rewrite or an erasure
// must cover again: the state that a signal handler reads.
volatile std::sig_atomic_t status_length = 0;

}  // namespace

void show_status_line(const char* text, std::size_t length) {
    char line[status_line_room + 1];
    const auto previous = static_cast<std::size_t>(status_length);
    if (length > status_line_room) length = status_line_room;
    std::size_t used = 0;
    line[used++] = '\r';
    std::memcpy(line + used, text, length);
    used += length;
    // Spaces cover what the previous line showed past the new one's end.
    for (std::size_t i = length; i < previous; ++i) line[used++] = ' ';
    // Set first, so that an erasure during the write still covers all of it.
    status_length = static_cast<std::sig_atomic_t>(length > previous ? length : previous);
    // A failed write to standard error has nowhere to be told.
    write_all(standard_error(), reinterpret_cast<const unsigned char*>(line), used);
    status_length = static_cast<std::sig_atomic_t>(length);
}

void erase_status_line() {
    const auto shown = static_cast<std::size_t>(status_length);
    if (shown == 0) return;
    status_length = 0;
    char line[status_line_room + 2];
    line[0] = '\r';
    std::memset(line + 1, ' ', shown);
    line[shown + 1] = '\r';
    write_all(standard_error(), reinterpret_cast<const unsigned char*>(line), shown + 2);
}
