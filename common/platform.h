// Inside the frame: what it asks of the operating system, with one contract for
// every platform. platform_posix.cpp and platform_windows.cpp keep the
// differences; everything above them is written once.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes argc and argv the command line's arguments as UTF-8 text. On Windows
// they are taken from the wide command line, so that file names in any script
// arrive whole; elsewhere argv is left as it stands.
void take_command_line(int& argc, char**& argv);

// Opens an existing file for reading in binary mode, leaving other programs free
// to read and write it. The name is UTF-8 text. Returns the descriptor, or -1
// when the file cannot be opened or is a directory, which holds no bytes to
// compare (errno then says why: EISDIR for a directory). `regular_size`, when
// given, takes the file's size where it is a regular file, and 0 and false
// otherwise in `regular`.
int open_for_reading(const char* name);
int open_for_reading(const char* name, std::uint64_t& regular_size, bool& regular);

// Standard input, for reading in binary mode.
int standard_input();

// Reads up to `count` bytes (at most input_buffer_size), retrying a read that a
// signal interrupted. Returns how many arrived, 0 at the end of the input, or -1
// when the read failed.
long read_some(int fd, unsigned char* buffer, std::size_t count);

void close_input(int fd);

// True when both descriptors are one and the same input, so that comparing them
// would only read it twice (and a pipe or a device would hand each side
// different bytes). Only an identity that the platform keeps unique counts: where
// it cannot tell, the answer is false and the input is compared with itself.
bool same_input(int original, int patched);

// True when standard output is a console, where each line is passed on at once.
bool output_is_console();

// Makes every signal that ends a program from outside (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 and the like; Ctrl-C and Ctrl-Break on
// Windows) end it as it would have, with the same status, without tearing a
// line where that can be promised: to a regular file the piece being written is
// finished first, to a pipe the pieces are whole lines that the pipe takes
// whole or not at all, and to a terminal or a socket the program ends at once
// (a line may be cut on the screen). On Windows Ctrl-C waits for the piece two
// seconds at most. A file size limit becomes a failed write (SIGXFSZ is
// ignored). Called once, before the first write.
void guard_output();

// Writes the piece, whole lines, on standard output with the system's write
// call, continuing a write that takes only part of it. Returns false when a
// write failed; where the listing is the tail of a regular file (the output
// stood at its end at the start, as with > and >>), the part of a line that the
// failed write left is cut off again, so that the file ends at its last whole
// line.
bool write_output(const char* piece, std::size_t length);

// ---- Standard error, for the status line.

// True when standard error is a terminal, where a status line can be shown.
bool error_is_terminal();

// Milliseconds from a fixed moment, which only moves forward.
std::uint64_t monotonic_milliseconds();

// Standard error's descriptor, for write_all, which uses only the system's
// write call and so may be called from a signal handler.
int standard_error();

// Calls `clean_up` before a signal that ends the program from outside ends
// it (SIGINT, SIGTERM and the others of guard_output; Ctrl-C and the
// console's closing on Windows), from then on; a later call replaces it, and
// none takes it away. `clean_up` runs inside the signal's handler (on
// Windows on the console's thread), so that it may only call what a handler
// may, such as unlink on a name kept in a fixed buffer.
void clean_up_before_stopping(void (*clean_up)());

// ---- Files that vkptool reads at offsets.

// The size of an open file in bytes; false when it is not a regular file or
// cannot be asked.
bool regular_file_size(int fd, std::uint64_t& size);

// Reads exactly `count` bytes at `offset`; false on a failure (errno says
// why) or an early end (errno is then 0).
bool read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t count);

// Writes all `count` bytes; false when a write failed (errno says why).
bool write_all(int fd, const unsigned char* bytes, std::size_t count);
