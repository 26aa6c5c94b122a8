// The one way a program fails, and how it warns: the bottom of common/, which
// every other part may use.
#pragma once

// Writes the message and a line end to standard error and ends the process with
// the failure status: 1, or what the program set at its start.
[[noreturn]] void fail(const char* message);

// The status that fail ends the process with from now on.
void set_failure_status(int status);

// Writes "<program>: warning: <message>" and a line end to standard error; the
// program goes on, and its listing and status are as they would have been.
void warn(const char* program, const char* message);

// Room for a quoted text: at most quoted_length characters of it, each of which
// may take four, the quotes and a NUL.
constexpr int quoted_length = 60;
constexpr int quoted_room = quoted_length * 4 + 3;

// Puts the text in single quotes into `out`, at most quoted_length characters
// of it, with control characters written as escapes ("\n", "\x1B"), so that
// text from the command line or the environment cannot drive the terminal.
void quote(char (&out)[quoted_room], const char* text);
