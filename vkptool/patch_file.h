// Reading a patch file through the vkp reader: the one place where vkptool
// reads its patches, and how their diagnostics are written.
#pragma once

#include <string>
#include <vector>

#include "image_command.h"
#include "image_patch.h"
#include "patch_header.h"
#include "vkp_reader.h"

// The diagnostics of the patch named `name` on standard error, as compilers
// write them: "NAME:LINE:COLUMN: error: MESSAGE"; with `held`, added there
// instead, for the caller to write or leave out once it knows more.
struct patch_diagnostics {
    const char* name;
    std::string* held = nullptr;
};

void write_diagnostic(void* diagnostics, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                      const char* message);

// The name a patch's diagnostics and check's lines give it, escaped as
// shown_name escapes it: "<stdin>" for `-`.
std::string patch_display_name(const char* name);

// The first bytes of a patch as its reading brought them in, for its header:
// a file is opened once, and standard input or a FIFO, which cannot be read
// twice, has one too.
struct patch_start {
    static constexpr std::size_t header_room = 4096;
    unsigned char bytes[header_room + 1];  // one more tells whether the header's bytes are the whole file
    std::size_t count;
};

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
// With `start`, its first bytes are kept there too; with `held`, the lines
// of "more" go there as the diagnostics' do (patch_diagnostics).
bool read_patch_file(const char* name, vkp_reader& reader, vkp_sink sink, const vkp_settings& settings,
                     patch_start* start = nullptr, std::string* held = nullptr);

// What check, apply and undo keep of their patches beside the records, by
// the patches' order.
struct patch_extras {
    bool keep_headers = false;  // each patch's whole header (check --json)
    // check --only: the verdicts shown, as bits; then a patch's diagnostics
    // are written only when it is shown: those of a patch with errors as
    // soon as it is read, those of a sound one kept in `held` until its
    // verdict is known (write_held_diagnostics).
    unsigned shown_only = 0;
    std::vector<patch_header> headers;      // with keep_headers
    std::vector<std::string> held;          // with shown_only: each sound patch's diagnostics
    std::size_t hidden_lines = 0;           // diagnostics left out
    std::size_t hidden_patches = 0;         // of as many patches
};

// Of the patches read so far, by the bits of vkp_placeholder_names: the
// placeholders that a value filled, and those that their new data wrote.
struct placeholder_use {
    std::uint32_t used = 0;
    std::uint32_t written = 0;
};

// Reads the patch named `name` whole into `p`, its placeholders filled from
// `settings`, its diagnostics on standard error as `show` writes them (or in
// `held`, when given); p.read and p.sound say how it went. Adds the bits of
// the placeholders it used and wrote to `use`. With `header`, the patch's
// header is put there from the bytes read.
void load_patch(const char* name, patch& p, const vkp_settings& settings, placeholder_use& use,
                patch_header* header = nullptr, std::string* held = nullptr);

// A patch being read by `reader` into `p`, its diagnostics written as `show`
// writes them, and the sink that takes its records and diagnostics there.
struct patch_loading {
    patch_diagnostics diagnostics;
    patch* p;
    vkp_reader* reader;
};
vkp_sink patch_loading_sink(patch_loading& l);

// Reads the command's patches whole, in its order, as load_patch reads each,
// then tells the settings that none used and, once, when the patches' headers
// name more than one firmware. `sound` says whether every patch was read and
// has no errors.
std::vector<patch> load_patches(const image_command& command, bool& sound, patch_extras& extras);

// check --only, once the verdicts are known: the held diagnostics of the
// patches that `shown(pi)` says are shown written in order, the others
// counted as left out.
void write_held_diagnostics(patch_extras& extras, bool (*shown)(const void* context, std::size_t pi),
                            const void* context);

// "vkptool: 227 diagnostics of 40 patches that --only does not show were
// left out" when some were.
void tell_hidden_diagnostics(const patch_extras& extras);

// Once every patch is read: "vkptool: warning: --set NN=01 is used by no
// patch" for each setting given that the patches did not use, with "; the
// patches write nn" when they write a placeholder of the same letters in
// another case, which a user who typed the name in the wrong case meant.
void tell_unused_settings(const vkp_settings& settings, const placeholder_use& use);
