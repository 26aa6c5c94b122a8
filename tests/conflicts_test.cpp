// Conflicts between patches from their records alone: which ranges, which
// patches in them, which pairs, and what each leaves or needs there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "conflicts.h"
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

// "00000101-00000102:0,1" a range, a line each.
std::string ranges_text(const patch_conflicts& c) {
    std::string text;
    char line[64];
    for (const conflict_range& r : c.ranges) {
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

// "0-1:00000101-00000102 ..." a pair, a line each.
std::string pairs_text(const std::vector<conflict_pair>& pairs) {
    std::string text;
    char range[40];
    for (const conflict_pair& p : pairs) {
        text += std::to_string(p.first_patch);
        text += '-';
        text += std::to_string(p.second_patch);
        text += ':';
        for (const address_range& r : p.ranges) {
            std::snprintf(range, sizeof range, " %08llX-%08llX", static_cast<unsigned long long>(r.first),
                          static_cast<unsigned long long>(r.last));
            text += range;
        }
        text += "\n";
    }
    return text;
}

struct conflict_case {
    const char* name;
    std::vector<std::string> patches;
    std::string ranges;
    std::string pairs;
};

class Conflicts : public testing::TestWithParam<conflict_case> {};

TEST_P(Conflicts, AreTheRangesAndPairs) {
    const conflict_case& c = GetParam();
    const std::vector<patch> patches = read_patches(c.patches);
    const patch_conflicts found = find_conflicts(patches);
    EXPECT_EQ(ranges_text(found), c.ranges);
    EXPECT_EQ(pairs_text(find_conflict_pairs(patches, found)), c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conflicts,
    testing::Values(
        conflict_case{"Disjoint", {"0100: FF 11\n", "0200: FF 22\n"}, "", ""},
        conflict_case{"Touching", {"0100: FFFF 1111\n", "0102: FF 22\n"}, "", ""},
        conflict_case{"OverlappingByOneByte", {"0100: FFFF 1111\n", "0101: FFFF 2222\n"},
                      "00000101-00000101:0,1\n", "0-1: 00000101-00000101\n"},
        conflict_case{"SameBytes", {"0100: FFFF 1122\n", "0100: FFFF 1122\n"}, "", ""},
        // What a patch leaves counts, not what it expects before.
        conflict_case{"SameBytesFromOtherOldData", {"0100: FFFF 1122\n", "0100: 0000 1122\n"}, "", ""},
        conflict_case{"OneInsideAnother", {"0100: FFFFFFFF 11111111\n", "0101: FFFF 2222\n"},
                      "00000101-00000102:0,1\n", "0-1: 00000101-00000102\n"},
        conflict_case{"InsideWithTheSameBytes", {"0100: FFFFFFFF 11223344\n", "0101: FFFF 2233\n"}, "", ""},
        conflict_case{"ThreePairwise", {"0100: FF 11\n", "0100: FF 22\n", "0100: FF 33\n"},
                      "00000100-00000100:0,1,2\n",
                      "0-1: 00000100-00000100\n0-2: 00000100-00000100\n1-2: 00000100-00000100\n"},
        conflict_case{"ThreeOfWhichTwoAgree", {"0100: FF 11\n", "0100: FF 22\n", "0100: FF 11\n"},
                      "00000100-00000100:0,1,2\n", "0-1: 00000100-00000100\n1-2: 00000100-00000100\n"},
        conflict_case{"APatchGivenTwice", {"0100: FFFF 1122\n0300: FF 33\n", "0100: FFFF 1122\n0300: FF 33\n"}, "",
                      ""},
        // Old data past the new are what a patch needs.
        conflict_case{"NeedsWhatAnotherLeaves", {"0100: FFFF 11\n", "0101: FF 22\n"}, "00000101-00000101:0,1\n",
                      "0-1: 00000101-00000101\n"},
        conflict_case{"NeedsWhatAnotherLeavesAlike", {"0100: FF22 11\n", "0101: FF 22\n"}, "", ""},
        conflict_case{"BothNeedDifferently", {"0100: FFFF 11\n", "0100: 11FE 11\n"}, "", ""},
        // A patch's own later record over its earlier one: the later's
        // bytes are what it leaves.
        conflict_case{"WhatTheRecordsLeaveInOrder", {"0100: FFFF 1122\n0101: 22 33\n", "0100: FFFF 1133\n"}, "", ""},
        // Contiguous addresses with the same patches are one range; other
        // patches begin another.
        conflict_case{"RangesBySetOfPatches", {"0100: FFFFFF 111111\n", "0100: FFFF 2222\n", "0102: FF 33\n"},
                      "00000100-00000101:0,1\n00000102-00000102:0,2\n",
                      "0-1: 00000100-00000101\n0-2: 00000102-00000102\n"},
        // A pair's ranges by address, a gap between them.
        conflict_case{"APairInTwoPlaces", {"0100: FF 11\n0200: FF 11\n", "0100: FF 22\n0200: FF 22\n"},
                      "00000100-00000100:0,1\n00000200-00000200:0,1\n",
                      "0-1: 00000100-00000100 00000200-00000200\n"},
        // One range over two clusters that touch.
        conflict_case{"OneRangeOverTouchingRecords", {"0100: FF 11\n0101: FF 11\n", "0100: FFFF 2222\n"},
                      "00000100-00000101:0,1\n", "0-1: 00000100-00000101\n"},
        // Records that only touch are clusters of their own: a range and a
        // pair go on over both.
        conflict_case{"ARangeOverTwoClusters", {"0100: FF 11\n0101: FF 11\n", "0100: FF 22\n0101: FF 22\n"},
                      "00000100-00000101:0,1\n", "0-1: 00000100-00000101\n"},
        // A pair's bytes are compared a piece of 4096 at a time.
        conflict_case{"AcrossPiecesOfARange",
                      {"0100: " + std::string(10000, 'F') + " " + std::string(10000, '1') + "\n",
                       "0100: " + std::string(10000, 'F') + " " + std::string(9000, '2') + "11" +
                           std::string(998, '2') + "\n"},
                      "00000100-00001293:0,1\n00001295-00001487:0,1\n",
                      "0-1: 00000100-00001293 00001295-00001487\n"},
        conflict_case{"AnUnsoundPatchTakesNoPart", {"0100: FF 11\n", "0100: FF 2\n"}, "", ""},
        conflict_case{"HighestAddresses", {"FFFFFFFE: FFFF 1111\n", "FFFFFFFF: FF 22\n"},
                      "FFFFFFFF-FFFFFFFF:0,1\n", "0-1: FFFFFFFF-FFFFFFFF\n"}),
    case_name{});

// -v: what each patch leaves or needs over the first 16 bytes of a range.
TEST(Conflicts, SidesShowWhatEachLeavesOrNeeds) {
    const std::vector<patch> patches = read_patches({"0100: FFFF 11\n", "0100: FFFF 2233\n",
                                                     "0100: " + std::string(40, 'F') + " " + std::string(40, '4') + "\n"});
    const patch_conflicts found = find_conflicts(patches);
    ASSERT_EQ(found.ranges.size(), 1u);
    const conflict_range& range = found.ranges[0];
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
}

TEST(Conflicts, SidesShowTheFirstSixteenBytes) {
    const std::vector<patch> patches = read_patches({"0100: " + std::string(40, 'F') + " " + std::string(40, '4') + "\n",
                                                     "0100: " + std::string(40, 'F') + " " + std::string(40, '5') + "\n"});
    const patch_conflicts found = find_conflicts(patches);
    ASSERT_EQ(found.ranges.size(), 1u);
    EXPECT_EQ(found.ranges[0].last, 0x113u);
    EXPECT_EQ(found.ranges[0].sides[0].count, 16);
    EXPECT_EQ(found.ranges[0].sides[1].bytes[15], 0x55);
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
    const patch_conflicts found = find_conflicts(read_patches(texts));
    ASSERT_EQ(found.ranges.size(), 1u);
    EXPECT_EQ(found.ranges[0].first, 0x100u);
    EXPECT_EQ(found.ranges[0].last, 0x101u);
    EXPECT_EQ(found.ranges[0].sides.size(), 300u);
}

}  // namespace
