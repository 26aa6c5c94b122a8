// Reading a patch file through the vkp reader: the one place where vkptool
// reads its patches, and how their diagnostics are written.
#pragma once

#include <string>
#include <vector>

#include "image_command.h"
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
// through `reader`, started here with `sink` and the placeholders' values
// `settings` (reader.settings_used then tells which it used): a regular file in the encoding
// that a first pass over it chooses (UTF-8 when its bytes above 7F all form
// valid UTF-8 and there is one; Windows-1251 otherwise), anything else, which
// cannot be read twice, in the one that its first byte above 7F tells. Then
// "NAME: warning: N more like this" for each kind of warning that came more
// than once, in the order of their first ones, and "NAME: N more errors" past
// the errors told, on standard error. False, with "vkptool: cannot open
// 'NAME': REASON" or "cannot read" on standard error, when the file cannot be
// opened or read; what was read before a failed read has been handed on.
bool read_patch_file(const char* name, vkp_reader& reader, vkp_sink sink, const vkp_settings& settings);

// Reads the patch named `name` whole into `p`, its placeholders filled from
// `settings`, its diagnostics on standard error as `show` writes them; p.read
// and p.sound say how it went. Adds the bits of the settings it used to
// `settings_used`.
void load_patch(const char* name, patch& p, const vkp_settings& settings, std::uint32_t& settings_used);

// Reads the command's patches whole, in its order, as load_patch reads each,
// then tells the settings that none used. `sound` says whether every patch
// was read and has no errors.
std::vector<patch> load_patches(const image_command& command, bool& sound);

// Once every patch is read: "vkptool: warning: --set NN=01 is used by no
// patch" for each setting given whose bit is not in `settings_used`.
void tell_unused_settings(const vkp_settings& settings, std::uint32_t settings_used);
