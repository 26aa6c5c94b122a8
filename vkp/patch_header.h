// A patch's header: the comment lines it starts with, which name what it
// does, who wrote it and the firmware it was written for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The firmware a patch names, "S75v47" or "SL65sw53": the model (one to
// three capital letters and two digits), then "v" or "sw" and the firmware's
// two digits, as the community writes them at the top of a patch, without
// the blanks it may hold; "" when it names none. Nine characters at most and
// a NUL, kept in place: one for each of 100,000 patches.
struct patch_firmware {
    static constexpr std::size_t room = 12;
    char name[room] = {};
};

// Whether two firmwares are one: "S75v47" and "S75sw47" are.
bool same_firmware(const patch_firmware& a, const patch_firmware& b);

// A firmware in the four bytes that a run keeps of it for each patch, where
// its name would take twelve: each letter of the model in five bits, its
// digits and the firmware's in seven, and whether "sw" stands for "v"; 0 for
// none.
struct firmware_code {
    std::uint32_t bits = 0;
};
firmware_code code_of(const patch_firmware& firmware);
patch_firmware firmware_of(firmware_code code);

// The first firmware named in `text` (a header's lines, in UTF-8): the
// forms ";S75v47", "; C75 sw22", ";CX75 v25", "for SL65SW53," (blanks
// before and after "v" or "sw", either in any case), standing on its own: no
// letter or digit right before the model, no digit right after its number,
// so that "MP3 v2", "H264v10" or "ECX75v25" say nothing wrong. An empty name
// when there is none.
patch_firmware firmware_in(const std::string& text);

struct patch_header {
    std::string text;         // the lines as written, without their line ends, in UTF-8 (see header_of)
    std::string author;       // after a ";(c)" line's "(c)", or empty
    patch_firmware firmware;  // the first the lines name (firmware_in)
};

// The header from a patch's first `count` bytes: the lines at the start that
// are comments (";", "//", "#" that is not "#pragma") or blank, until the
// first other line. `whole` says that the bytes are the whole file, so that
// a last line without a line end is whole too; otherwise a cut line is left
// out. The bytes are UTF-8 after a BOM or when every byte above 7F among them
// forms valid UTF-8, Windows-1251 otherwise, as the reader takes a patch.
// Windows-1251's 98, which stands for no character, is U+FFFD; in UTF-8 a
// byte of no character (after a BOM) stays as it is, for add_json_string to
// write as U+FFFD.
patch_header header_of(const unsigned char* bytes, std::size_t count, bool whole);
