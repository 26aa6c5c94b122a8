// Placing a patch's records in another firmware without the image it was
// written for: a table of the rules and their traps, and a model of firmware
// versions built from a seed, where the truth of every record's new place is
// known and no record may ever be placed anywhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "port_shift.h"
#include "vkp_reader.h"

namespace {

constexpr std::uint32_t base = 0xA0000000;

struct random_bits {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    std::size_t within(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
};

// A patch's records with old data as the reader gives them, their bytes kept.
struct read_records {
    std::vector<std::unique_ptr<unsigned char[]>> bytes;
    std::vector<shift_record> records;
};

read_records records_of(const std::string& text) {
    read_records out;
    vkp_sink sink{[](void* context, const vkp_record& r) {
                      if (!r.has_old) return;
                      auto& o = *static_cast<read_records*>(context);
                      o.bytes.emplace_back(new unsigned char[r.old_length + 1]);
                      std::memcpy(o.bytes.back().get(), r.old_data, r.old_length);
                      o.records.push_back({r.address, o.bytes.back().get(), r.old_length});
                  },
                  [](void*, vkp_severity, std::uint64_t, std::uint64_t, const char*) {}, &out};
    vkp_reader reader{};
    start_vkp(reader, sink);
    read_vkp(reader, text.data(), text.size());
    end_vkp(reader);
    return out;
}

std::vector<shift_place> places_of(const std::vector<unsigned char>& image, const std::string& text) {
    const read_records r = records_of(text);
    std::vector<shift_place> out(r.records.size());
    place_by_shift(image.data(), image.size(), base, r.records.data(), r.records.size(), text.data(), text.size(),
                   out.data());
    return out;
}

std::vector<unsigned char> hex_bytes(const char* hex) {
    std::vector<unsigned char> out;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex, 2), nullptr, 16)));
    return out;
}

// 64 KiB of random bytes, where a given 4 bytes stand by chance with odds of
// 1 in 65,536 and 8 bytes never: what a row writes stands where it writes it.
std::vector<unsigned char> random_image(std::uint64_t seed) {
    random_bits bits{seed};
    std::vector<unsigned char> image(0x10000);
    for (unsigned char& b : image) b = static_cast<unsigned char>(bits.next());
    return image;
}

struct write_at {
    std::uint32_t offset;
    const char* hex;
};

struct want_place {
    shift_how how;
    std::uint32_t to;  // an address; for one not placed, the first of its places
    std::uint32_t places;
};

struct shift_row {
    const char* name;
    std::vector<write_at> writes;
    const char* patch;
    std::vector<want_place> want;
};

constexpr shift_how none = shift_how::not_placed;
constexpr shift_how once = shift_how::old_data;
constexpr shift_how near = shift_how::neighbours;
constexpr shift_how noted = shift_how::note;
// Places not looked at: a short record's old data stand by chance in a random image.
constexpr std::uint32_t some = UINT32_MAX;

class PlaceByShift : public testing::TestWithParam<shift_row> {};

