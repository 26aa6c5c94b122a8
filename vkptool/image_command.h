// What a command that takes an image was asked to do: its options, the image
// and the patches, as the command line gives them to check, apply and undo
// and to the image file's functions.
#pragma once

#include <cstdint>

#include "vkp_reader.h"

// check's verdicts, as --only and --json name them, as bits of
// image_command::only.
enum check_verdict : unsigned {
    verdict_applied,
    verdict_applicable,
    verdict_partly,
    verdict_unfit,
    verdict_errors,  // a patch with errors or one that cannot be read
    verdict_empty,   // without records
    verdict_count
};

// "applied", "applicable", "partly", "unfit", "errors", "empty".
const char* verdict_keyword(check_verdict verdict);

struct image_command {
    std::uint32_t base;     // the address of the image's first byte (-b)
    bool verbose;           // check -v: a line per record
    bool force;             // apply and undo --force, and --force-unfit
    bool force_unfit;       // apply and undo --force-unfit: --force, a patch none of whose records fit too
    bool all_conflicts;     // check --all-conflicts: the conflicts of every patch, whatever its verdict
    unsigned only;          // check --only: the verdicts shown, as bits; 0 for all
    bool json;              // check --json: JSON Lines on standard output
    bool quiet;             // apply and undo -q: no progress and no closing line
    bool list_settings;     // show --settings: the placeholders and their comments
    const char* output;     // apply and undo -o
    const char* backup;     // apply and undo --backup, or null
    const char* from;       // port --from: the image the patches fit, or null
    std::uint32_t map;      // port --map: where the phone maps its flash
    const char* image;
    char** patches;
    int patch_count;
    // The patch arguments as given, before their folders were expanded: where
    // port takes the names of the files it writes from.
    char** arguments;
    int argument_count;
    vkp_settings settings;  // --set, for show too
};
