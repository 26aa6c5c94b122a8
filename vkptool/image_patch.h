// Patches against an image: what each record is where the image holds it, and
// the bytes that applying or undoing patches writes. Pure: the image's bytes
// come through the caller's reader and the writes stay in memory, so that
// tests drive it without files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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

// A record as a patch holds it, kept after its reading.
struct patch_record {
    std::uint32_t address;
    bool has_old;
    byte_span old_data;  // FF bytes under old_equal_ff
    byte_span new_data;
    bool undo;  // under "#pragma enable undo"
    bool warn_no_old;
    bool warn_if_new_exists;
    bool warn_if_old_exists;
};

struct patch {
    std::string name;
    std::vector<patch_record> records;
    bool read = false;   // the file was read to its end
    bool sound = false;  // and holds no error
    // The records' bytes, in blocks that stay where they are as more are
    // added: one allocation for many records rather than two for each. The
    // blocks are shared, so that a loaded patch may be copied; a copy takes no
    // more records.
    std::vector<std::shared_ptr<unsigned char[]>> blocks;
    unsigned char* next = nullptr;  // the room left in the block being filled
    std::size_t room = 0;
    std::size_t block_size = 0;     // of the block being filled
};

// Keeps the record's bytes in the patch and adds it to the patch's records.
void add_record(patch& p, const vkp_record& record);

// The image: the address of its first byte, its size, and how its bytes are
// read (false when a read fails).
struct image_access {
    std::uint32_t base;
    std::uint64_t size;
    bool (*read)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count);
    void* context;
};

// The bytes written over the image so far, by offset: later records see them.
using image_writes = std::map<std::uint64_t, unsigned char>;

// The first offset at or after `from` that the writes touch, or UINT64_MAX
// when none does.
std::uint64_t next_written(const image_writes& writes, std::uint64_t from);

// Puts the written bytes that fall within the `length` bytes of the image
// from `offset` on into `piece`, which holds the image's bytes there.
void put_writes(const image_writes& writes, std::uint64_t offset, unsigned char* piece, std::size_t length);

// What a record is against the image. A record whose old and new data are the
// same is applied and applicable at once.
struct record_view {
    bool inside = false;      // its bytes lie within the image
    bool applied = false;     // the image holds the new data
    bool applicable = false;  // the image holds the old data
    bool unchecked = false;   // no old data, and the image does not hold the new
    bool read_failed = false;
    std::vector<unsigned char> held;  // the image's bytes over the record's longer data
};

record_view view_record(const image_access& image, const image_writes& writes, const patch_record& record);

// The same into `view`, whose room for the held bytes is used again.
void view_record_into(const image_access& image, const image_writes& writes, const patch_record& record,
                      record_view& view);

// What the record is where the image holds `held` (as many bytes as the
// record's longer data), into `view`'s flags; its held bytes are left.
void judge_record(const patch_record& record, const unsigned char* held, record_view& view);

// A patch on its own against the image as it is.
struct patch_verdict {
    std::size_t records = 0;
    std::size_t applied = 0;    // applied, the ones that are applicable too included
    std::size_t only_applied = 0;  // applied and not applicable
    std::size_t pending = 0;    // applicable or unchecked, and not applied
    std::size_t unchecked = 0;
    std::size_t differ = 0;
    std::size_t first_differing = 0;  // its index, when one differs
    record_view first_differing_view;
    bool read_failed = false;
};

// `views`, when given, takes every record's view.
patch_verdict check_patch(const image_access& image, const patch& p, std::vector<record_view>* views = nullptr);

// Counts record `index` of a patch, whose view is given, into the verdict; the
// records may be counted in any order.
void tally_record(patch_verdict& verdict, std::size_t index, const record_view& view);

// "the image holds XX XX, the patch expects XX XX" or "it lies past the
// image's end": why a record does not fit, for messages; `expected` is the
// data that the image should hold.
std::string why_record_differs(const record_view& view, byte_span expected);

// One record that stops an apply or an undo, or that --force let through.
struct misfit {
    std::size_t patch_index;
    std::size_t record_index;
    std::string why;
};

// What applying or undoing leaves: the writes over the image, the records that
// did not fit, and the warnings, each a message about one record.
struct patch_plan {
    image_writes writes;
    std::vector<misfit> misfits;
    std::vector<std::string> warnings;
    bool read_failed = false;
};

// Applies the patches in order, each against the image as the ones before it
// leave it. With `force`, records that differ are written all the same.
patch_plan plan_apply(const image_access& image, const std::vector<patch>& patches, bool force);

// Undoes the patches and their records in reverse order: the old data back
// where the image holds the new. With `force`, records that differ or have no
// old data are left as they are.
patch_plan plan_undo(const image_access& image, const std::vector<patch>& patches, bool force);

// "AAAAAAAA": a record's address for messages.
std::string address_text(std::uint32_t address);
