// Runs a built program as a user would and keeps what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

struct program_result {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
    int status;       // exit status, or -1 when a signal ended the program
};

struct run_options {
    std::string stdout_path;               // instead of a file that is read back
    std::vector<std::string> environment;  // "NAME=value" entries added to the program's
    bool stdout_to_closed_pipe = false;
};

program_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const run_options& options = {});

// The line end of the platform's text streams.
extern const std::string line_end;

// The text with each "\n" turned into the platform's line end.
std::string text_lines(const std::string& text);
