// The searches of the port plan: many masked patterns, all found in one pass
// over each image, each with how often it occurs and where first.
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

// An image to search: its `size` bytes.
struct port_image {
    const unsigned char* bytes;
    std::size_t size;
};

// Finds every pattern in OLD and in IMAGE, with one table of the patterns
// for both: `in_old` and `in_image` get a result per pattern, in their order.
void find_port_patterns(port_image old_image, port_image image, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& in_old, std::vector<port_matches>& in_image);
