// The record store: a patch's records and their bytes in blocks that never
// move, and the sort that puts records in the order of where they lie.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vkp_reader.h"

// Bytes that a patch keeps.
struct byte_span {
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    const unsigned char* begin() const { return bytes; }
    const unsigned char* end() const { return bytes + count; }
    const unsigned char* data() const { return bytes; }
    std::size_t size() const { return count; }
};

// A record as a patch holds it, kept after its reading: 32 bytes, its data in
// the patch's store (the old data, then the new). Its data are shorter than
// 2^40 bytes (they lie below 2^32); a line past 2^32 - 1 is kept as
// unknown_line.
struct patch_record {
    const unsigned char* bytes;
    std::uint64_t old_length : 40;  // FF bytes under old_equal_ff; 0 without old data
    std::uint64_t has_old : 1;
    std::uint64_t undo : 1;  // under "#pragma enable undo"
    std::uint64_t warn_no_old : 1;
    std::uint64_t warn_if_new_exists : 1;
    std::uint64_t warn_if_old_exists : 1;
    std::uint64_t new_length : 40;
    std::uint32_t address;
    std::uint32_t line;  // of the patch, where the record starts
};

constexpr std::uint32_t unknown_line = UINT32_MAX;

inline std::size_t old_length(const patch_record& r) { return static_cast<std::size_t>(r.old_length); }
inline std::size_t new_length(const patch_record& r) { return static_cast<std::size_t>(r.new_length); }
inline byte_span old_data(const patch_record& r) { return {r.bytes, old_length(r)}; }
inline byte_span new_data(const patch_record& r) { return {r.bytes + old_length(r), new_length(r)}; }

// The bytes a record covers in the image: its longer data.
inline std::size_t held_length(const patch_record& r) { return std::max(old_length(r), new_length(r)); }

// The records of a list after its first, in blocks that stay where they are.
struct record_blocks {
    std::vector<std::unique_ptr<patch_record[]>> blocks;
    bool trimmed = false;  // the last block holds only the records in it
};

// A patch's records: the first held in the list itself, so that a patch of
// one record allocates nothing for it, the rest in blocks that stay where
// they are (16 records, doubling to 4,096, then 4,096 each), so that a list
// of millions of records never holds two copies of itself while it grows.
// Once the patch is read, trim_records cuts the last block to the records it
// holds, so that thousands of patches of a few records do not keep a block
// of 16 each. The blocks are shared, so that a loaded patch may be copied: a
// copy takes no more records than its first, and records are added only to
// the list they were read into.
struct record_list {
    patch_record first{};
    std::shared_ptr<record_blocks> rest;  // none while the list holds one record or none
    std::size_t count = 0;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    patch_record& operator[](std::size_t index);
    const patch_record& operator[](std::size_t index) const;
    void push_back(const patch_record& record);
};

// Cuts the last block of the list to the records it holds. A record added
// later puts the block back to its whole size first.
void trim_records(record_list& list);

struct patch {
    std::string name;
    record_list records;
    bool read = false;   // the file was read to its end
    bool sound = false;  // and holds no error
    // The firmware its header names, as the bits of a firmware_code
    // (patch_header.h): in room that the two flags leave, where a list of
    // them took four bytes a patch more.
    std::uint32_t firmware = 0;
    // The records' bytes, in blocks that stay where they are as more are
    // added: one allocation for many records rather than two for each. Shared
    // as the records' blocks are.
    std::vector<std::shared_ptr<unsigned char[]>> blocks;
    unsigned char* next = nullptr;  // the room left in the block being filled
    std::size_t room = 0;
    std::size_t block_size = 0;     // of the block being filled
    std::shared_ptr<unsigned char[]> pooled;  // the pool's block that trim_patch put bytes in
};

// Keeps the record's bytes in the patch and adds it to the patch's records.
void add_record(patch& p, const vkp_record& record);

// Adds the record that `reader` has just handed on: a large one's bytes, of
// more than 16 KiB, are the block the reader gathered them in, which the
// patch takes over, so that they are never held twice; a small one's are kept
// as add_record keeps them.
void add_read_record(patch& p, const vkp_record& record, vkp_reader& reader);

// Room that the bytes of many small patches share once they are read, in
// blocks of 64 KiB: a block of a patch's own, with its shared count, took 64
// bytes beside the bytes.
struct byte_pool {
    std::shared_ptr<unsigned char[]> block;
    std::size_t used = 0;  // of the block
};

// Gives back the room left in the block of bytes being filled, once the
// patch is read: a copy of what it holds takes its place, so that thousands
// of small patches do not keep half-empty blocks. With `pool`, a copy of 1
// KiB or less lies in the pool, which the patch then shares. A record added
// later opens a block of its own.
void trim_patch(patch& p, byte_pool* pool = nullptr);

// Sorts `items` by the 32-bit key that `key(item)` gives, equal keys in the
// order they came: three passes of 11 bits, where a comparison sort took 6%
// of a check of 2,000 patches. The pass sorts its records by offset and the
// conflict search by address with it.
template <class Item, class Key>
void sort_by_key(std::vector<Item>& items, Key key) {
    std::vector<Item> other(items.size());
    for (unsigned shift = 0; shift < 33; shift += 11) {
        std::size_t counts[2049] = {};
        for (const Item& item : items) ++counts[((std::uint32_t{key(item)} >> shift) & 2047) + 1];
        for (std::size_t d = 1; d < 2049; ++d) counts[d] += counts[d - 1];
        for (const Item& item : items) other[counts[(std::uint32_t{key(item)} >> shift) & 2047]++] = item;
        items.swap(other);
    }
}
