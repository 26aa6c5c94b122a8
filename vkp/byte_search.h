// Many byte patterns found in an image in one pass: the image comes in
// pieces of any size, a pattern's bytes are each fixed whole, by one nibble
// or not at all, and every match of every pattern is counted, the first few
// kept by their offsets.
//
// How it finds them. A pattern with a run of at least 4 fixed bytes is found
// by an anchor: s + 3 bytes of such a run, where s, the stride, is the
// shortest such run among the patterns less 3 (at most 64). Every 4-byte
// window of the image that starts at a multiple of s is looked up in a table
// of the anchors' windows, which holds each of the s windows an anchor of
// s + 3 bytes has; an occurrence of the anchor holds exactly one window at a
// multiple of s, so the scan looks at one window in s and still misses none.
// A window the table holds is looked up exactly among those windows, and
// each pattern that has it is compared byte by byte under its masks where
// its start must then lie. One scan serves every pattern: a scan costs its
// windows, whatever patterns it looks for, and the shortest run needs its
// stride anyway. A pattern with no run of 4 fixed bytes is compared at every
// offset: exact, slower.
//
// The windows are read with memcpy on both sides, the patterns' and the
// image's, so that byte order and word size change no result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A pattern as the search takes it: `length` bytes, and for each a mask of
// the bits that must match (FF a whole byte, F0 its high nibble, 0F its low
// one, 00 any byte). The search keeps its own copy.
struct search_pattern {
    const unsigned char* bytes;
    const unsigned char* masks;
    std::size_t length;
};

// What the search found of one pattern: how many matches, and the offsets of
// the first ones (from the image's first byte), in increasing order. A match
// is a place where every byte of the pattern fits; matches may overlap. A
// pattern of no byte matches nowhere.
struct pattern_matches {
    std::uint64_t count = 0;
    std::vector<std::uint64_t> offsets;  // the first match_limit
};

// The windows of the anchors, and the scan that looks at one window of the
// image in `stride`.
struct stride_scan {
    struct entry {
        std::uint32_t window;
        std::uint32_t pattern;
        std::uint32_t back;  // from the pattern's first byte to the window
    };
    std::size_t stride = 1;
    std::size_t reach = 0;  // the most bytes a pattern needs from a window on
    unsigned table_shift = 0;  // a window's hash shifted by this is its place in `held`
    unsigned bucket_shift = 0;  // and by this its bucket
    // A byte a place, not a bit: testing one costs a load, which in a scan
    // of a billion windows is what counts.
    std::vector<unsigned char> held;
    std::vector<std::uint32_t> bucket_starts;  // into `entries`, one more than the buckets
    std::vector<entry> entries;  // by bucket, then window, then `back` from the largest
    std::uint64_t next_window = 0;  // the image's offset of the next window to look at
};

struct byte_search {
    // The patterns' bytes (under their masks) and masks, one after another.
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> masks;
    // For each pattern: where its bytes start in `bytes`, and its length.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> lengths;
    // For each pattern the offsets of its bytes that a mask checks, in
    // `checked` from checked_starts[p] to checked_starts[p + 1].
    std::vector<std::uint32_t> checked;
    std::vector<std::size_t> checked_starts;
    stride_scan scan;
    // The patterns without a run of 4 fixed bytes, compared at every offset.
    std::vector<std::uint32_t> everywhere;
    std::size_t everywhere_longest = 0;
    std::uint64_t next_everywhere = 0;  // the next offset they are compared at
    std::size_t match_limit = 0;
    // The image's last bytes, which a match that straddles two pieces needs:
    // `keep` bytes once that many have come.
    std::size_t keep = 0;
    std::vector<unsigned char> tail;
    std::vector<unsigned char> junction;  // the tail and the start of the next piece
    std::uint64_t position = 0;  // the image's bytes that have come
    std::vector<pattern_matches> matches;  // by the patterns' order
};

// Begins a search for `count` patterns (fewer than 2^32, each shorter than
// 4 GiB). From the first match_limit matches of a pattern on, its matches
// are only counted. Memory follows the patterns' lengths and match_limit,
// never the image: the tail kept is twice the longest pattern. Time follows
// the image's size and, where the image repeats a pattern's anchor (a run of
// FF bytes searched with a pattern of FF bytes), its length for each place
// the anchor's windows occur.
void start_search(byte_search& search, const search_pattern* patterns, std::size_t count,
                  std::size_t match_limit);

// Begins another image with the patterns of start_search, whose table it
// keeps: what was found in the last image is forgotten.
void restart_search(byte_search& search);

// The image's next `length` bytes.
void search_bytes(byte_search& search, const unsigned char* bytes, std::size_t length);

// After the image's last byte: the matches that end there are found, and
// search.matches holds every pattern's.
void end_search(byte_search& search);