// Show that each record is placed as the rules say, and by which rule.
TEST_P(PlaceByShift, PlacesByTheRules) {
    const shift_row& row = GetParam();
    std::vector<unsigned char> image = random_image(33);
    for (const write_at& w : row.writes) {
        const std::vector<unsigned char> b = hex_bytes(w.hex);
        std::memcpy(image.data() + w.offset, b.data(), b.size());
    }
    const std::vector<shift_place> got = places_of(image, row.patch);
    ASSERT_EQ(got.size(), row.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(static_cast<int>(got[i].how), static_cast<int>(row.want[i].how));
        if (row.want[i].places == some) continue;
        EXPECT_EQ(got[i].places, row.want[i].places);
        if (row.want[i].places > 0) {
            EXPECT_EQ(got[i].to, row.want[i].to);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlaceByShift,
    testing::Values(
        // Old data alone.
        shift_row{"OldDataOnce", {{0x3000, "0123456789ABCDEF"}}, "A0001000: 0123456789ABCDEF 00\n",
                  {{once, 0xA0003000, 1}}},
        shift_row{"OldDataTooShortToTell", {{0x3000, "01234567"}}, "A0001000: 01234567 00\n",
                  {{none, 0xA0003000, 1}}},
        shift_row{"OldDataTwice", {{0x3000, "0123456789ABCDEF"}, {0x5000, "0123456789ABCDEF"}},
                  "A0001000: 0123456789ABCDEF 00\n", {{none, 0xA0003000, 2}}},
        shift_row{"OldDataThatRepeatThemselves", {{0x3000, "0123456701234567"}}, "A0001000: 0123456701234567 00\n",
                  {{none, 0xA0003000, 1}}},
        shift_row{"OldDataTooShortToLookFor", {{0x3000, "C3A5C3"}}, "A0001000: C3A5C3 00\n", {{none, 0, 0}}},
        shift_row{"OldDataNowhere", {}, "A0001000: 0123456789ABCDEF 00\n", {{none, 0, 0}}},
        shift_row{"FreeAreaLeftToTheCaller", {{0x3000, "FFFFFFFFFFFFFFFF"}}, "A0003000: FFFFFFFFFFFFFFFF 00\n",
                  {{none, 0, 0}}},
        // A piece moves by its anchor's shift.
        shift_row{"NeighboursFollow",
                  {{0x1200, "0123456789ABCDEF"}, {0x1210, "5A5A"}, {0x1300, "C3C3C3C3"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001100: C3C3C3C3 00000000\n",
                  {{once, 0xA0001200, 1}, {near, 0xA0001210, 1}, {near, 0xA0001300, 1}}},
        shift_row{"NeighbourBeforeTheAnchor", {{0x1200, "0123456789ABCDEF"}, {0x11F0, "5A5A"}},
                  "A0000FF0: 5A5A 0000\nA0001000: 0123456789ABCDEF 00\n",
                  {{near, 0xA00011F0, 1}, {once, 0xA0001200, 1}}},
        shift_row{"OneOldDataDiffersAndNoneFollows",
                  {{0x1200, "0123456789ABCDEF"}, {0x1210, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001100: C3C3C3C3 00000000\n",
                  {{once, 0xA0001200, 1}, {none, 0, some}, {none, 0, some}}},
        shift_row{"FarRecordIsAPieceOfItsOwn",
                  {{0x1200, "0123456789ABCDEF"}, {0x1A10, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001810: 5A5A 0000\n",
                  {{once, 0xA0001200, 1}, {none, 0, some}}},
        shift_row{"AnchorsOfOnePieceDisagree",
                  {{0x1200, "0123456789ABCDEF"}, {0x1240, "FEDCBA9876543210"}, {0x1210, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001020: FEDCBA9876543210 00\n",
                  {{once, 0xA0001200, 1}, {none, 0, some}, {once, 0xA0001240, 1}}},
        // Equal old data at a fixed spacing: one spacing further fits too.
        shift_row{"TableOfEqualEntriesOneSpacingOn",
                  {{0x1200, "0123456789ABCDEF"},
                   {0x1300, "C3A5C3A5"},
                   {0x1310, "C3A5C3A5"},
                   {0x1320, "C3A5C3A5"},
                   {0x1330, "C3A5C3A5"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001100: C3A5C3A5 00000000\nA0001110: C3A5C3A5 00000000\n"
                  "A0001120: C3A5C3A5 00000000\n",
                  {{once, 0xA0001200, 1}, {none, 0xA0001300, 2}, {none, 0xA0001310, 2}, {none, 0xA0001320, 2}}},
        shift_row{"TableOfEqualEntriesHeldOnce",
                  {{0x1200, "0123456789ABCDEF"}, {0x1300, "C3A5C3A5"}, {0x1310, "C3A5C3A5"}, {0x1320, "C3A5C3A5"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001100: C3A5C3A5 00000000\nA0001110: C3A5C3A5 00000000\n"
                  "A0001120: C3A5C3A5 00000000\n",
                  {{once, 0xA0001200, 1}, {near, 0xA0001300, 1}, {near, 0xA0001310, 1}, {near, 0xA0001320, 1}}},
        shift_row{"TableWithoutAnchor",
                  {{0x1300, "C3A5C3A5C3A5C3A5"}, {0x1310, "C3A5C3A5C3A5C3A5"}, {0x1320, "C3A5C3A5C3A5C3A5"}},
                  "A0001100: C3A5C3A5C3A5C3A5 00\nA0001110: C3A5C3A5C3A5C3A5 00\n",
                  {{none, 0xA0001300, 3}, {none, 0xA0001300, 3}}},
        shift_row{"ShiftOfAnotherPieceFitsToo",
                  {{0x1400, "0123456789ABCDEF"}, {0x1A00, "FEDCBA9876543210"}, {0x1A10, "5A5A"}, {0x1C10, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001800: FEDCBA9876543210 00\nA0001810: 5A5A 0000\n",
                  {{once, 0xA0001400, 1}, {once, 0xA0001A00, 1}, {none, 0xA0001A10, 2}}},
        // The authors' search notes.
        shift_row{"NoteWithOffset", {{0x2000, "112233445566"}, {0x2008, "5A5A"}},
                  "; (11 22 33 44 ?? 66)+8\nA0001004: 5A5A 0000\n", {{noted, 0xA0002008, 1}}},
        shift_row{"NoteWithOffsetWrittenInHex", {{0x2000, "112233445566"}, {0x2010, "5A5A"}},
                  "; (112233445566)+0x10\nA0001004: 5A5A 0000\n", {{noted, 0xA0002010, 1}}},
        shift_row{"NoteOldIsNew", {{0x2000, "1122335A5A66"}},
                  ";11 22 33 5A 5A ?\?=11 22 33 00 00 ??\nA0001003: 5A5A 0000\n", {{noted, 0xA0002003, 1}}},
        shift_row{"NoteWildPatternAfterTheData", {{0x2000, "5A5A33445566"}},
                  "A0001000: 5A5A 0000 ; 5A5A3344 ?? 66\n", {{noted, 0xA0002000, 1}}},
        shift_row{"NoteNibbleWildcardAndMinus", {{0x2000, "5A5A334455"}, {0x1FF8, "C3C3"}},
                  "// 5A 5A 33 44 5?-8\nA0001000: C3C3 0000\n", {{noted, 0xA0001FF8, 1}}},
        shift_row{"NoteAcrossABlankLineIsNone", {{0x2000, "112233445566"}, {0x2008, "5A5A"}},
                  "; (11 22 33 44 ?? 66)+8\n\nA0001004: 5A5A 0000\n", {{none, 0, some}}},
        shift_row{"NoteThatFitsTwice",
                  {{0x2000, "112233445566"}, {0x2008, "5A5A"}, {0x3000, "112233445566"}, {0x3008, "5A5A"}},
                  "; (11 22 33 44 ?? 66)+8\nA0001004: 5A5A 0000\n", {{none, 0xA0002008, 2}}},
        shift_row{"NoteFitsOnceOfTwoMatches",
                  {{0x2000, "112233445566"}, {0x2008, "5A5A"}, {0x3000, "112233445566"}, {0x3008, "A5A5"}},
                  "; (11 22 33 44 ?? 66)+8\nA0001004: 5A5A 0000\n", {{noted, 0xA0002008, 1}}},
        shift_row{"TwoNotesDisagree",
                  {{0x2000, "112233445566"}, {0x2008, "5A5A"}, {0x3000, "66778899"}, {0x3004, "5A5A"}},
                  "; (11 22 33 44 ?? 66)+8\n; (66 77 88 99)+4\nA0001004: 5A5A 0000\n", {{none, 0xA0003004, 2}}},
        shift_row{"NoteAnchorsAPiece", {{0x2000, "112233445566"}, {0x2008, "5A5A"}, {0x2044, "C3C3"}},
                  "; (11 22 33 44 ?? 66)+8\nA0001004: 5A5A 0000\nA0001040: C3C3 0000\n",
                  {{noted, 0xA0002008, 1}, {near, 0xA0002044, 1}}},
        shift_row{"NoteWithCarriageReturns", {{0x2000, "112233445566"}, {0x2008, "5A5A"}, {0x2044, "C3C3"}},
                  "; (11 22 33 44 ?? 66)+8\r\nA0001004: 5A5A 0000\r; x\rA0001040: C3C3 0000 ; (C3C3 ?? 11 22 33)\r\n",
                  {{noted, 0xA0002008, 1}, {near, 0xA0002044, 1}}},
        shift_row{"NoteUnderAnOffsetLine", {{0x2000, "112233445566"}, {0x2008, "5A5A"}},
                  "+100\n; (11 22 33 44 ?? 66)+8\nA0000F04: 5A5A 0000\n", {{noted, 0xA0002008, 1}}},
        shift_row{"NoteAfterAStringIsNone", {{0x2000, "5A4133445566"}},
                  "A0001000: 5A41 \"Z;\" ; 5A4133 44 ?? 66\n", {{none, 0, some}}},
        shift_row{"OnlyTheNearestNotesCount",
                  {{0x2000, "112233445566"}, {0x2008, "5A5A"}},
                  "; (11 22 33 44 ?? 66)+8\n; 1\n; 2\n; 3\n; 4\n; 5\n; 6\n; 7\n; 8\n; (01 02 03 04)+4\n; (01 02 03 04)+4\n"
                  "; (01 02 03 04)+4\n; (01 02 03 04)+4\n; (01 02 03 04)+4\n; (01 02 03 04)+4\n; (01 02 03 04)+4\n"
                  "; (01 02 03 04)+4\nA0001004: 5A5A 0000\n",
                  {{none, 0, some}}},
        // Comments that are no notes.
        shift_row{"PlainCommentsAreNoNotes",
                  {{0x2000, "DEADBEEF5A5A"}, {0x2100, "0102030405"}, {0x2200, "AABBCCDDEE"}},
                  "; DEADBEEF\n; volume table, (p) porter\n; 01 02 03 04+1\n// AA BB CC DD EE = louder\n"
                  "A0001004: 5A5A 0000\n",
                  {{none, 0, some}}},
        shift_row{"NoteWithTooFewFixedBytes", {{0x2000, "112233"}, {0x2003, "5A5A"}},
                  "; (11 22 33)+3\nA0001003: 5A5A 0000\n", {{none, 0, some}}},
        shift_row{"NoteWithoutFourFixedBytesInARow", {{0x2000, "11223344556677"}, {0x2008, "5A5A"}},
                  "; (11 ?? 33 44 55 ?? 77)+8\nA0001008: 5A5A 0000\n", {{none, 0, some}}}),
    case_name{});

// The model: an old firmware image built from a seed, with code (half of its
// halfwords from a small set, as Thumb code repeats a few instructions), runs
// of 00 and FF, tables of equal entries and of pointers (each table pointing
// into a region of its own), and a free area of FF at its end; a patch of
// pieces of records in it (some in the free area), some with a search note in
// one of the three forms above the first; and the new image made from the old
// by insertions, deletions and moves of 2 to 8 KiB and up to 40 changed
// bytes, with the old offset of every byte it keeps, which gives each
// record's true new place: none where a byte of it is gone or changed.
constexpr std::size_t model_size = 0x40000;
constexpr std::size_t model_free = 0x4000;

void put_code(random_bits& bits, std::vector<unsigned char>& out, std::size_t length,
              const std::vector<std::uint16_t>& common) {
    for (std::size_t k = 0; k + 1 < length; k += 2) {
        const std::uint16_t half =
            bits.below(2) == 0 ? common[bits.below(common.size())] : static_cast<std::uint16_t>(bits.next());
        out.push_back(static_cast<unsigned char>(half));
        out.push_back(static_cast<unsigned char>(half >> 8));
    }
    if (length % 2 == 1) out.push_back(static_cast<unsigned char>(bits.next()));
}

std::vector<unsigned char> model_old_image(random_bits& bits, const std::vector<std::uint16_t>& common) {
    std::vector<unsigned char> image;
    std::size_t tables = 0;
    while (image.size() < model_size - model_free) {
        const std::size_t kind = bits.below(10);
        if (kind < 6) {
            put_code(bits, image, bits.within(64, 2048), common);
        } else if (kind == 6) {
            image.insert(image.end(), bits.within(8, 512), static_cast<unsigned char>(bits.below(2) == 0 ? 0 : 0xFF));
        } else if (kind == 7) {
            const std::size_t entry = bits.below(2) == 0 ? 4 : 8;
            std::vector<unsigned char> e;
            put_code(bits, e, entry, common);
            for (std::size_t n = bits.within(3, 24); n > 0; --n) image.insert(image.end(), e.begin(), e.end());
        } else {
            // Each table points into a region of its own, as tables point at
            // different things.
            std::uint32_t pointer = 0xA0000000u + static_cast<std::uint32_t>(++tables) * 0x1000 +
                                    static_cast<std::uint32_t>(bits.below(0x400)) * 4;
            for (std::size_t n = bits.within(4, 64); n > 0; --n, pointer += 4)
                for (int k = 0; k < 4; ++k) image.push_back(static_cast<unsigned char>(pointer >> (8 * k)));
        }
    }
    image.resize(model_size - model_free);
    image.resize(model_size, 0xFF);
    return image;
}

struct model_image {
    std::vector<unsigned char> bytes;
    std::vector<std::int64_t> origin;  // each byte's old offset, -1 for a new one
};

model_image model_new_image(random_bits& bits, const std::vector<unsigned char>& old,
                            const std::vector<std::uint16_t>& common, std::size_t fewest, std::size_t most) {
    model_image m;
    m.bytes = old;
    m.origin.resize(old.size());
    for (std::size_t k = 0; k < old.size(); ++k) m.origin[k] = static_cast<std::int64_t>(k);
    for (std::size_t n = bits.within(fewest, most); n > 0; --n) {
        const std::size_t length = bits.within(2048, 8192);
        const std::size_t limit = m.bytes.size() - model_free - length;  // edits keep off the free area
        const std::size_t at = bits.below(limit);
        // Inserted when what is left is too short to cut from.
        const std::size_t kind = limit < 2 * length ? 0 : bits.below(3);
        if (kind == 0) {
            std::vector<unsigned char> fresh;
            put_code(bits, fresh, length, common);
            m.bytes.insert(m.bytes.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
            m.origin.insert(m.origin.begin() + static_cast<std::ptrdiff_t>(at), length, -1);
        } else {
            const std::vector<unsigned char> cut(m.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                 m.bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            const std::vector<std::int64_t> cut_origin(m.origin.begin() + static_cast<std::ptrdiff_t>(at),
                                                       m.origin.begin() + static_cast<std::ptrdiff_t>(at + length));
            m.bytes.erase(m.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          m.bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            m.origin.erase(m.origin.begin() + static_cast<std::ptrdiff_t>(at),
                           m.origin.begin() + static_cast<std::ptrdiff_t>(at + length));
            if (kind == 2) {  // moved
                const std::size_t to = bits.below(m.bytes.size() - model_free);
                m.bytes.insert(m.bytes.begin() + static_cast<std::ptrdiff_t>(to), cut.begin(), cut.end());
                m.origin.insert(m.origin.begin() + static_cast<std::ptrdiff_t>(to), cut_origin.begin(),
                                cut_origin.end());
            }
        }
    }
    for (std::size_t n = bits.within(0, 40); n > 0; --n) {
        const std::size_t at = bits.below(m.bytes.size() - model_free);
        m.bytes[at] = static_cast<unsigned char>(m.bytes[at] ^ (1 + bits.below(255)));
        m.origin[at] = -1;
    }
    return m;
}

struct model_record {
    std::uint32_t offset;  // in the old image
    std::size_t length;
};

std::string hex_of(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t k = 0; k < length; ++k) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
    return out;
}

// A search note for a record in one of the three forms, from the old image's
// bytes around it, a byte in four left to any (as porters leave a branch's
// offset out).
std::string model_note(random_bits& bits, const std::vector<unsigned char>& old, const model_record& r) {
    const std::size_t before = bits.below(2) == 0 ? 0 : bits.within(1, 12);
    const std::size_t from = r.offset >= before ? r.offset - before : 0;
    const std::size_t length = bits.within(8, 20);
    if (from + length > old.size()) return {};
    std::string pattern;
    for (std::size_t k = 0; k < length; ++k) {
        if (k > 0) pattern += ' ';
        pattern += bits.below(4) == 0 && from + k != r.offset ? "??" : hex_of(&old[from + k], 1);
    }
    const std::size_t form = bits.below(3);
    char offset[16];
    std::snprintf(offset, sizeof offset, "+%zX", r.offset - from);
    if (form == 1 && from == r.offset) {
        // OLD=NEW: the record's first byte changes.
        const unsigned char changed = static_cast<unsigned char>(~old[from]);
        return "; " + pattern + "=" + hex_of(&changed, 1) + pattern.substr(2) + "\n";
    }
    if (form == 2) return "; " + pattern + " ??" + offset + "\n";
    return "; (" + pattern + ")" + offset + "\n";
}

struct model_patch {
    std::string text;
    std::vector<model_record> records;
};

model_patch model_patch_of(random_bits& bits, const std::vector<unsigned char>& old) {
    static const std::size_t lengths[] = {2, 2, 2, 4, 4, 4, 6, 8, 8, 10, 12, 16};
    model_patch p;
    p.text = "; A patch built from a seed\n";
    std::vector<char> taken(old.size());
    for (std::size_t piece = bits.within(1, 6); piece > 0; --piece) {
        const bool free_area = bits.below(10) == 0;
        std::size_t at = free_area ? model_size - model_free + bits.below(model_free - 1024)
                                   : bits.below(model_size - model_free - 2048);
        const std::size_t records = bits.within(1, 8);
        for (std::size_t k = 0; k < records; ++k) {
            const std::size_t length = lengths[bits.below(std::size(lengths))];
            bool clear = at + length <= old.size();
            for (std::size_t b = at; clear && b < at + length; ++b) clear = !taken[b];
            if (clear) {
                for (std::size_t b = at; b < at + length; ++b) taken[b] = 1;
                const model_record r{static_cast<std::uint32_t>(at), length};
                if (k == 0 && !free_area && bits.below(3) == 0) p.text += model_note(bits, old, r);
                char address[16];
                std::snprintf(address, sizeof address, "%08X: ", static_cast<unsigned>(base + at));
                p.text += address + hex_of(&old[at], length) + " " + std::string(2 * length, '0') + "\n";
                p.records.push_back(r);
            }
            at += length + bits.within(2, 256);
        }
    }
    return p;
}

}  // namespace

// What the model placed over its seeds.
struct model_figures {
    std::size_t placeable = 0;  // records not all FF whose bytes the new image kept
    std::size_t placed = 0;
    std::size_t by_neighbours = 0;
    std::size_t by_note = 0;
};

// Runs the model for `seeds` seeds with `fewest` to `most` edits, stopping at
// the first record placed anywhere but where its bytes went.
model_figures run_model(std::uint64_t seeds, std::size_t fewest, std::size_t most) {
    model_figures figures;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        random_bits bits{seed};
        std::vector<std::uint16_t> common(256);
        for (std::uint16_t& h : common) h = static_cast<std::uint16_t>(bits.next());
        const std::vector<unsigned char> old = model_old_image(bits, common);
        const model_patch patch = model_patch_of(bits, old);
        const model_image image = model_new_image(bits, old, common, fewest, most);
        std::vector<std::int64_t> where(old.size(), -1);
        for (std::size_t k = 0; k < image.origin.size(); ++k)
            if (image.origin[k] >= 0) where[static_cast<std::size_t>(image.origin[k])] = static_cast<std::int64_t>(k);

        const read_records read = records_of(patch.text);
        EXPECT_EQ(read.records.size(), patch.records.size());
        if (read.records.size() != patch.records.size()) return figures;
        std::vector<shift_place> out(read.records.size());
        place_by_shift(image.bytes.data(), image.bytes.size(), base, read.records.data(), read.records.size(),
                       patch.text.data(), patch.text.size(), out.data());
        for (std::size_t i = 0; i < patch.records.size(); ++i) {
            const model_record& r = patch.records[i];
            std::int64_t truth = where[r.offset];
            for (std::size_t k = 0; truth >= 0 && k < r.length; ++k)
                if (where[r.offset + k] != truth + static_cast<std::int64_t>(k)) truth = -1;
            bool ff = true;
            for (std::size_t k = 0; k < r.length; ++k) ff = ff && old[r.offset + k] == 0xFF;
            if (truth >= 0 && !ff) ++figures.placeable;
            EXPECT_TRUE(!ff || out[i].how == shift_how::not_placed) << "seed " << seed << ", record " << i;
            if (out[i].how == shift_how::not_placed) continue;
            const bool right = truth >= 0 && out[i].to == base + static_cast<std::uint32_t>(truth);
            EXPECT_TRUE(right) << "seed " << seed << ", record " << i << " placed by rule "
                               << static_cast<int>(out[i].how) << " at " << std::hex << out[i].to;
            if (!right) return figures;
            ++figures.placed;
            figures.by_note += out[i].how == shift_how::note;
            figures.by_neighbours += out[i].how == shift_how::neighbours;
        }
    }
    return figures;
}

void print_figures(const char* what, std::uint64_t seeds, const model_figures& f) {
    std::printf("%s, %llu seeds: %zu of %zu records that kept their bytes placed (%.1f%%), %zu by neighbours, "
                "%zu by notes\n",
                what, static_cast<unsigned long long>(seeds), f.placed, f.placeable,
                100.0 * static_cast<double>(f.placed) / static_cast<double>(f.placeable), f.by_neighbours, f.by_note);
}

// Show that, for every seed, no record is placed anywhere but where its bytes
// went, and that most of those whose bytes the new image kept are placed:
// between versions 6 to 24 edits of the image, and after 40 to 80 (most of the
// image moved or gone).
TEST(PlaceByShiftModel, NeverPlacesARecordWhereItsBytesDidNotGo) {
    constexpr std::uint64_t seeds = 300;
    const model_figures usual = run_model(seeds, 6, 24);
    print_figures("6 to 24 edits", seeds, usual);
    EXPECT_GE(usual.placed * 100, usual.placeable * 60);
    print_figures("40 to 80 edits", seeds, run_model(seeds, 40, 80));
}

// Show that a patch of a table of 100,000 equal entries over an image that is
// that table throughout is judged in time that follows its size: the entries
// share one pattern of the search, their matches are counted but not kept,
// and the piece tries one spacing, which fits, so that none is placed.
TEST(PlaceByShiftSize, ATableOfEqualEntriesOverATableOfThem) {
    std::vector<unsigned char> image(0x100000);
    const std::vector<unsigned char> entry = hex_bytes("0123456789ABCDEF");
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = entry[k % 8];
    const std::vector<unsigned char> anchor = hex_bytes("FEDCBA9876543210");
    std::memcpy(image.data() + 0x1FFF0, anchor.data(), anchor.size());
    std::string text = "A000FFF0: FEDCBA9876543210 0000000000000000\n";
    char line[64];
    for (std::uint32_t k = 0; k < 100000; ++k) {
        std::snprintf(line, sizeof line, "%08X: 0123456789ABCDEF 0000000000000000\n", 0xA0010000u + 8 * k);
        text += line;
    }
    const std::vector<shift_place> got = places_of(image, text);
    ASSERT_EQ(got.size(), 100001u);
    EXPECT_EQ(static_cast<int>(got[0].how), static_cast<int>(shift_how::old_data));
    EXPECT_EQ(got[0].to, 0xA001FFF0u);
    std::size_t placed = 0, twice = 0;
    for (std::size_t i = 1; i < got.size(); ++i) {
        placed += got[i].how != shift_how::not_placed;
        twice += got[i].places == 2 && got[i].to == 0xA0020000u + 8 * (i - 1);
    }
    EXPECT_EQ(placed, 0u);
    EXPECT_EQ(twice, 100000u);
}
