// The commands vkptool knows, a row each: the command line's checks, the
// usage lines of --help and the dispatch are all made from these rows, so
// that a new command is a row and the file that runs it.
#pragma once

#include <cstddef>
#include <string>

#include "image_command.h"

// The options that a row may take, as bits of command_kind::options; --help
// and --version belong to every command and to none.
enum option_bit : unsigned {
    option_base = 1u << 0,     // -b
    option_verbose = 1u << 1,  // -v
    option_output = 1u << 2,   // -o
    option_force = 1u << 3,    // --force
    option_backup = 1u << 4,   // --backup
    option_set = 1u << 5,      // --set
    option_only = 1u << 6,     // --only
    option_json = 1u << 7,     // --json
    option_all_conflicts = 1u << 8,  // --all-conflicts
    option_force_unfit = 1u << 9,    // --force-unfit
    option_quiet = 1u << 10,         // -q, --quiet
    option_settings = 1u << 11,      // --settings
    option_from = 1u << 12,          // --from
    option_map = 1u << 13,           // --map
};

struct command_kind {
    const char* name;
    unsigned options;   // the option_bit it takes
    bool takes_image;   // its first name is the image, then the patches
    bool writes;        // it needs -o, and a folder that cannot be read stops it
    const char* usage;  // its usage lines, each to its line end, as they stand after "Usage:  "
    const char* about;  // what --help says of it, each line to its line end, as it stands after the name
    int (*run)(const image_command& command);  // gives the run's status
    bool takes_patterns = false;  // its names after the image are byte patterns, not patches
};

extern const command_kind command_kinds[];
extern const std::size_t command_count;

// The commands that take the option, as a message names them: "check, apply
// and undo".
std::string commands_taking(unsigned option);

// What vkptool alone shows: the usage lines of every command, then those of
// -h, --help and --version.
std::string usage_text();

// What --help shows after the usage text: what each command does, then the
// options and the statuses.
std::string help_text();
