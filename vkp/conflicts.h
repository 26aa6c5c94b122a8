// Patches that cannot both be in an image, found from their records alone.
//
// A patch leaves, at each address it writes, the byte its records leave there
// taken in order (the last record's new data over the earlier ones'); it
// needs, at each address it does not write but where a record has old data,
// that old byte (the first record's, when several have one). Two patches
// conflict at an address where one leaves a byte that the other leaves or
// needs differently; two that leave the same byte do not, so a patch given
// twice never conflicts with itself. Only sound patches with records take
// part. Pure: the records in, the conflicts out, with one sort of all the
// records by address and, where records of several patches overlap, a look
// at each byte they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_store.h"

// What one patch does over the first bytes of a conflict's range, for -v.
struct conflict_side {
    std::size_t patch_index;
    unsigned char bytes[16];
    std::uint16_t needed;  // bit i: bytes[i] is needed, not left
    unsigned char count;   // the bytes shown: the range's, at most 16
};

// Addresses `first` to `last` (both in) where the same patches conflict, in
// the order given.
struct conflict_range {
    std::uint64_t first;
    std::uint64_t last;
    std::vector<conflict_side> sides;
};

struct address_range {
    std::uint64_t first;
    std::uint64_t last;
};

// Two patches (first_patch before second_patch) and where they conflict, by
// address.
struct conflict_pair {
    std::size_t first_patch;
    std::size_t second_patch;
    std::vector<address_range> ranges;
};

// The conflicting ranges by address, contiguous addresses with the same
// patches as one.
struct patch_conflicts {
    std::vector<conflict_range> ranges;
};

patch_conflicts find_conflicts(const std::vector<patch>& patches);

// Each pair of patches that conflict, by the patches' order, with the ranges
// where they do, from the ranges that find_conflicts found for the same
// patches: the records are sorted again and only the clusters that hold a
// range are looked at, so that a caller who needs no pairs pays nothing.
std::vector<conflict_pair> find_conflict_pairs(const std::vector<patch>& patches, const patch_conflicts& conflicts);
