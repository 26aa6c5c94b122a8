// Reading a patch file through the vkp reader: the one place where vkptool
// reads its patches, and how their diagnostics are written.
#pragma once

#include <string>

#include "image_patch.h"
#include "vkp_reader.h"

// The diagnostics of the patch named `name` on standard error, as compilers
// write them: "NAME:LINE:COLUMN: error: MESSAGE".
struct patch_diagnostics {
    const char* name;
};

void write_diagnostic(void* diagnostics, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                      const char* message);

// The name a patch's diagnostics and check's lines give it, escaped as
// shown_name escapes it: "<stdin>" for `-`.
std::string patch_display_name(const char* name);

// Reads the patch named `name` (`-` for standard input) from start to end
// through `reader`, which was started. False, with "vkptool: cannot open
// 'NAME': REASON" or "cannot read" on standard error, when the file cannot be
// opened or read; what was read before a failed read has been handed on.
bool read_patch_file(const char* name, vkp_reader& reader);

// Reads the patch named `name` whole into `p`, its diagnostics on standard
// error as `show` writes them; p.read and p.sound say how it went.
void load_patch(const char* name, patch& p);
