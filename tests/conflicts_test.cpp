// Conflicts between patches as apply meets them: which ranges, which patches
// in them, and what each leaves or needs there; and that check finds none
// exactly when apply of the patches in order leaves each of them applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "conflicts.h"
#include "image_case.h"
#include "patch_text.h"

namespace {

std::vector<patch> read_patches(const std::vector<std::string>& texts) {
    std::vector<patch> patches(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        patches[i].name = std::to_string(i);
        read_patch_text(texts[i], patches[i]);
    }
    return patches;
}

// Every range the search gives, in the order given.
std::vector<conflict_range> conflicts_of(const image_bytes& image, std::uint32_t base,
                                         const std::vector<patch>& patches) {
    conflict_search search;
    EXPECT_TRUE(prepare_conflicts(access_to(image, base), patches, search));
    std::vector<conflict_range> ranges;
    const std::size_t count = find_conflicts(
        search, {[](void* context, const conflict_range& r) {
                     static_cast<std::vector<conflict_range>*>(context)->push_back(r);
                 },
                 &ranges});
    EXPECT_EQ(count, ranges.size());
    return ranges;
}

// 64 KiB of FF from 0, where the rows' patches lie.
std::vector<conflict_range> conflicts_of(const std::vector<patch>& patches) {
    return conflicts_of(image_bytes(0x10000, 0xFF), 0, patches);
}

// "00000101-00000102:0,1" a range, a line each.
std::string ranges_text(const std::vector<conflict_range>& ranges) {
    std::string text;
    char line[64];
    for (const conflict_range& r : ranges) {
        std::snprintf(line, sizeof line, "%08llX-%08llX:", static_cast<unsigned long long>(r.first),
                      static_cast<unsigned long long>(r.last));
        text += line;
        for (std::size_t i = 0; i < r.sides.size(); ++i) {
            if (i > 0) text += ',';
            text += std::to_string(r.sides[i].patch_index);
        }
        text += "\n";
    }
    return text;
}

struct conflict_case {
    const char* name;
    std::vector<std::string> patches;
    std::string ranges;
    unsigned char fill = 0xFF;  // every byte of the image
    std::uint32_t base = 0;
};

class Conflicts : public testing::TestWithParam<conflict_case> {};

TEST_P(Conflicts, AreTheRanges) {
    const conflict_case& c = GetParam();
    EXPECT_EQ(ranges_text(conflicts_of(image_bytes(0x10000, c.fill), c.base, read_patches(c.patches))), c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conflicts,
    testing::Values(
        conflict_case{"Disjoint", {"0100: FF 11\n", "0200: FF 22\n"}, ""},
        conflict_case{"Touching", {"0100: FFFF 1111\n", "0102: FF 22\n"}, ""},
        // The later record no longer fits over both its bytes.
        conflict_case{"OverlappingByOneByte", {"0100: FFFF 1111\n", "0101: FFFF 2222\n"},
                      "00000101-00000102:0,1\n"},
        conflict_case{"SameBytes", {"0100: FFFF 1122\n", "0100: FFFF 1122\n"}, ""},
        // What a patch leaves counts: the later one is applied already.
        conflict_case{"SameBytesFromOtherOldData", {"0100: FFFF 1122\n", "0100: 0000 1122\n"}, ""},
        conflict_case{"OneInsideAnother", {"0100: FFFFFFFF 11111111\n", "0101: FFFF 2222\n"},
                      "00000101-00000102:0,1\n"},
        conflict_case{"InsideWithTheSameBytes", {"0100: FFFFFFFF 11223344\n", "0101: FFFF 2233\n"}, ""},
        conflict_case{"ThreePairwise", {"0100: FF 11\n", "0100: FF 22\n", "0100: FF 33\n"},
                      "00000100-00000100:0,1,2\n"},
        conflict_case{"ThreeOfWhichTwoAgree", {"0100: FF 11\n", "0100: FF 22\n", "0100: FF 11\n"},
                      "00000100-00000100:0,1,2\n"},
        conflict_case{"APatchGivenTwice", {"0100: FFFF 1122\n0300: FF 33\n", "0100: FFFF 1122\n0300: FF 33\n"}, ""},
        // A byte one patch needs, which an earlier one does not write, and
        // the other way round: in that order apply writes both.
        conflict_case{"NeedsWhatALaterOneLeaves", {"0100: FFFF 11\n", "0101: FF 22\n"}, ""},
        conflict_case{"NeedsWhatAnEarlierOneLeaves", {"0101: FF 22\n", "0100: FFFF 11\n"},
                      "00000100-00000101:0,1\n"},
        conflict_case{"NeedsWhatAnotherLeavesAlike", {"0100: FF22 11\n", "0101: FF 22\n"}, ""},
        conflict_case{"BothNeedDifferently", {"0100: FFFF 11\n", "0100: 11FE 11\n"}, ""},
        // A patch's own later record over its earlier one: the later's
        // bytes are what it leaves.
        conflict_case{"WhatTheRecordsLeaveInOrder", {"0100: FFFF 1122\n0101: 22 33\n", "0100: FFFF 1133\n"}, ""},
        // Contiguous addresses with the same patches are one range; other
        // patches begin another.
        conflict_case{"RangesBySetOfPatches", {"0100: FFFFFF 111111\n", "0100: FFFF 2222\n", "0102: FF 33\n"},
                      "00000100-00000101:0,1\n00000102-00000102:0,2\n"},
        conflict_case{"APairInTwoPlaces", {"0100: FF 11\n0200: FF 11\n", "0100: FF 22\n0200: FF 22\n"},
                      "00000100-00000100:0,1\n00000200-00000200:0,1\n"},
        conflict_case{"OneRangeOverTouchingRecords", {"0100: FF 11\n0101: FF 11\n", "0100: FFFF 2222\n"},
                      "00000100-00000101:0,1\n"},
        // Records that only touch are places of their own: a range goes on
        // over both.
        conflict_case{"ARangeOverTwoClusters", {"0100: FF 11\n0101: FF 11\n", "0100: FF 22\n0101: FF 22\n"},
                      "00000100-00000101:0,1\n"},
        // Without old data a record always fits: only the bytes left
        // differently conflict, around one left alike.
        conflict_case{"LeftDifferentlyAroundAByteAlike",
                      {"0100: " + std::string(10000, '1') + "\n",
                       "0100: " + std::string(9000, '2') + "11" + std::string(998, '2') + "\n"},
                      "00000100-00001293:0,1\n00001295-00001487:0,1\n"},
        conflict_case{"AnUnsoundPatchTakesNoPart", {"0100: FF 11\n", "0100: FF 2\n"}, ""},
        conflict_case{"HighestAddresses", {"FFFFFFFE: FFFF 1111\n", "FFFFFFFF: FF 22\n"}, "FFFFFFFF-FFFFFFFF:0,1\n",
                      0xFF, 0xFFFF0000},
        // The later one needs 00 at 0 where the earlier leaves AA, and writes
        // AA over it too: apply refuses it; the other way round it is applied.
        conflict_case{"NeedsWhereItWritesAlike", {"0000: 00 AA\n", "0000: 0000 AABB\n"}, "00000000-00000001:0,1\n", 0},
        conflict_case{"NeedsWhereItWritesAlikeLater", {"0000: 0000 AABB\n", "0000: 00 AA\n"}, "", 0},
        // One that fits only on what an earlier one writes builds on it;
        // one that writes over it undoes it.
        conflict_case{"BuildsOnAnEarlier", {"0100: FF 11\n", "0100: 11FF 1122\n"}, ""},
        conflict_case{"WritesOverAnEarlier", {"0100: FF 11\n", "0100: 11 22\n"}, "00000100-00000100:0,1\n"},
        conflict_case{"ARecordOutsideTheImageTakesNoPart", {"10000: FF 11\n", "10000: FF 22\n"}, ""}),
    case_name{});

// -v: what each patch leaves or needs over the first 16 bytes of a range.
TEST(Conflicts, SidesShowWhatEachLeavesOrNeeds) {
    const std::vector<patch> patches = read_patches({"0100: FFFF 11\n", "0100: FFFF 2233\n",
                                                     "0100: " + std::string(40, 'F') + " " + std::string(40, '4') + "\n"});
    const std::vector<conflict_range> found = conflicts_of(patches);
    ASSERT_EQ(found.size(), 2u);
    const conflict_range& range = found[0];
    EXPECT_EQ(range.first, 0x100u);
    EXPECT_EQ(range.last, 0x101u);
    ASSERT_EQ(range.sides.size(), 3u);
    EXPECT_EQ(range.sides[0].count, 2);
    EXPECT_EQ(range.sides[0].bytes[0], 0x11);
    EXPECT_EQ(range.sides[0].bytes[1], 0xFF);
    EXPECT_EQ(range.sides[0].needed, 2);  // the second byte
    EXPECT_EQ(range.sides[1].bytes[1], 0x33);
    EXPECT_EQ(range.sides[1].needed, 0);
    EXPECT_EQ(range.sides[2].patch_index, 2u);
    // The first patch takes part where the third no longer fits, beyond its
    // own bytes.
    EXPECT_EQ(found[1].first, 0x102u);
    ASSERT_EQ(found[1].sides.size(), 2u);
    EXPECT_EQ(found[1].sides[0].untouched, 0xFFFF);
    EXPECT_EQ(found[1].sides[1].untouched, 0);
}

TEST(Conflicts, SidesShowTheFirstSixteenBytes) {
    const std::vector<patch> patches = read_patches({"0100: " + std::string(40, 'F') + " " + std::string(40, '4') + "\n",
                                                     "0100: " + std::string(40, 'F') + " " + std::string(40, '5') + "\n"});
    const std::vector<conflict_range> found = conflicts_of(patches);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].last, 0x113u);
    EXPECT_EQ(found[0].sides[0].count, 16);
    EXPECT_EQ(found[0].sides[1].bytes[15], 0x55);
}

