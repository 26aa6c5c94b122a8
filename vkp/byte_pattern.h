// A byte pattern as porters write one to search an image: hex bytes with
// blanks between them, `??` for any byte, `A?` and `?F` for a byte of which
// one nibble is fixed, and an optional `+N` or `-N` after the last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_search.h"

struct byte_pattern {
    std::vector<unsigned char> bytes;  // under the masks
    std::vector<unsigned char> masks;  // FF, F0, 0F or 00 a byte
    // +N or -N: what the place a match names lies beyond its first byte, in
    // the 32 bits of an address (-N as 2^32 - N).
    std::uint32_t shift = 0;
    std::size_t fixed_nibbles = 0;  // the nibbles that are no wildcard
};

// Reads a pattern: bytes of two characters, each a hex digit in either case
// or `?`; spaces and tabs between bytes and at either end; `+N` or `-N` (N
// in hex, `0x` optional, at most 32 bits) after the last byte, blanks before
// it allowed. Gives an empty text when it reads, otherwise what is wrong, as
// it follows "pattern 'TEXT' ": a byte of one digit, a character that is
// none of these, a shift that is no number or stands elsewhere, no byte, or
// no fixed nibble.
std::string read_byte_pattern(const char* text, byte_pattern& pattern);

// The pattern as the search takes it.
search_pattern search_pattern_of(const byte_pattern& pattern);
