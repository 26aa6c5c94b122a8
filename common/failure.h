// The one way a program fails, and how it warns: the bottom of common/, which
// every other part may use.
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

// The most that escape_character writes: a character of three bytes, each as
// "\xHH".
constexpr int escaped_character_room = 12;

// Writes the first character of `text` (of its `available` bytes, at least
// one) into `out` as a message shows it, and returns how many bytes of `text`
// it took; `written` takes how many it wrote. What could drive or fool the
// terminal is written as escapes: "\n", "\t", "\r", other C0 controls and
// DEL as "\x1B", and byte by byte the C1 controls (U+0080 to U+009F, which
// some terminals read as CSI), the bidirectional overrides and isolates (U+202A
// to U+202E, U+2066 to U+2069, which turn the rest of a line around) and every
// byte that does not begin a character of valid UTF-8. Other UTF-8 text stays
// as written, and so does a backslash (Windows paths).
std::size_t escape_character(const char* text, std::size_t available, char (&out)[escaped_character_room],
                             std::size_t& written);

// Room for a quoted text: at most quoted_length bytes of it, each of which
// may take four, the quotes and a NUL.
constexpr int quoted_length = 60;
constexpr int quoted_room = quoted_length * 4 + 3;

// Puts the text in single quotes into `out`, at most quoted_length bytes of
// it in whole characters, escaped as escape_character escapes them, so that
// text from the command line or the environment cannot drive the terminal.
void quote(char (&out)[quoted_room], const char* text);
