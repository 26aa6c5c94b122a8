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

// How many of a pattern's first offsets a search keeps: enough that a longer
// pattern around one found a few times is found by comparing it at those few
// places.
constexpr std::size_t port_listed_matches = 8;

// How often a pattern occurs (overlapping occurrences counted) and its first
// offsets, in order: all of them when count <= port_listed_matches.
struct port_matches {
    std::uint64_t count;
    std::uint64_t first[port_listed_matches];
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

// Whether `pattern` fits the image at `offset`, all of its length inside.
bool port_pattern_fits(port_image image, const port_pattern& pattern, std::uint64_t offset);
