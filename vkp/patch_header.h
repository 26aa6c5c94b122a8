// A patch's header: the comment lines it starts with, which name what it
// does and who wrote it, for check --json.
#pragma once

#include <cstddef>
#include <string>

struct patch_header {
    std::string text;    // the lines as written, without their line ends, in UTF-8 (see header_of)
    std::string author;  // after a ";(c)" line's "(c)", or empty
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
