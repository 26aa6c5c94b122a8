// The search for many byte patterns in one pass: the edges of pieces, of the
// image and of the limits in a table, then against a plain search of every
// offset over random images, patterns and pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_search.h"
#include "case_name.h"

namespace {

// A pattern's bytes and masks, from two characters a byte: a hex digit or
// '?' for a nibble that any value fits.
struct test_pattern {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> masks;
};

int nibble(char c) { return c >= '0' && c <= '9' ? c - '0' : c - 'A' + 10; }

test_pattern pattern_of(const std::string& text) {
    test_pattern p;
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
        const char high = text[k];
        const char low = text[k + 1];
        p.bytes.push_back(static_cast<unsigned char>((high == '?' ? 0 : nibble(high)) << 4 | (low == '?' ? 0 : nibble(low))));
        p.masks.push_back(static_cast<unsigned char>((high == '?' ? 0 : 0xF0) | (low == '?' ? 0 : 0x0F)));
    }
    return p;
}

std::vector<unsigned char> bytes_of(const std::string& hex) { return pattern_of(hex).bytes; }

// The search over the image fed in pieces of the sizes given, the last one
// again and again until the image ends.
std::vector<pattern_matches> search_in_pieces(const std::vector<unsigned char>& image,
                                              const std::vector<test_pattern>& patterns,
                                              const std::vector<std::size_t>& pieces, std::size_t limit) {
    std::vector<search_pattern> given;
    for (const test_pattern& p : patterns) given.push_back({p.bytes.data(), p.masks.data(), p.bytes.size()});
    byte_search search;
    start_search(search, given.data(), given.size(), limit);
    std::size_t at = 0;
    for (std::size_t k = 0; at < image.size(); k = std::min(k + 1, pieces.size() - 1)) {
        const std::size_t length = std::min(pieces[k], image.size() - at);
        // A piece of its own, so that a read past it is a fault under ASan.
        const std::vector<unsigned char> piece(image.begin() + static_cast<std::ptrdiff_t>(at),
                                               image.begin() + static_cast<std::ptrdiff_t>(at + length));
        search_bytes(search, piece.data(), piece.size());
        at += length;
    }
    end_search(search);
    return search.matches;
}

// What the search must find: every offset tried.
std::vector<pattern_matches> search_plainly(const std::vector<unsigned char>& image,
                                            const std::vector<test_pattern>& patterns, std::size_t limit) {
    std::vector<pattern_matches> found(patterns.size());
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        const test_pattern& pattern = patterns[p];
        const std::size_t length = pattern.bytes.size();
        if (length == 0 || length > image.size()) continue;
        for (std::size_t at = 0; at + length <= image.size(); ++at) {
            bool fit = true;
            for (std::size_t k = 0; k < length && fit; ++k)
                fit = (image[at + k] & pattern.masks[k]) == (pattern.bytes[k] & pattern.masks[k]);
            if (!fit) continue;
            ++found[p].count;
            if (found[p].offsets.size() < limit) found[p].offsets.push_back(at);
        }
    }
    return found;
}

struct expected_matches {
    std::uint64_t count;
    std::vector<std::uint64_t> offsets;
};

struct search_case {
    const char* name;
    std::vector<unsigned char> image;
    std::vector<std::string> patterns;
    std::vector<std::size_t> pieces;
    std::size_t limit;
    std::vector<expected_matches> expected;
};

class SearchTable : public testing::TestWithParam<search_case> {};

// Shows that each row's matches are found exactly, and that the plain
// search agrees with the row.
TEST_P(SearchTable, FindsExactly) {
    const search_case& c = GetParam();
    std::vector<test_pattern> patterns;
    for (const std::string& text : c.patterns) patterns.push_back(pattern_of(text));
    const std::vector<pattern_matches> found = search_in_pieces(c.image, patterns, c.pieces, c.limit);
    const std::vector<pattern_matches> plain = search_plainly(c.image, patterns, c.limit);
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t p = 0; p < found.size(); ++p) {
        EXPECT_EQ(found[p].count, c.expected[p].count) << c.patterns[p];
        EXPECT_EQ(found[p].offsets, c.expected[p].offsets) << c.patterns[p];
        EXPECT_EQ(plain[p].count, c.expected[p].count) << c.patterns[p];
        EXPECT_EQ(plain[p].offsets, c.expected[p].offsets) << c.patterns[p];
    }
}

