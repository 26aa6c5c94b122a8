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
