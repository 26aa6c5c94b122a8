// The one way a program fails, and how it warns: beneath all of common/ but its
// text (text.h), so that every other part may use it.
#pragma once

#include <cstddef>

// Writes the message and a line end to standard error and ends the process with
// the failure status: 1, or what the program set at its start.
[[noreturn]] void fail(const char* message);

// The status that fail ends the process with from now on.
void set_failure_status(int status);

// Writes "<program>: warning: <message>" and a line end to standard error; the
// program goes on, and its listing and status are as they would have been.
void warn(const char* program, const char* message);

// Room for a quoted text: at most quoted_length bytes of it, each of which
// may take four, the quotes and a NUL.
constexpr int quoted_length = 60;
constexpr int quoted_room = quoted_length * 4 + 3;

// Puts the text in single quotes into `out`, at most quoted_length bytes of
// it in whole characters, escaped as escape_character (text.h) escapes them, so that
// text from the command line or the environment cannot drive the terminal.
void quote(char (&out)[quoted_room], const char* text);
