// The port plan: where each record of a patch goes in another firmware image,
// placed only by evidence that is unique. Pure: the images are in memory, or
// their bytes come through the caller's read function, and the plan stays in
// memory, so that tests drive from memory the very path that `vkptool port`
// runs.
//
// With the image the patch fits (OLD), a record is placed by the bytes around
// it: the shortest context of at least 16 fixed bytes, the record's old data
// with OLD's bytes on both sides or on one side only, that occurs once in OLD
// and once in IMAGE. Bytes of the patch's other records are left open in a
// context, so that OLD may hold the patch applied or not. A context of a
// record whose new data IMAGE holds already counts as well (the record is
// then named as already there). Two contexts that each find one place, but
// not the same one, are a refusal, as two places found by one are. A record
// whose old data are all FF keeps its address where IMAGE holds FF (or its
// new data) over the whole range, and is never moved.
//
// The new data of a placed record are read for references: a Thumb BL/BLX
// pair at an even address, an ARM BL/BLX word at a multiple of 4, and a
// little-endian word W at a multiple of 4 with MAP <= W < MAP + OLD's size. A
// target outside OLD is no reference; two readings over one byte are a
// refusal. A target inside one of the patch's records follows that record;
// any other is placed in IMAGE by context as a record is. The references are
// written anew for the record's new place, and those whose target moved are
// named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A record to port: its address (counted as the images' first byte is at
// `base`), its old data (none when has_old is false) and its new data.
struct port_record {
    std::uint32_t address;
    bool has_old;
    const unsigned char* old_data;
    std::size_t old_length;
    const unsigned char* new_data;
    std::size_t new_length;
};

// How a record was placed.
enum class port_how : unsigned char { not_placed, context, old_data, neighbours, note, free_area };

// Why a record was not placed.
enum class port_reason : unsigned char {
    none,
    not_found,            // no context found it in IMAGE
    found_several,        // `found` places; `where` holds the first two
    not_unique_in_old,    // its surroundings repeat in OLD, and no longer context is unique
    old_data_differs,     // its surroundings found `where[0]`, where IMAGE holds other bytes
    free_area_taken,      // FF old data, and IMAGE holds other bytes there
    reference_not_placed, // a reference to `where[0]` (OLD's address) has no place in IMAGE
    reference_unwritable, // a reference to `where[0]` cannot say its new target from the new place
    two_readings,         // two readings of references overlap at `where[0]` (OLD's address)
    outside,              // its bytes do not all lie within OLD
    no_old_data,          // without OLD: the record has no old data to be found by
    weak_evidence,        // without OLD: its old data occur once, but too short or repeating to tell
};

// The kinds of reference in new data.
enum class reference_kind : unsigned char { thumb_bl, thumb_blx, arm_bl, arm_blx, pointer };

// A reference that a ported record's new data hold: at `offset` in the new
// data, the address it led to in OLD and the one it leads to in IMAGE.
struct port_reference {
    std::uint32_t offset;
    std::uint32_t old_target;
    std::uint32_t new_target;
    reference_kind kind;
};

// Where one record goes, or why it does not.
struct port_place {
    port_how how = port_how::not_placed;
    port_reason reason = port_reason::none;
    bool already_there = false;  // IMAGE holds its new data at `to`
    std::uint32_t to = 0;
    std::uint64_t found = 0;       // with found_several, how many places
    std::uint32_t where[2] = {};   // the places a reason names
    std::vector<unsigned char> new_data;      // its new data as rewritten; empty when unchanged
    std::vector<port_reference> retargeted;   // the references whose target moved
};

// The images: OLD (may be empty: no --from, and the records are then placed
// by their old data, their neighbours' shift and the patch's search notes, as
// port_shift.h tells) and IMAGE, both with their first byte at `base`, and
// where the phone maps its flash for pointers. With OLD, both may be read
// instead of held (`old_image` or `image` null): through `read_old` or
// `read_image`, which put the image's `count` bytes from `offset` into
// `bytes`, a few pieces in order for each search and a few bytes at each
// place the plan looks at, so that neither is held whole. OLD's size is then
// `old_size`, which must not be 0.
struct port_images {
    const unsigned char* old_image;
    std::size_t old_size;
    const unsigned char* image;
    std::size_t image_size;
    std::uint32_t base;
    std::uint32_t map;
    const char* patch_text;  // the patch's text, for its search notes without OLD; null when none
    std::size_t text_length;
    bool (*read_image)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count) = nullptr;
    void* read_context = nullptr;
    bool (*read_old)(void* context, std::uint64_t offset, unsigned char* bytes, std::size_t count) = nullptr;
    void* read_old_context = nullptr;
};

// The shortest context a place is found by, in fixed bytes, and the longest
// surroundings tried.
constexpr std::size_t port_shortest_context = 16;
constexpr std::size_t port_longest_surroundings = 512;

// Places the `count` records of one patch from OLD into IMAGE: `out` gets a
// place per record, in their order. Time follows the images' size times the
// few rounds of searches and the records' bytes; memory the records' bytes.
// False when a read of OLD or IMAGE failed (then `out` is not to be used).
bool plan_port(const port_images& images, const port_record* records, std::size_t count,
               std::vector<port_place>& out);

// The words of a reason, as the report and the ported text give them, with
// the addresses of `place` (as "0012A4F0").
std::string port_reason_text(const port_place& place);
