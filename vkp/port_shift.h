// Placing a patch's records in a person's image without the image the patch
// was written for: by the record's old data, by the shift it shares with the
// records near it (a patch's records move together in pieces between two
// firmware versions), and by the search notes its author left in comments.
// A record is placed only where the evidence is unique: a wrong address bricks
// the phone, a record left unplaced costs its porter a few minutes.
//
// The rules, in order:
// - Old data: a record whose old data, at least shift_evidence_length bytes,
//   occurs exactly once in the image is placed there. Eight bytes: a 64 MiB
//   image holds a given 4-byte word by chance with odds of 1 in 64, while the
//   odds for 8 bytes are 2^-38 (2^-32 even for a 4 GiB image), so that an 8-byte
//   match is the record's own bytes or a real copy of them, never chance.
//   Old data that repeat themselves (every p bytes, p at most half their
//   length) are a part of a table of equal entries, whose one copy in the
//   image may be another part of the table: they place nothing by themselves.
// - Note: a comment (from ";" or "//") after the record's data on its line,
//   or a comment line of the block right above it (a blank or any other line
//   ends the block), that is nothing but one of the forms porters write:
//     (PATTERN)+A   the record lies A bytes (hex, "0x" optional) after the
//                   pattern's match; "-A" before it; no offset: at the match;
//     OLD=NEW       the bytes around the record's place before and after the
//                   patch; the record covers the first byte they change;
//     PATTERN       with at least one wildcard, an optional "+A" or "-A" after;
//   where a pattern is hex bytes, blanks between bytes allowed, "??" for any
//   byte and "?" for one nibble, with shift_note_fixed whole bytes fixed in a
//   row somewhere (what the search finds a pattern by; one whose fixed bytes
//   all stand apart would be compared at every offset of the image) and at
//   most shift_note_room bytes. A line with a quote before its ";" has no
//   comment here, since the ";" may stand in a string. Without an offset the
//   record lies where its old data meet the pattern's fixed bytes: at the
//   pattern's start when they agree there, otherwise at the one place inside
//   the pattern that holds the old data whole. A note places the record when
//   exactly one of the pattern's matches puts it where the image holds its old
//   data, and the pattern has at most shift_match_limit matches; the first
//   shift_notes_read notes of a record (its own line's, then upwards) count.
//   The records are found in the text by reading it as vkptool does and
//   matching address and old data in order.
// - Neighbours: the records (FF ones left out) in the order of their
//   addresses fall into pieces, a new piece starting where a record begins
//   more than shift_piece_gap bytes after the end of those before it. A piece
//   moves by the shift of its records placed by old data or a note when they
//   all agree on one, every other record of the piece holds its old data at its
//   address plus that shift, and no other shift fits those other records: not
//   the shift of a record placed by old data or a note among the 32 such on
//   either side of the piece, nor the piece's shift moved by the spacing of two
//   of its records next to each other with the same old data (a table of equal
//   entries, which a shift of one entry would also fit; the first 16 such
//   spacings of a piece).
// A record that two notes place in different places is placed by neither, and
// stops its piece from moving. (A note's place holds the record's old data, so
// that old data found once agree with every note that fits.)
#pragma once

#include <cstddef>
#include <cstdint>

// A record of the patch: where the patch writes it and the bytes the patch
// expects there.
struct shift_record {
    std::uint32_t address;
    const unsigned char* old_data;
    std::size_t old_length;
};

enum class shift_how : unsigned char { not_placed, old_data, neighbours, note };

// Where a record goes. Placed: `to`, with places 1. Not placed: places counts
// the places that fit (its old data's matches in the image, or 2 where two
// shifts or two notes disagree), `to` and `other` the first two of them;
// places 1 means the one match of old data too short to be evidence or that
// repeat themselves; places 0 that nothing fits, or that its old data are all
// FF, none, or fewer than shift_note_fixed bytes (too short to be looked for
// alone).
struct shift_place {
    shift_how how;
    std::uint32_t to;
    std::uint32_t places;
    std::uint32_t other;
};

constexpr std::size_t shift_evidence_length = 8;
constexpr std::size_t shift_note_fixed = 4;
constexpr std::size_t shift_note_room = 256;
constexpr std::uint32_t shift_piece_gap = 1024;
constexpr std::size_t shift_match_limit = 16;
constexpr std::size_t shift_notes_read = 8;  // a record's nearest notes, each of whose matches is compared

// Places each of `count` records (in the patch's order) in the `image_size`
// bytes at `image`, whose first byte lies at `base`, reading the notes from
// the patch's text (`text_length` bytes, null when there is none), and writes
// a place for each to `out`. Records whose old data are all FF are left
// unplaced, with places 0: the free area has rules of its own. Time and memory
// follow the image's size, the records' bytes and the text's length.
void place_by_shift(const unsigned char* image, std::size_t image_size, std::uint32_t base, const shift_record* records,
                    std::size_t count, const char* patch_text, std::size_t text_length, shift_place* out);
