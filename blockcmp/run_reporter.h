// The second edition's comparison: blocks of a fixed size, at most one line per
// block, a difference carried over a block boundary after a short gap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"

// The largest block: the reporter keeps a copy of the previous block this long.
constexpr int max_block_size = 256;

// Takes the next block pair, `n` bytes of each (1 to max_block_size), or n = 0
// once at the end to print the run still pending. A block's run, from its first
// to its last differing byte, is printed only when the next block has been seen:
// a difference that goes on after a gap of at most 4 equal bytes pulls the
// pending run out to the block boundary and the new one back to it, and a run
// that ends one byte before its block's end is stretched to the end. The pending
// run is the one state that lasts from call to call, for one comparison per
// process.
template <class Sink>
void report_block(std::uint32_t address, const unsigned char* original,
                  const unsigned char* patched, int n, const Sink& sink);

struct block_comparison {
    std::uint32_t address;  // address of the next block
    int block_size;
};

// Hands the next `length` bytes to the reporter block by block; `length` is a
// whole number of blocks except at the end of the inputs. Runs of equal blocks
// are passed over at once: the first of them only lets the pending run be
// printed, and the others have nothing to print.
template <class Sink>
void compare_blocks(block_comparison& comparison, const unsigned char* original,
                    const unsigned char* patched, std::size_t length, const Sink& sink);

// The inputs have ended: prints the run still pending.
template <class Sink>
void end_block_comparison(block_comparison& comparison, const Sink& sink);

// Built in run_reporter.cpp for these sinks: the tests' run_sink, and the
// program's listing.
extern template void report_block(std::uint32_t, const unsigned char*, const unsigned char*, int,
                                  const run_sink&);
extern template void compare_blocks(block_comparison&, const unsigned char*, const unsigned char*,
                                    std::size_t, const run_sink&);
extern template void compare_blocks(block_comparison&, const unsigned char*, const unsigned char*,
                                    std::size_t, const listing_sink<line_style::vkp8>&);
extern template void end_block_comparison(block_comparison&, const run_sink&);
extern template void end_block_comparison(block_comparison&, const listing_sink<line_style::vkp8>&);
