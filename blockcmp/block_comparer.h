// The second edition's comparison: blocks of a fixed size, at most one line per
// block, a difference carried over a block boundary after a short gap; built
// once for each instruction set level and chosen when the comparison starts.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "block_comparer.h is plain code, shared by every level: include it before the level begins"
#endif

#include <cstddef>
#include <cstdint>

#include "block_rules.h"
#include "isa.h"
#include "listing.h"
#include "patch_line.h"

// The pending run as the engines see it: indexes into the previous block, whose
// bytes lie at prev_original and prev_patched, with line_step more readable.
struct pending_run {
    int run_start;  // no_run when nothing is pending
    int run_end;    // read only while a run is pending
    int prev_len;
    std::uint32_t prev_address;
    const unsigned char* prev_original;
    const unsigned char* prev_patched;
};

// The block comparer for one level. Each call takes the pending run and gives the one
// after it, which may point into the bytes it was handed.
struct block_engine {
    // report_block's decision for one block of n bytes (0 for the final call).
    pending_run (*report)(pending_run pending, std::uint32_t address, const unsigned char* original,
                          const unsigned char* patched, int n, listing& lines);
    // The decisions for a stretch of whole blocks but at the end of the inputs.
    pending_run (*walk)(pending_run pending, std::uint32_t address, int block_size,
                        const unsigned char* original, const unsigned char* patched, std::size_t length,
                        listing& lines);
};

struct block_comparison {
    block_engine engine;
    std::uint32_t address;  // address of the next block
    int block_size;
};

// A comparison from the block address in blocks of `block_size` (1 to
// max_block_size) with the engine of `level`, which must run here.
block_comparison start_block_comparison(std::uint32_t block_address, int block_size, isa_level level);

// Takes the next two blocks, `n` bytes of each (1 to max_block_size, line_step
// more readable), or n = 0 once at the end to print the run still pending. A
// block's run, from its first to its last differing byte, is printed only when
// the next block has been seen: a difference that goes on after a gap of at most
// 4 equal bytes pulls the pending run out to the block boundary and the new one
// back to it, and a run that ends one byte before its block's end is stretched
// to the end. The pending run is the one state that lasts from call to call, for
// one comparison per process.
void report_block(const block_comparison& comparison, std::uint32_t address,
                  const unsigned char* original, const unsigned char* patched, int n, listing& lines);

// Hands the next `length` bytes to the comparer block by block; `length` is a
// whole number of blocks except at the end of the inputs, and line_step more
// bytes may be read. Runs of equal blocks are passed over at once: the first of
// them only lets the pending run be printed, and the others have nothing to
// print.
void compare_blocks(block_comparison& comparison, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, listing& lines);

// The inputs have ended: prints the run still pending.
void end_block_comparison(block_comparison& comparison, listing& lines);
