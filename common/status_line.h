// The status line: one line on standard error, rewritten in place while a long
// comparison runs, and erased before anything else is written there.
#pragma once

#include <cstddef>

// The longest status line, which fits an 80-column terminal.
constexpr std::size_t status_line_room = 78;

// Shows the text (at most status_line_room characters, no line end) as the
// status line, in place of the one shown before.
void show_status_line(const char* text, std::size_t length);

// Erases the status line, if one is shown, leaving the cursor where it began.
// Only the system's write call is used, so a signal handler may call it.
void erase_status_line();
