// The seam between what `vkptool check` finds and how it is written: the
// findings, and a form of output (the text, JSON Lines) as the functions that
// write them, so that a new form is a writer and not a branch in each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conflicts.h"
#include "image_command.h"
#include "image_patch.h"
#include "patch_header.h"

// What check found, by the patches' order.
struct check_findings {
    const image_command& command;
    const image_access& image;
    const std::vector<patch>& patches;
    const std::vector<patch_verdict>& verdicts;
    const std::vector<check_verdict>& judged;
    const std::vector<patch_header>& headers;  // empty unless the form takes them
};

// check's standard output, passed on a piece at a time, so that the lines of
// thousands of patches and conflicts are never held whole.
struct check_output {
    std::string text;
    bool failed = false;  // a write failed: the rest goes nowhere
    // The patches' names as the form writes them under its conflicts, made
    // once at the first: one made for each side was an allocation for each
    // of millions.
    std::vector<std::string> names;
};

// Writes what is waiting once it is a large piece, or with `last` whatever
// is there.
void pass_on(check_output& out, bool last = false);

// Whether --only shows the patches of this verdict.
bool shown(const image_command& c, check_verdict verdict);

// Whether --only shows a patch that takes part in the range.
bool range_shown(const check_findings& found, const conflict_range& range);

// "0000ABCD": an address in at least eight hex digits, as both forms write
// one.
void add_long_address(std::string& out, std::uint64_t address);

struct check_form {
    bool takes_headers;  // the patches' headers are kept as they are read, for it
    // Adds the lines of one patch that --only shows.
    void (*add_patch)(check_output& out, const check_findings& found, std::size_t patch_index);
    // Adds one conflicting range as it is found, after every patch, when a
    // patch that --only shows takes part in it.
    void (*add_conflict)(check_output& out, const check_findings& found, const conflict_range& range);
};

extern const check_form text_form;         // check_text.cpp
extern const check_form json_lines_form;  // check_json.cpp
