// The front end that both editions share: the two inputs, how they are read in
// step and handed to an engine, and the warnings after a comparison.
#pragma once

#include <cstddef>
#include <cstdint>

#include "listing.h"

struct input_files {
    int original;
    int patched;
    // Both names lead to one input (the same name twice, a hard link, /dev/stdin
    // and /dev/fd/0): it equals itself, so nothing is read.
    bool one_input;
    // Both are regular files, of these sizes when they were opened.
    bool sizes_known;
    std::uint64_t original_size;
    std::uint64_t patched_size;
};

// Opens the original file and then the patched file for reading, in binary mode
// and leaving other programs free to read and write them. A name that cannot be
// opened, or names a directory, ends the program with "cannot open original file" or
// "cannot open patched file"; a null patched name counts as one that cannot be
// opened. Whether both are one input is settled here, before anything is read.
input_files open_inputs(const char* original_name, const char* patched_name);

// Closes the original file and then the patched file.
void close_inputs(input_files inputs);

// Bytes read from each input per call of a chunk handler, at most.
constexpr std::size_t input_buffer_size = 256 * 1024;

// Takes the next `length` bytes that both inputs have in common, in file order;
// line_step more bytes may be read after them. The lines go on `lines`.
using chunk_handler = void (*)(void* context, const unsigned char* original,
                               const unsigned char* patched, std::size_t length, listing& lines);

// The end of a comparison: how many bytes of each input were compared, and
// which input is longer, if one is.
struct compared_inputs {
    std::uint64_t length;
    enum { same_length, original_longer, patched_longer } longer;
};

// Reads both inputs in step from the start, up to `chunk_size` bytes at a time
// (1 to input_buffer_size, a whole number of blocks), and hands on at once
// whatever both inputs hold: any length when `block` is 1, whole blocks of
// `block` bytes otherwise, until an input ends. Disk files arrive in whole
// chunks; a pipe's bytes are compared as soon as both sides have them, so that
// a line reaches a console when its bytes have arrived. The comparison ends
// with the shorter input, and of what only the longer one holds one byte at
// most is read, which tells that it is longer. A read that fails ends the
// program with "cannot read original file" or "cannot read patched file", after
// the bytes before the failure have been handed on and the lines built from
// them written. A comparison that runs long shows the program's progress on
// standard error (see progress.h).
compared_inputs read_in_step(const char* program, input_files inputs, std::size_t chunk_size, std::size_t block,
                             chunk_handler handle, void* context, listing& lines);

// After the listing: a warning when the inputs are of different lengths, so
// that the tail of the longer one is not mentioned (how many bytes, where the
// longer one is a regular file), and one when the bytes
// compared reach past address FFFFFFFF from the block address, so that the
// addresses start again at 0, which a vkp patch cannot tell from the start.
void warn_at_end(const char* program, input_files files, compared_inputs inputs, std::uint32_t block_address);
