// The searches of the port plan: many masked patterns, all found in one pass
// over an image, each with how often it occurs and where first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A pattern: `length` bytes, each fixed where its mask byte is FF and open
// where it is 00.
struct port_pattern {
    const unsigned char* bytes;
    const unsigned char* mask;
    std::size_t length;
};

// How often a pattern occurs (overlapping occurrences counted) and its first
// two offsets, in order.
struct port_matches {
    std::uint64_t count;
    std::uint64_t first[2];
};

// Finds every pattern in the `size` bytes of `image`; `out` gets a result per
// pattern, in their order.
void find_port_patterns(const unsigned char* image, std::size_t size, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& out);
