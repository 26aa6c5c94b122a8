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

// A function that puts an image's `count` bytes from `offset` into `bytes`:
// false when it cannot.
using port_read = bool (*)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count);

// An image to search: its `size` bytes held whole at `bytes`, or, where
// `bytes` is null, read through `read` as they are needed, a piece at a time
// into `room`, so that an image need not be held to be searched.
struct port_image {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    port_read read = nullptr;
    void* context = nullptr;
    std::vector<unsigned char> room = {};
    std::uint64_t room_offset = 0;  // the image's offset of room's first byte
    bool failed = false;  // a read failed: what was found since is not to be trusted
};

// The image's `length` bytes from `offset` (which lie within its size), held
// or in its room until the next call; null when a read fails. A read takes
// at least the 4 KiB around the bytes asked for: the contexts of one record
// are compared one after another at the same few places, which then cost one
// read.
const unsigned char* port_image_bytes(port_image& image, std::uint64_t offset, std::size_t length);

// Finds every pattern in OLD and in IMAGE, with one table of the patterns
// for both: `in_old` and `in_image` get a result per pattern, in their order.
void find_port_patterns(port_image& old_image, port_image& image, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& in_old, std::vector<port_matches>& in_image);

// Whether `pattern` fits the image at `offset`, all of its length inside.
bool port_pattern_fits(port_image& image, const port_pattern& pattern, std::uint64_t offset);