// 40 bytes 00 01 ... 27, the bytes that most rows search.
std::vector<unsigned char> counting(std::size_t length) {
    std::vector<unsigned char> image(length);
    for (std::size_t k = 0; k < length; ++k) image[k] = static_cast<unsigned char>(k);
    return image;
}

std::vector<unsigned char> repeated(unsigned char byte, std::size_t length) {
    return std::vector<unsigned char>(length, byte);
}

// A stretch of 80 bytes, long enough for the widest stride, at 100 and
// again at 203, in 300 bytes of zeros.
std::vector<unsigned char> long_runs() {
    std::vector<unsigned char> image(300, 0);
    for (const std::size_t at : {std::size_t{100}, std::size_t{203}})
        for (std::size_t k = 0; k < 80; ++k) image[at + k] = static_cast<unsigned char>(0x40 + k);
    return image;
}

std::string long_run_text(std::size_t from, std::size_t length) {
    std::string text;
    for (std::size_t k = from; k < from + length; ++k) {
        text += "0123456789ABCDEF"[(0x40 + k) >> 4];
        text += "0123456789ABCDEF"[(0x40 + k) & 15];
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SearchTable,
    testing::Values(
        search_case{"OneWholePiece", counting(40), {"0A0B0C0D0E"}, {64}, 10, {{1, {10}}}},
        search_case{"StraddlesEveryPieceEdge", counting(40), {"0A0B0C0D0E", "0405060708090A0B"}, {1}, 10,
                    {{1, {10}}, {1, {4}}}},
        search_case{"StraddlesOneEdge", counting(40), {"0E0F101112"}, {16, 24}, 10, {{1, {14}}}},
        search_case{"LongerThanEveryPiece", counting(40),
                    {"02030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223"}, {3}, 10,
                    {{1, {2}}}},
        search_case{"AtTheImageStartAndEnd", counting(40), {"00010203", "24252627"}, {7}, 10,
                    {{1, {0}}, {1, {36}}}},
        search_case{"WildcardsAtBothEnds", counting(40), {"??01020304??", "??2425262727??", "????24252627"}, {5},
                    10, {{1, {0}}, {0, {}}, {1, {34}}}},
        search_case{"WildcardsPastTheImage", counting(40), {"??00010203", "24252627??"}, {40}, 10,
                    {{0, {}}, {0, {}}}},
        search_case{"Nibbles", counting(40), {"1?1?1?1?", "?1?2?3?4", "0?0?0?0?"}, {9}, 10,
                    {{13, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25}}, {3, {1, 17, 33}}, {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
        search_case{"OverlappingMatches", repeated(0xAA, 12), {"AAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAA"}, {5}, 10,
                    {{8, {0, 1, 2, 3, 4, 5, 6, 7}}, {0, {}}}},
        search_case{"AllFFImage", repeated(0xFF, 4096),
                    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FF??FF", "FE"}, {1000},
                    3, {{4061, {0, 1, 2}}, {4094, {0, 1, 2}}, {0, {}}}},
        search_case{"LimitZeroCountsOnly", repeated(0xFF, 100), {"FFFFFFFF"}, {7}, 0, {{97, {}}}},
        search_case{"LimitOfOne", repeated(0x00, 20), {"0000000000"}, {3}, 1, {{16, {0}}}},
        search_case{"OnlyWildcards", counting(6), {"????"}, {2}, 10, {{5, {0, 1, 2, 3, 4}}}},
        search_case{"NoBytes", counting(6), {""}, {2}, 10, {{0, {}}}},
        search_case{"LongerThanTheImage", counting(6), {"00010203040506"}, {2}, 10, {{0, {}}}},
        search_case{"EmptyImage", {}, {"00010203", "??"}, {1}, 10, {{0, {}}, {0, {}}}},
        search_case{"FewFixedBytes", bytes_of("0102030102FF0102"), {"0102", "01??03", "?2"}, {3}, 10,
                    {{3, {0, 3, 6}}, {1, {0}}, {3, {1, 4, 7}}}},
        search_case{"TheSamePatternTwice", counting(40), {"10111213", "10111213"}, {11}, 10, {{1, {16}}, {1, {16}}}},
        search_case{"WidestStrideAtEveryPiece", long_runs(), {long_run_text(1, 79), long_run_text(0, 80) + "01"},
                    {1, 2, 3, 5, 8, 13, 21, 34}, 10, {{2, {101, 204}}, {0, {}}}},
        search_case{"AnchorsOfSeveralLengths", long_runs(),
                    {long_run_text(0, 40), long_run_text(5, 43), long_run_text(3, 20) + "00", long_run_text(8, 12)},
                    {1, 2, 3, 5, 8, 13}, 10, {{2, {100, 203}}, {2, {105, 208}}, {0, {}}, {2, {108, 211}}}}),
    case_name{});

// A random image of few byte values, so that patterns taken from it match
// more than once and the bitmap's false hits are many, and patterns taken
// from it with random masks or made up.
struct random_bytes {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

// Shows over random images, patterns and pieces that the search finds what
// trying every offset finds, the counts and the first offsets.
TEST(SearchProperty, AgreesWithEveryOffsetTried) {
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        random_bytes random{seed * 0x9E3779B97F4A7C15ULL};
        const unsigned char alphabet[] = {0x00, 0xFF, 0x12, 0x21, 0x34, static_cast<unsigned char>(random.next())};
        const std::size_t values = 2 + random.below(5);
        std::vector<unsigned char> image(random.below(seed % 10 == 0 ? 20000 : 1500));
        for (unsigned char& b : image)
            b = random.below(8) == 0 ? static_cast<unsigned char>(random.next()) : alphabet[random.below(values)];
        // One seed in three has long patterns only, which the widest strides
        // find.
        const bool long_only = seed % 3 == 0;
        std::vector<test_pattern> patterns(1 + random.below(long_only ? 4 : 12));
        for (test_pattern& p : patterns) {
            const std::size_t length =
                long_only ? 20 + random.below(70) : random.below(random.below(4) == 0 ? 80 : 12) + 1;
            const bool taken = !image.empty() && random.below(4) != 0;
            const std::size_t from = taken ? random.below(image.size()) : 0;
            for (std::size_t k = 0; k < length; ++k) {
                const unsigned char masks[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x00};
                p.bytes.push_back(taken && from + k < image.size() ? image[from + k] : alphabet[random.below(values)]);
                p.masks.push_back(random.below(long_only ? 40 : 3) == 0 ? masks[random.below(9)] : 0xFF);
            }
        }
        std::vector<std::size_t> pieces(1 + random.below(6));
        for (std::size_t& piece : pieces) piece = 1 + random.below(random.below(2) == 0 ? 8 : 3000);
        const std::size_t limit = random.below(2) == 0 ? random.below(4) : 100000;
        const std::vector<pattern_matches> found = search_in_pieces(image, patterns, pieces, limit);
        const std::vector<pattern_matches> plain = search_plainly(image, patterns, limit);
        ASSERT_EQ(found.size(), plain.size());
        for (std::size_t p = 0; p < found.size(); ++p) {
            ASSERT_EQ(found[p].count, plain[p].count) << "seed " << seed << " pattern " << p;
            ASSERT_EQ(found[p].offsets, plain[p].offsets) << "seed " << seed << " pattern " << p;
        }
    }
}

// Shows that a search started again forgets the last one: its patterns, its
// tail and its matches.
TEST(SearchProperty, StartsAfresh) {
    const std::vector<unsigned char> image = counting(40);
    const test_pattern first = pattern_of("0E0F1011");
    const test_pattern second = pattern_of("00010203");
    const search_pattern one[] = {{first.bytes.data(), first.masks.data(), first.bytes.size()}};
    const search_pattern other[] = {{second.bytes.data(), second.masks.data(), second.bytes.size()}};
    byte_search search;
    start_search(search, one, 1, 10);
    search_bytes(search, image.data(), 16);
    start_search(search, other, 1, 10);
    search_bytes(search, image.data(), image.size());
    end_search(search);
    ASSERT_EQ(search.matches.size(), 1u);
    EXPECT_EQ(search.matches[0].offsets, std::vector<std::uint64_t>{0});
}

}  // namespace
