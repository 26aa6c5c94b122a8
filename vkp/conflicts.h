// Patches that cannot all be in an image in the order given, found as apply
// would meet them.
//
// Two patches conflict, the earlier before the later, where a record of the
// later one that fits the image on its own holds neither its old nor its new
// data on the image as the patches before it leave it (what apply refuses):
// the record's bytes, with the patches that last wrote a byte of them; and
// where both leave a byte and leave it differently (the later one undoes the
// earlier): that byte, with every patch that leaves it. A patch leaves, at
// each address it writes, the byte its records leave there taken in order;
// a patch given twice leaves what it finds, so it never conflicts with
// itself. Only sound patches and records within the image take part, and of
// the patches those the caller chooses.
//
// The search reads the image once, before anything is written, where records
// of several patches meet (prepare_conflicts), then goes over those places by
// address and gives each conflicting range as it is found (find_conflicts):
// apply's judgement of each patch's records in turn, then a sweep of the
// addresses with the patches over each, so that N patches over one range
// cost a sort of their records and a look at each of their bytes, and memory
// follows the range and the records, not N times the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_patch.h"
#include "record_store.h"

// What one patch does over the first bytes of a conflict's range, for -v.
struct conflict_side {
    std::size_t patch_index;
    unsigned char bytes[16];
    std::uint16_t needed;     // bit i: bytes[i] is needed, not left
    std::uint16_t untouched;  // bit i: the patch neither leaves nor needs byte i
    unsigned char count;      // the bytes shown: the range's, at most 16
};

// Addresses `first` to `last` (both in) where the same patches conflict, the
// sides in the order given.
struct conflict_range {
    std::uint64_t first;
    std::uint64_t last;
    std::vector<conflict_side> sides;
};

// Where each range goes as it is found, by address: `take(context, range)`,
// the range valid for that call.
struct conflict_sink {
    void (*take)(void* context, const conflict_range& range);
    void* context;
};

// A record within the image by its offset there and the bytes it covers (its
// longer data: UINT32_MAX for 2^32 - 1 bytes and more, looked up then), its
// patch and its number there: by address the records lie all over memory,
// and reaching one through its patch's list took two more misses of the
// cache (8% of a check of 10,000 patches).
struct record_extent {
    const patch_record* record;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t patch_index;
    std::uint32_t record_index;
};

// Records (extents `first` to `last`, one past) of several patches that
// overlap, directly or through others, over image offsets `start` to `end`
// (one past), whose image bytes are kept from `bytes_at` on.
struct meeting {
    std::size_t first;
    std::size_t last;
    std::uint64_t start;
    std::uint64_t end;
    std::size_t bytes_at;
};

// What prepare_conflicts takes from the patches and the image for
// find_conflicts: the records by offset, where several patches meet, and
// the image's bytes there.
struct conflict_search {
    const std::vector<patch>* patches = nullptr;
    std::uint32_t base = 0;
    std::vector<record_extent> extents;
    std::vector<meeting> meetings;
    std::vector<unsigned char> image_bytes;
};

// Sorts the records and reads the image where records of several patches
// meet. With `taking_part`, a byte for each patch, only the patches whose
// byte is not 0 take part: the others are as if they were not given. False
// when a read of the image failed. The patches must outlive the search.
bool prepare_conflicts(const image_access& image, const std::vector<patch>& patches, conflict_search& search,
                       const std::vector<unsigned char>* taking_part = nullptr);

// Gives each conflicting range to `sink` as it is found, contiguous
// addresses with the same patches as one; the count of ranges.
std::size_t find_conflicts(const conflict_search& search, const conflict_sink& sink);
