// The second edition's engine driven from memory: the carry-over across block
// boundaries, the stretch of a run one byte short of its block's end, and the
// final call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "case_name.h"
#include "memory_listing.h"
#include "block_comparer.h"

namespace {

// The read loop from memory: report_block for every block in turn, then the
// final call with an empty block.
std::string report_each_block(isa_level level, const bytes& original, const bytes& patched,
                              int block_size, std::uint32_t block_address) {
    const padded_pair pair = pad(original, patched);
    memory_listing listing;
    const block_comparison comparison = start_block_comparison(block_address, block_size, level);
    std::uint32_t address = block_address;
    for (std::size_t at = 0; at < pair.length; at += static_cast<std::size_t>(block_size)) {
        int n = static_cast<int>(std::min(pair.length - at, static_cast<std::size_t>(block_size)));
        report_block(comparison, address, pair.original.data() + at, pair.patched.data() + at, n,
                     listing.lines());
        address += static_cast<std::uint32_t>(n);
    }
    report_block(comparison, address, nullptr, nullptr, 0, listing.lines());
    return listing.text();
}

// The same through compare_blocks, which passes over equal blocks at once.
std::string compare_whole(isa_level level, const bytes& original, const bytes& patched, int block_size,
                          std::uint32_t block_address) {
    const padded_pair pair = pad(original, patched);
    memory_listing listing;
    block_comparison comparison = start_block_comparison(block_address, block_size, level);
    compare_blocks(comparison, pair.original.data(), pair.patched.data(), pair.length, listing.lines());
    end_block_comparison(comparison, listing.lines());
    return listing.text();
}

// compare_whole at every level, which must agree.
std::string compare_whole(const bytes& original, const bytes& patched, int block_size,
                          std::uint32_t block_address) {
    return agreed_by_every_level(
        [&](isa_level level) { return compare_whole(level, original, patched, block_size, block_address); });
}

// A pair of `length` bytes that differ exactly at the given offsets.
struct differing_pair {
    bytes original;
    bytes patched;
};

differing_pair differing_at(std::size_t length, std::initializer_list<std::size_t> offsets) {
    differing_pair pair{bytes(length), {}};
    for (std::size_t i = 0; i < length; ++i) pair.original[i] = static_cast<unsigned char>(i);
    pair.patched = pair.original;
    for (std::size_t at : offsets) pair.patched[at] = static_cast<unsigned char>(0xA0 + at);
    return pair;
}

struct block_case {
    const char* name;
    differing_pair pair;
    int block_size;
    std::uint32_t block_address;
    const char* expected;
};

class BlockComparer : public testing::TestWithParam<block_case> {};

TEST_P(BlockComparer, ListsTheRuns) {
    const block_case& c = GetParam();
    for (isa_level level : levels_here())
        EXPECT_EQ(report_each_block(level, c.pair.original, c.pair.patched, c.block_size, c.block_address),
                  c.expected)
            << isa_level_name(level);
    EXPECT_EQ(compare_whole(c.pair.original, c.pair.patched, c.block_size, c.block_address), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockComparer,
    testing::Values(
        block_case{"EqualFiles", differing_at(40, {}), 16, 0, ""},
        block_case{"EmptyFiles", differing_at(0, {}), 16, 0, ""},
        block_case{"OneByte", differing_at(32, {5}), 16, 0, "00000005: 05 A5\n"},
        block_case{"EqualBytesBetweenGoOnTheLine", differing_at(32, {3, 9}), 16, 0,
                   "00000003: 03040506070809 A30405060708A9\n"},
        block_case{"GapOf2Carried", differing_at(32, {14, 17}), 16, 0,
                   "0000000E: 0E0F AE0F\n00000010: 1011 10B1\n"},
        block_case{"GapOf4Carried", differing_at(32, {11, 16}), 16, 0,
                   "0000000B: 0B0C0D0E0F AB0C0D0E0F\n00000010: 10 B0\n"},
        block_case{"GapOf5NotCarried", differing_at(32, {10, 16}), 16, 0,
                   "0000000A: 0A AA\n00000010: 10 B0\n"},
        // Not carried, but a run one byte short of its block's end reaches it.
        block_case{"OneByteShortStretched", differing_at(32, {14, 20}), 16, 0,
                   "0000000E: 0E0F AE0F\n00000014: 14 B4\n"},
        block_case{"StretchedAtTheFinalCall", differing_at(16, {14}), 16, 0, "0000000E: 0E0F AE0F\n"},
        block_case{"StretchedBeforeAnEqualBlock", differing_at(48, {14}), 16, 0, "0000000E: 0E0F AE0F\n"},
        block_case{"EndingAtBlockEnd", differing_at(48, {15}), 16, 0, "0000000F: 0F AF\n"},
        block_case{"BlockSize4Carried", differing_at(8, {2, 4}), 4, 0,
                   "00000002: 0203 A203\n00000004: 04 A4\n"},
        block_case{"EqualBlockBetweenTwoWithDifferences", differing_at(48, {2, 34}), 16, 0,
                   "00000002: 02 A2\n00000022: 22 C2\n"},
        // Gap (16 - 1) + 0: the equal block between ends the pending run.
        block_case{"CarryLooksOneBlockBackOnly", differing_at(48, {0, 32}), 16, 0,
                   "00000000: 00 A0\n00000020: 20 C0\n"},
        block_case{"CarriedFromBlockToBlock", differing_at(12, {3, 4, 7, 8, 11}), 4, 0x100,
                   "00000103: 03 A3\n00000104: 04050607 A40506A7\n00000108: 08090A0B A8090AAB\n"},
        block_case{"CarriedIntoShortLastBlock", differing_at(10, {0, 6, 9}), 4, 0,
                   "00000000: 00 A0\n00000006: 0607 A607\n00000008: 0809 08A9\n"},
        block_case{"BlockSize1", differing_at(6, {0, 1, 3}), 1, 0,
                   "00000000: 00 A0\n00000001: 01 A1\n00000003: 03 A3\n"},
        block_case{"AddressWraps", differing_at(32, {3, 17}), 16, 0xFFFFFFF0,
                   "FFFFFFF3: 03 A3\n00000001: 11 B1\n"}),
    case_name());

TEST(BlockComparer, WholeBlockOf256) {
    bytes original(256, 0x00);
    bytes patched(256, 0xFF);
    std::string expected = "00000000: " + std::string(512, '0') + " " + std::string(512, 'F') + "\n";
    EXPECT_EQ(compare_whole(original, patched, 256, 0), expected);
}

// Different lengths: only the common length is compared.
TEST(BlockComparer, ComparesTheCommonLength) {
    differing_pair pair = differing_at(10, {1, 8});
    pair.patched.resize(7);
    EXPECT_EQ(compare_whole(pair.original, pair.patched, 4, 0), "00000001: 01 A1\n");
    EXPECT_EQ(compare_whole(pair.patched, pair.original, 4, 0), "00000001: A1 01\n");
}

}  // namespace

namespace {

// The branch-free decision for windows of short blocks against the plain one, over
// its whole domain: blocks of 4, 8 and 16 bytes, no run pending or every
// pending run [start, end), and a new block with no difference or with every
// first and last difference (the bytes between them do not count).
template <int size>
void expect_window_decision_matches_plain_decision() {
    for (int start = -1; start < size; ++start) {
        for (int end = start == -1 ? -1 : start + 1; end <= (start == -1 ? -1 : size); ++end) {
            for (int first = -1; first < size; ++first) {
                for (int last = first == -1 ? -1 : first + 1; last <= (first == -1 ? -1 : size); ++last) {
                    const std::uint32_t bits = first == -1 ? 0 : (1u << first) | (1u << (last - 1));
                    const block_decision plain = plain_block_decision(start, end, size, first, last);
                    // The window form: none pending is 0 and 0, and so is no run.
                    const int window_start = start == -1 ? 0 : start;
                    const int window_end = end == -1 ? 0 : end;
                    const window_decision decision = window_decide<size>(window_end, bits);
                    const std::string where = "size " + std::to_string(size) + ", pending [" +
                                              std::to_string(start) + ", " + std::to_string(end) +
                                              "), new run [" + std::to_string(first) + ", " +
                                              std::to_string(last) + ")";
                    if (plain.line_start == -1) {
                        ASSERT_EQ(window_line_end(window_end, decision), window_start) << where;
                    } else {
                        ASSERT_EQ(window_start, plain.line_start) << where;
                        ASSERT_EQ(window_line_end(window_end, decision), plain.line_end) << where;
                    }
                    ASSERT_EQ(window_run_start<size>(decision), plain.run_start == -1 ? 0 : plain.run_start) << where;
                    ASSERT_EQ(window_run_end(bits), plain.run_end == -1 ? 0 : plain.run_end) << where;
                }
            }
        }
    }
}

TEST(BlockComparer, WindowDecisionMatchesThePlainDecisionEverywhere) {
    expect_window_decision_matches_plain_decision<4>();
    expect_window_decision_matches_plain_decision<8>();
    expect_window_decision_matches_plain_decision<16>();
}

}  // namespace
