// The first edition's comparison: byte by byte with resynchronisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"

// A run holds its opening pair and at most the eight pairs up to the next
// address ending in 7 or F.
constexpr std::size_t max_byte_run = 9;

// Where the comparison stands between two stretches of input: a run may be open
// across the edge of a read.
struct byte_comparison {
    std::uint32_t address;  // address of the next pair to take
    bool run_open;
    std::size_t run_length;
    std::uint32_t run_start;
    // Room for the writer's steps past the run.
    unsigned char original[max_byte_run + line_step];
    unsigned char patched[max_byte_run + line_step];
};

byte_comparison start_byte_comparison(std::uint32_t block_address);

// Compares the next `length` pairs. After a difference, pairs are taken until two
// equal pairs in a row or the pair at an address ending in 7 or F has been taken;
// equal pairs are trimmed from the end and the run goes to the sink: the
// program's listing_sink of its style, or the tests' run_sink.
template <class Sink>
void compare_bytes(byte_comparison& comparison, const unsigned char* original,
                   const unsigned char* patched, std::size_t length, const Sink& sink);

// The inputs have ended: a run still open is trimmed and handed on like any other.
template <class Sink>
void end_byte_comparison(byte_comparison& comparison, const Sink& sink);

// Built in byte_comparer.cpp for these sinks.
extern template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                                   std::size_t, const run_sink&);
extern template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                                   std::size_t, const listing_sink<line_style::arrow>&);
extern template void compare_bytes(byte_comparison&, const unsigned char*, const unsigned char*,
                                   std::size_t, const listing_sink<line_style::vkp6>&);
extern template void end_byte_comparison(byte_comparison&, const run_sink&);
extern template void end_byte_comparison(byte_comparison&, const listing_sink<line_style::arrow>&);
extern template void end_byte_comparison(byte_comparison&, const listing_sink<line_style::vkp6>&);
