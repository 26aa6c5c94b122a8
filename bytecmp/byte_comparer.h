// The first edition's comparison: byte by byte with resynchronisation, built
// once for each instruction set level and chosen when the comparison starts.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "byte_comparer.h is plain code, shared by every level: include it before the level begins"
#endif

#include <cstddef>
#include <cstdint>

#include "byte_rules.h"
#include "isa.h"
#include "listing.h"
#include "patch_line.h"

struct byte_comparison;

// The comparison for one level and one line style.
struct byte_engine {
    void (*compare)(byte_comparison& comparison, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, listing& lines);
    void (*finish)(byte_comparison& comparison, listing& lines);
};

// Where the comparison stands between two stretches of input: a run may be open
// across the edge of a read.
struct byte_comparison {
    byte_engine engine;
    std::uint32_t address;  // address of the next pair
    bool run_open;
    std::size_t run_taken;  // pairs taken into the open run
    std::uint32_t run_start;
    // Room for the writer's steps past the run.
    unsigned char original[max_byte_run + line_step];
    unsigned char patched[max_byte_run + line_step];
};

// A comparison from the block address, listing its runs in `style` (arrow or
// vkp6) with the engines of `level`, which must run here.
byte_comparison start_byte_comparison(std::uint32_t block_address, line_style style, isa_level level);

// Compares the next `length` pairs; line_step bytes after them may be read.
// After a difference, pairs are taken until two equal pairs in a row or the pair
// at an address ending in 7 or F has been taken; equal pairs are trimmed from
// the end and the run is listed.
void compare_bytes(byte_comparison& comparison, const unsigned char* original,
                   const unsigned char* patched, std::size_t length, listing& lines);

// The inputs have ended: a run still open is trimmed and listed like any other.
void end_byte_comparison(byte_comparison& comparison, listing& lines);
