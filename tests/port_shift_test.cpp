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
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex, 2), nullptr, 16)));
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
constexpr shift_how old = shift_how::old_data;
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
                  {{old, 0xA0003000, 1}}},
        shift_row{"OldDataTooShortToTell", {{0x3000, "01234567"}}, "A0001000: 01234567 00\n",
                  {{none, 0xA0003000, 1}}},
        shift_row{"OldDataTwice", {{0x3000, "0123456789ABCDEF"}, {0x5000, "0123456789ABCDEF"}},
                  "A0001000: 0123456789ABCDEF 00\n", {{none, 0xA0003000, 2}}},
        shift_row{"OldDataNowhere", {}, "A0001000: 0123456789ABCDEF 00\n", {{none, 0, 0}}},
        shift_row{"FreeAreaLeftToTheCaller", {{0x3000, "FFFFFFFFFFFFFFFF"}}, "A0003000: FFFFFFFFFFFFFFFF 00\n",
                  {{none, 0, 0}}},
        // A piece moves by its anchor's shift.
        shift_row{"NeighboursFollow",
                  {{0x1200, "0123456789ABCDEF"}, {0x1210, "5A5A"}, {0x1300, "C3C3C3C3"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001100: C3C3C3C3 00000000\n",
                  {{old, 0xA0001200, 1}, {near, 0xA0001210, 1}, {near, 0xA0001300, 1}}},
        shift_row{"NeighbourBeforeTheAnchor", {{0x1200, "0123456789ABCDEF"}, {0x11F0, "5A5A"}},
                  "A0000FF0: 5A5A 0000\nA0001000: 0123456789ABCDEF 00\n",
                  {{near, 0xA00011F0, 1}, {old, 0xA0001200, 1}}},
        shift_row{"OneOldDataDiffersAndNoneFollows",
                  {{0x1200, "0123456789ABCDEF"}, {0x1210, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001100: C3C3C3C3 00000000\n",
                  {{old, 0xA0001200, 1}, {none, 0, some}, {none, 0, some}}},
        shift_row{"FarRecordIsAPieceOfItsOwn",
                  {{0x1200, "0123456789ABCDEF"}, {0x1A10, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001810: 5A5A 0000\n",
                  {{old, 0xA0001200, 1}, {none, 0, some}}},
        shift_row{"AnchorsOfOnePieceDisagree",
                  {{0x1200, "0123456789ABCDEF"}, {0x1240, "FEDCBA9876543210"}, {0x1210, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001010: 5A5A 0000\nA0001020: FEDCBA9876543210 00\n",
                  {{old, 0xA0001200, 1}, {none, 0, some}, {old, 0xA0001240, 1}}},
        // Equal old data at a fixed spacing: one spacing further fits too.
        shift_row{"TableOfEqualEntriesOneSpacingOn",
                  {{0x1200, "0123456789ABCDEF"},
                   {0x1300, "C3A5C3A5"},
                   {0x1310, "C3A5C3A5"},
                   {0x1320, "C3A5C3A5"},
                   {0x1330, "C3A5C3A5"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001100: C3A5C3A5 00000000\nA0001110: C3A5C3A5 00000000\n"
                  "A0001120: C3A5C3A5 00000000\n",
                  {{old, 0xA0001200, 1}, {none, 0xA0001300, 2}, {none, 0xA0001310, 2}, {none, 0xA0001320, 2}}},
        shift_row{"TableOfEqualEntriesHeldOnce",
                  {{0x1200, "0123456789ABCDEF"}, {0x1300, "C3A5C3A5"}, {0x1310, "C3A5C3A5"}, {0x1320, "C3A5C3A5"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001100: C3A5C3A5 00000000\nA0001110: C3A5C3A5 00000000\n"
                  "A0001120: C3A5C3A5 00000000\n",
                  {{old, 0xA0001200, 1}, {near, 0xA0001300, 1}, {near, 0xA0001310, 1}, {near, 0xA0001320, 1}}},
        shift_row{"TableWithoutAnchor",
                  {{0x1300, "C3A5C3A5C3A5C3A5"}, {0x1310, "C3A5C3A5C3A5C3A5"}, {0x1320, "C3A5C3A5C3A5C3A5"}},
                  "A0001100: C3A5C3A5C3A5C3A5 00\nA0001110: C3A5C3A5C3A5C3A5 00\n",
                  {{none, 0xA0001300, 3}, {none, 0xA0001300, 3}}},
        shift_row{"ShiftOfAnotherPieceFitsToo",
                  {{0x1400, "0123456789ABCDEF"}, {0x1A00, "FEDCBA9876543210"}, {0x1A10, "5A5A"}, {0x1C10, "5A5A"}},
                  "A0001000: 0123456789ABCDEF 00\nA0001800: FEDCBA9876543210 00\nA0001810: 5A5A 0000\n",
                  {{old, 0xA0001400, 1}, {old, 0xA0001A00, 1}, {none, 0xA0001A10, 2}}},
        // The authors' search notes.
        shift_row{"NoteWithOffset", {{0x2000, "1122334455"}, {0x2008, "5A5A"}},
                  "; (11 22 ?? 44 55)+8\nA0001004: 5A5A 0000\n", {{noted, 0xA0002008, 1}}},
        shift_row{"NoteWithOffsetWrittenInHex", {{0x2000, "1122334455"}, {0x2010, "5A5A"}},
                  "; (1122334455)+0x10\nA0001004: 5A5A 0000\n", {{noted, 0xA0002010, 1}}},
        shift_row{"NoteOldIsNew", {{0x2000, "1122335A5A66"}},
                  ";11 22 33 5A 5A ?\?=11 22 33 00 00 ??\nA0001003: 5A5A 0000\n", {{noted, 0xA0002003, 1}}},
        shift_row{"NoteWildPatternAfterTheData", {{0x2000, "5A5A33445566"}},
                  "A0001000: 5A5A 0000 ; 5A5A ?? 44 55 66\n", {{noted, 0xA0002000, 1}}},
        shift_row{"NoteNibbleWildcardAndMinus", {{0x2000, "5A5A334455"}, {0x1FF8, "C3C3"}},
                  "// 5A 5A 3? 44 55-8\nA0001000: C3C3 0000\n", {{noted, 0xA0001FF8, 1}}},
        shift_row{"NoteAcrossABlankLineIsNone", {{0x2000, "1122334455"}, {0x2008, "5A5A"}},
                  "; (11 22 ?? 44 55)+8\n\nA0001004: 5A5A 0000\n", {{none, 0, some}}},
        shift_row{"NoteThatFitsTwice",
                  {{0x2000, "1122334455"}, {0x2008, "5A5A"}, {0x3000, "1122334455"}, {0x3008, "5A5A"}},
                  "; (11 22 ?? 44 55)+8\nA0001004: 5A5A 0000\n", {{none, 0xA0002008, 2}}},
        shift_row{"NoteFitsOnceOfTwoMatches",
                  {{0x2000, "1122334455"}, {0x2008, "5A5A"}, {0x3000, "1122334455"}, {0x3008, "A5A5"}},
                  "; (11 22 ?? 44 55)+8\nA0001004: 5A5A 0000\n", {{noted, 0xA0002008, 1}}},
        shift_row{"TwoNotesDisagree",
                  {{0x2000, "1122334455"}, {0x2008, "5A5A"}, {0x3000, "66778899"}, {0x3004, "5A5A"}},
                  "; (11 22 ?? 44 55)+8\n; (66 77 88 99)+4\nA0001004: 5A5A 0000\n", {{none, 0xA0003004, 2}}},
        shift_row{"NoteAnchorsAPiece", {{0x2000, "1122334455"}, {0x2008, "5A5A"}, {0x2044, "C3C3"}},
                  "; (11 22 ?? 44 55)+8\nA0001004: 5A5A 0000\nA0001040: C3C3 0000\n",
                  {{noted, 0xA0002008, 1}, {near, 0xA0002044, 1}}},
        // Comments that are no notes.
        shift_row{"PlainCommentsAreNoNotes",
                  {{0x2000, "DEADBEEF5A5A"}, {0x2100, "0102030405"}, {0x2200, "AABBCCDDEE"}},
                  "; DEADBEEF\n; volume table, (p) porter\n; 01 02 03 04+1\n// AA BB CC DD EE = louder\n"
                  "A0001004: 5A5A 0000\n",
                  {{none, 0, some}}},
        shift_row{"NoteWithTooFewFixedBytes", {{0x2000, "112233"}, {0x2003, "5A5A"}},
                  "; (11 22 33)+3\nA0001003: 5A5A 0000\n", {{none, 0, some}}}),
    case_name{});

}  // namespace
