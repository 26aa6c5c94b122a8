// Runs a built program as a user would and keeps what it wrote and how it ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct program_result {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
    int status;       // exit status, or 128 and the signal's number when a signal ended it
};

struct run_options {
    std::string stdout_path;               // instead of a file that is read back
    std::vector<std::string> environment;  // "NAME=value" entries added to the program's
    bool stdout_to_closed_pipe = false;    // a pipe whose reading end is already closed
    int stdin_fd = -1;                     // standard input instead of the null device
    int stdout_fd = -1;                    // standard output on this descriptor (POSIX)
    int stderr_fd = -1;                    // standard error on this descriptor, not read back (POSIX)
    long long file_size_limit = 0;         // RLIMIT_FSIZE for the program, when above 0 (POSIX)
};

// A scratch folder that a test, or a whole test process, works in: made
// empty and entered, then left and removed again.
struct scratch_folder {
    std::string name;
};

// Makes the folder `name` anew and makes it the current folder.
void enter_scratch_folder(scratch_folder& folder, const std::string& name);

// Goes back to the folder it was entered from and removes it.
void leave_scratch_folder(scratch_folder& folder);

// Runs the program, with arguments in UTF-8; on Windows they reach it as UTF-16,
// so that names in any script arrive whole.
program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const run_options& options = {});

#ifndef _WIN32
// A program started and not yet waited for.
struct started_program {
    int pid = -1;
    std::string out_path;        // where standard output goes, when to a file
    bool out_read_back = false;  // a scratch file, read back and removed by wait_for
    std::string err_path;        // where standard error goes, when to a file
};

// Starts the program as run_program does, without waiting for it.
started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const run_options& options = {});

// Waits for a started program to end and gives what it wrote and how it ended.
program_result wait_for(const started_program& started);
#endif

// Starts every later program through this command (an emulator and its
// arguments), as a cross-built suite must: the system cannot start a foreign
// program by itself.
void run_programs_through(const std::vector<std::string>& emulator);

// The line end of the platform's text streams. A constant, not a built string,
// so that the tables of expected texts in other files, built before main, can
// use it whatever order the globals of different files are built in.
#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

// The text with each "\n" turned into the platform's line end.
std::string text_lines(const std::string& text);
