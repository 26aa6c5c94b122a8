// What the programs' command lines share: --help and --version, and the block
// address read from its text.
#pragma once

#include <cstdint>

// Writes the text, then `more`, on standard output and ends the process with
// status 0: what --help and --version show. A write that fails ends it through
// fail.
[[noreturn]] void show(const char* text, const char* more = "");

// The text of --version: the program's name, the version and the licence.
const char* version_text(const char* program);

// The block address from the text of the command line, read like strtoul in base
// 16 but in 32 bits: leading white space, an optional sign and an optional 0x are
// skipped; digits that do not fit in 32 bits give FFFFFFFF; a minus sign gives the
// two's complement; text after the digits is ignored and text without digits
// (a "0x" alone too) gives 0. It never fails; `reading`, when given, says what
// was taken.
enum class block_address_reading { exact, text_after_digits, no_digits, too_many_digits, negative };
std::uint32_t parse_block_address(const char* text, block_address_reading* reading = nullptr);

// parse_block_address with a warning when the text was not read as written:
// characters after the digits, no digits, more than 32 bits, or a minus sign
// (most likely an option after the file names), with the value used.
std::uint32_t read_block_address(const char* program, const char* text);

// A warning that the `count` arguments after the block address are ignored,
// when there are any.
void warn_ignored_arguments(const char* program, char* const* arguments, int count);
