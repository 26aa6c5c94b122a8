// vkptool's command line read as GNU tools read theirs: the command first,
// then its options and names in any order until `--`.
#pragma once

#include <string>

#include "commands.h"
#include "image_command.h"

enum class command_request { run, help, version, usage };

struct command_line {
    command_request request;
    const command_kind* command;  // the row that `run` runs
    image_command image;          // its options, its image (null for show) and its patches
    std::string wrong;  // a usage error: what is wrong; empty when nothing was given
};

// Reads argv[1] onwards. The command comes first (or -h, --help, --version);
// after it, until an argument `--`, an argument that starts with `-` and is
// more than `-` is an option: long ones written whole (`--force`; a value as
// `--set NN=01` or `--set=NN=01`), short ones
// alone or together (`-v -b A0000000` or `-vbA0000000`), a short option's
// value the rest of its argument or the next argument, a long one's after
// `=` or the next argument (`--backup=B`, `--backup B`), whatever it holds.
// Every other argument is a name, in the order given; `-` names standard
// input, once at most among the patches. -h, --help and --version take effect where they stand. The names are
// gathered at the front of argv[2] onwards, which is why argv is not const.
// Gives the request, `run` with its command and what it was asked filled in,
// or `usage` with the reason.
command_line read_command_line(int argc, char** argv);
