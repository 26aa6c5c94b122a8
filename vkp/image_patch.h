// Patches against an image: what each record is where the image holds it, and
// the bytes that applying or undoing patches writes. Pure: the image's bytes
// come through the caller's reader and the writes stay in memory, so that
// tests drive it without files.
//
// How the records of one patch meet: each record is judged against the image
// as the patch's earlier records leave it, as apply writes them, so that a
// record whose old data is an earlier record's new data fits. A record that a
// later record of the same patch writes over is applied where the image holds
// what the patch leaves there (its new data with the later records' over it),
// so that the image an apply leaves is "applied" to check and to a second
// apply. Undo takes a patch's records together against the image as the later
// patches' undo leaves it: a record is undone where the image holds its new
// data or what the patch leaves, and each byte gets the old data of the first
// record that writes it. Patches given together build on each other in apply
// and undo; check judges each patch on its own against the image as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "record_store.h"

// The image: the address of its first byte, its size, and how its bytes are
// read (false when a read fails).
struct image_access {
    std::uint32_t base;
    std::uint64_t size;
    bool (*read)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count);
    void* context;
};

// Bytes written over the image from `offset` on: a record's own bytes, or
// where records of one place meet, the bytes they leave there together.
struct write_run {
    std::uint32_t offset;  // records lie below 2^32 bytes from the image's start
    std::uint32_t length;
    const unsigned char* bytes;
};

// The bytes that applying or undoing writes over the image: runs that do not
// overlap, by offset, pointing into the patches' bytes (which must outlive
// them) or into chunks of their own.
struct image_writes {
    std::vector<write_run> runs;
    std::vector<std::unique_ptr<unsigned char[]>> chunks;
};

// The first offset at or after `from` that the writes touch, or UINT64_MAX
// when none does.
std::uint64_t next_written(const image_writes& writes, std::uint64_t from);

// Puts the written bytes that fall within the `length` bytes of the image
// from `offset` on into `piece`, which holds the image's bytes there.
void put_writes(const image_writes& writes, std::uint64_t offset, unsigned char* piece, std::size_t length);

// What a record is against the image as apply would meet it.
enum class record_state : unsigned char {
    applicable,
    applied,
    applied_and_applicable,  // its old and new data are the same
    unchecked,               // no old data, and the image does not hold the new
    differs,
    outside,                 // its bytes do not all lie within the image
};

// What the image held around the first byte where a record differs, for
// messages: the bytes from shown_from on, at most 16.
struct held_bytes {
    unsigned char bytes[16];
};
constexpr std::size_t shown_bytes = sizeof(held_bytes::bytes);

// One record as check's -v line shows it.
struct record_view {
    record_state state;
    held_bytes held;              // when it differs
    std::uint32_t differs_at = 0;  // when it differs: the first byte that does, from the record's address
};

// Where the bytes that a message shows of a record that differs start, from
// its address, of its `length` bytes: up to 4 before the first that differs,
// so that the 16 shown hold it and what leads to it, and never past the end.
inline std::size_t shown_from(std::uint32_t differs_at, std::size_t length) {
    if (length <= shown_bytes) return 0;
    const std::size_t from = differs_at >= 4 ? differs_at - 4 : 0;
    return from < length - shown_bytes ? from : length - shown_bytes;
}

// A patch on its own against the image as it is, as apply of it alone would
// take it. The counts are 32-bit, as a patch's records are fewer than 2^32
// (their 32 bytes each lie within memory), and the views are held by a
// pointer, not a vector: a verdict is 80 bytes, where with counts of 64 bits
// and a vector it was 136, which 100,000 small patches kept each.
struct patch_verdict {
    std::uint32_t records = 0;
    std::uint32_t applied = 0;       // applied, the ones that are applicable too included
    std::uint32_t only_applied = 0;  // applied and not applicable
    std::uint32_t pending = 0;       // applicable or unchecked, and not applied
    std::uint32_t unchecked = 0;
    std::uint32_t differ = 0;        // outside the image included
    std::uint32_t outside = 0;
    std::uint32_t with_old = 0;         // records with old data
    std::uint32_t with_old_differ = 0;  // of them, those that differ, outside the image included
    std::uint32_t first_differing = 0;  // its index, when one differs
    bool changes = false;               // apply of it alone would change a byte
    record_view first_differing_view{};
    std::unique_ptr<record_view[]> views;  // with -v, every record's (`records` of them); none without
};

// Every sound patch's verdict, by the patches' order (an unsound one's stays
// empty), with `verbose` each record's view. The records of all the patches
// are judged in one pass over the image by their offsets, each read of the
// image reaching from a record as far as the records within the next 128 KiB
// go. False when a read of the image failed.
bool judge_patches(const image_access& image, const std::vector<patch>& patches, bool verbose,
                   std::vector<patch_verdict>& verdicts);

