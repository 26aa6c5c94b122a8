// The patch line: its three styles and the sizes that bound a line. The lines
// themselves are built by line_writer.h, once for each instruction set level.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "patch_line.h is plain code, shared by every level: include it before the level begins"
#endif

#include <cstddef>
#include <cstdint>

enum class line_style {
    arrow,  // "000010: 41  -> 42 "
    vkp6,   // "000010: 41 42"
    vkp8,   // "00000010: 41 42"
};

// The longest run a patch line is asked to show; the second edition's blocks
// are at most this long.
constexpr std::size_t max_run_length = 256;

// The most characters that `lines` patch lines showing `bytes` bytes in all
// take, in any style: an address of up to eight digits, ": ", " -> " and the
// line end for each line, and three characters for each byte on each side.
constexpr std::size_t lines_length(std::size_t lines, std::size_t bytes) {
    return lines * (8 + 2 + 4 + 1) + 2 * 3 * bytes;
}

// Enough for any patch line.
constexpr std::size_t max_patch_line = lines_length(1, max_run_length);

// The writer reads the bytes of a run and writes the digits of a line in steps
// of this many bytes, past the end of a shorter run: whoever hands bytes to an
// engine leaves this many readable bytes after them (their values are of no
// account), and the listing leaves room after each line.
constexpr std::size_t line_step = 16;

// What a line may write past its own end: a step of spaced digits.
constexpr std::size_t line_overshoot = 3 * line_step;

// The sixteen digits, twice: a table for a byte shuffle in each half of a
// 32-byte register.
inline constexpr char hex_digits[] = "0123456789ABCDEF0123456789ABCDEF";

// Upper-case hex digits for every byte value, followed by two blanks, so that a
// byte costs one copy in either style.
struct hex_table {
    char digits[256][4];
};

constexpr hex_table make_hex_table() {
    hex_table table{};
    for (int value = 0; value < 256; ++value) {
        table.digits[value][0] = hex_digits[value >> 4];
        table.digits[value][1] = hex_digits[value & 15];
        table.digits[value][2] = ' ';
        table.digits[value][3] = ' ';
    }
    return table;
}

inline constexpr hex_table byte_hex = make_hex_table();

// How many digits an address shows with at least `width` (6 or 8): more when it
// needs them.
constexpr std::size_t address_digit_count(std::uint32_t address, std::size_t width) {
    if (width == 8) return 8;
    return address < 0x1000000 ? 6 : address < 0x10000000 ? 7 : 8;
}