// Hundreds of variants of one patch over the same bytes: one range that
// names them all.
TEST(Conflicts, VariantsStayOneRange) {
    std::vector<std::string> texts;
    char line[32];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(line, sizeof line, "0100: FFFF %04X\n", i);
        texts.push_back(line);
    }
    const std::vector<conflict_range> found = conflicts_of(read_patches(texts));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, 0x100u);
    EXPECT_EQ(found[0].last, 0x101u);
    EXPECT_EQ(found[0].sides.size(), 300u);
}

// Seeded choices, the same each run.
struct choices {
    std::uint32_t state;
    unsigned below(unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    }
};

// The image is read for the meetings in pieces that take in several close
// ones and leave far ones apart: at each place, a later record that fits the
// image as it is there and not what the earlier patch leaves is found over
// both its bytes, which it is only when the place's own image bytes were
// read. The places lie 4 KiB, 32 KiB and 12 KiB apart, the last ones over
// more than one piece.
TEST(Conflicts, FoundFromTheImageBytesOfEachPlace) {
    image_bytes image(0x80000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    std::vector<std::uint32_t> places = {0x0100, 0x1100, 0x9100};
    for (std::uint32_t k = 0; k < 26; ++k) places.push_back(0x20000 + k * 0x3000);
    std::string first, second, expected;
    for (const std::uint32_t at : places) {
        const unsigned char old_data[2] = {image[at], image[at + 1]};
        const unsigned char one[1] = {static_cast<unsigned char>(~old_data[0])};
        const unsigned char two[2] = {static_cast<unsigned char>(old_data[0] ^ 0x0F),
                                      static_cast<unsigned char>(old_data[1] ^ 0x0F)};
        put_record_text(first, at, old_data, 1, true, one, 1);
        put_record_text(second, at, old_data, 2, true, two, 2);
        char line[64];
        std::snprintf(line, sizeof line, "%08X-%08X:0,1\n", at, at + 1);
        expected += line;
    }
    EXPECT_EQ(ranges_text(conflicts_of(image, 0, read_patches({first, second}))), expected);
}

// One to three patches of one or two records each over a 12-byte image of
// three values, so that bytes meet often and agree often: old data from the
// image, from what the earlier patches leave, or none; new data from the
// three values or, for a variant, what the earlier patches leave there.
std::vector<std::string> random_patches(choices& random, image_bytes& image) {
    static constexpr unsigned char values[] = {0x00, 0xAA, 0xBB};
    image.resize(12);
    for (unsigned char& b : image) b = values[random.below(3)];
    image_bytes left = image;
    std::vector<std::string> texts(1 + random.below(3));
    for (std::string& text : texts) {
        const bool variant = random.below(2) == 0;
        for (unsigned r = 1 + random.below(2); r > 0; --r) {
            const std::size_t new_length = 1 + random.below(3);
            const unsigned old_kind = random.below(3);
            const std::size_t old_length = old_kind == 0 ? 0 : new_length + random.below(2);
            const std::size_t address = random.below(static_cast<unsigned>(13 - std::max(new_length, old_length)));
            unsigned char old_data[4] = {}, new_data[3] = {};
            for (std::size_t i = 0; i < old_length; ++i) old_data[i] = old_kind == 1 ? image[address + i] : left[address + i];
            for (std::size_t i = 0; i < new_length; ++i)
                new_data[i] = variant && random.below(4) != 0 ? left[address + i] : values[random.below(3)];
            put_record_text(text, static_cast<std::uint32_t>(address), old_data, old_length, old_kind != 0, new_data,
                            new_length);
            std::copy(new_data, new_data + new_length, left.begin() + static_cast<std::ptrdiff_t>(address));
        }
    }
    return texts;
}

// Whether apply of the patches in order fits without --force and leaves
// every one of them applied.
bool apply_leaves_each_applied(const image_bytes& image, const std::vector<patch>& patches) {
    const patch_plan plan = plan_apply(access_to(image, 0), patches, false);
    if (plan.misfit_count != 0) return false;
    const image_bytes after = with_writes(image, plan);
    std::vector<patch_verdict> verdicts;
    judge_patches(access_to(after, 0), patches, false, verdicts);
    for (const patch_verdict& v : verdicts)
        if (v.differ != 0 || v.changes) return false;
    return true;
}

// Of patches that each fit the image alone: check finds no conflict among
// them exactly when apply of them in the order given fits and leaves each of
// them applied.
TEST(Conflicts, NoneExactlyWhenApplyLeavesEachApplied) {
    choices random{20240531};
    int cases = 0, conflicting = 0;
    while (cases < 4000) {
        image_bytes image;
        const std::vector<std::string> texts = random_patches(random, image);
        const std::vector<patch> patches = read_patches(texts);
        bool each_fits = true;
        for (const patch& p : patches) {
            std::vector<patch_verdict> alone;
            judge_patches(access_to(image, 0), {p}, false, alone);
            each_fits = each_fits && alone[0].differ == 0;
        }
        if (!each_fits) continue;
        ++cases;
        const bool none = conflicts_of(image, 0, patches).empty();
        if (!none) ++conflicting;
        std::string shown;
        for (const unsigned char b : image) shown += std::to_string(b) + " ";
        for (const std::string& t : texts) shown += "\n--\n" + t;
        ASSERT_EQ(none, apply_leaves_each_applied(image, patches)) << shown;
    }
    // Both answers come often.
    EXPECT_GT(conflicting, 400);
    EXPECT_LT(conflicting, 3600);
}

}  // namespace