// A record against `held`, the image's bytes over its longer data; `left`,
// when given, what its patch leaves over its new data: the judgement of one
// record that check and apply make, for the conflict search to make it too.
record_state judge_record(const patch_record& r, const unsigned char* held, const unsigned char* left);

// The data check and apply expect the image to hold for a record.
inline byte_span expected_data(const patch_record& r) { return r.has_old ? old_data(r) : new_data(r); }

// The kinds of warning that apply and undo give of a record: apply's three,
// then undo's.
enum class warning_kind : unsigned char {
    applied_already,  // apply: the image holds the new data
    unchecked,        // apply: no old data to check
    forced,           // apply --force: written although it does not fit
    undone_already,   // undo: the image holds the old data
    left,             // undo --force: left as it is
    left_outside,     // undo --force: left, as it lies outside the image
    kinds
};
constexpr int warning_kinds = static_cast<int>(warning_kind::kinds);

// A plan, of apply or of undo, keeps a slot for each of its command's three
// kinds of warning.
constexpr int command_warning_kinds = 3;
inline std::size_t warning_slot(warning_kind kind) { return static_cast<std::size_t>(kind) % command_warning_kinds; }

// A record that stops an apply or an undo, or the first that --force let
// through, with what the image held there.
struct record_note {
    std::uint32_t record_index = 0;  // a patch's records are fewer than 2^32
    record_view view{};
    bool no_old = false;  // undo: it has no old data to write back
};

// Of one patch: how many records of each of its command's kinds of warning
// there are, by warning_slot, where the plan's first_notes keep each kind's
// first record, and how many of its records do not fit. The notes are fewer
// than the records, which the pass numbers below 2^32. Most patches warn of
// no kind: when each patch held a note for every kind, its notes took 256
// bytes; they take 36.
struct patch_notes {
    std::uint32_t count[command_warning_kinds] = {};
    std::uint32_t first[command_warning_kinds] = {};  // of a kind whose count is above 0
    std::uint32_t misfits = 0;
    std::uint32_t misfits_outside = 0;  // of them, those that lie outside the image
    bool every_record_outside = false;  // and it has records
    // With --force: none of its records fit, as check's "none of its N
    // records match this image" says of a patch on its own: of the records
    // with old data that the command takes (at least two; undo's are those
    // under "#pragma enable undo"), every one differs or lies outside the
    // image. Most likely a patch for another firmware, which --force would
    // write all over (apply) or pass over in silence (undo).
    bool fits_nowhere = false;
};

// One record that stops an apply or an undo.
struct misfit {
    std::size_t patch_index;
    record_note note;
};

// What applying or undoing leaves: the writes over the image, the first
// misfits by the patches' and records' order (of a patch whose every record
// lies outside the image, none: its notes say so), how many there are, and
// each patch's warnings.
struct patch_plan {
    image_writes writes;
    std::vector<misfit> misfits;
    std::size_t misfit_count = 0;
    std::vector<patch_notes> notes;
    // Of each patch's kinds of warning, in blocks that are not moved as more
    // come: one for each of 100,000 patches, a vector doubling took three
    // times their bytes while it grew.
    std::deque<record_note> first_notes;
    bool undo = false;  // the plan is undo's, whose kinds of warning are the last three
    bool read_failed = false;
};

// How many records of patch `pi` have the kind of warning `kind`.
inline std::uint32_t warning_count(const patch_plan& plan, std::size_t pi, warning_kind kind) {
    const bool of_undo = kind >= warning_kind::undone_already;
    return of_undo == plan.undo ? plan.notes[pi].count[warning_slot(kind)] : 0;
}

// The first record of the kind of warning `kind` of patch `pi`, which has one.
inline const record_note& first_note(const patch_plan& plan, std::size_t pi, warning_kind kind) {
    return plan.first_notes[plan.notes[pi].first[warning_slot(kind)]];
}

// How many misfits a plan keeps: apply and undo list the first ten.
constexpr std::size_t misfits_kept = 10;

// The records with old data of a patch that apply takes, or with `undo` that
// undo takes (those under "#pragma enable undo"): what fits_nowhere counts.
std::size_t records_with_old(const patch& p, bool undo);

// Applies the patches in order, each against the image as the ones before it
// leave it. With `force`, records that differ are written all the same.
patch_plan plan_apply(const image_access& image, const std::vector<patch>& patches, bool force);

// Undoes the patches in reverse order: the old data back where the image
// holds the new. With `force`, records that differ or have no old data are
// left as they are.
patch_plan plan_undo(const image_access& image, const std::vector<patch>& patches, bool force);
