// The first edition's engine driven from memory: resynchronisation, the cut after
// an address ending in 7, trimming and the ends of the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "byte_comparer.h"
#include "case_name.h"
#include "memory_listing.h"

namespace {

// Compares in stretches of `chunk` pairs, as the frame hands them over, at one
// level; the shorter input decides the length, as in the program.
std::string compare_at(isa_level level, const bytes& original, const bytes& patched,
                       std::uint32_t block_address, std::size_t chunk) {
    const padded_pair pair = pad(original, patched);
    memory_listing listing;
    byte_comparison comparison = start_byte_comparison(block_address, line_style::vkp6, level);
    for (std::size_t at = 0; at < pair.length; at += chunk)
        compare_bytes(comparison, pair.original.data() + at, pair.patched.data() + at,
                      std::min(chunk, pair.length - at), listing.lines());
    end_byte_comparison(comparison, listing.lines());
    return listing.text();
}

// The listing that every level gives, or a note of the first that differs.
std::string compare(const bytes& original, const bytes& patched, std::uint32_t block_address,
                    std::size_t chunk = 1 << 20) {
    return agreed_by_every_level(
        [&](isa_level level) { return compare_at(level, original, patched, block_address, chunk); });
}

bytes counting(std::size_t length, unsigned char from) {
    bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(from + i);
    return out;
}

struct byte_case {
    const char* name;
    bytes original;
    bytes patched;
    std::uint32_t block_address;
    const char* expected;
};

class ByteComparer : public testing::TestWithParam<byte_case> {};

TEST_P(ByteComparer, ListsTheRuns) {
    const byte_case& c = GetParam();
    EXPECT_EQ(compare(c.original, c.patched, c.block_address), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteComparer,
    testing::Values(
        byte_case{"EqualFiles", hex("00 01 02 03"), hex("00 01 02 03"), 0, ""},
        byte_case{"EmptyFiles", {}, {}, 0, ""},
        byte_case{"EmptyPatchedFile", hex("00 01"), {}, 0, ""},
        byte_case{"OneByte", hex("00 01 02 03"), hex("00 11 02 03"), 0, "000001: 01 11\n"},
        // A single equal pair stays inside the run; the two equal pairs that close
        // it are trimmed.
        byte_case{"SingleEqualPairKept", hex("10 20 30 40 50"), hex("11 20 31 40 50"), 0,
                  "000000: 102030 112031\n"},
        // Two equal pairs resynchronise; scanning goes on after them.
        byte_case{"ResynchronisesAfterTwoEqualPairs", hex("aa bb cc dd ee"), hex("00 bb cc 00 ee"),
                  0x10, "000010: AA 00\n000013: DD 00\n"},
        byte_case{"CutsAfterEveryAddressEndingIn7", counting(32, 0), counting(32, 0x80), 0,
                  "000000: 0001020304050607 8081828384858687\n"
                  "000008: 08090A0B0C0D0E0F 88898A8B8C8D8E8F\n"
                  "000010: 1011121314151617 9091929394959697\n"
                  "000018: 18191A1B1C1D1E1F 98999A9B9C9D9E9F\n"},
        // A run that opens at an address ending in 7 reaches the next one: 9 bytes.
        byte_case{"NineByteRunFromBlockAddress7", counting(32, 0), counting(32, 0x80), 7,
                  "000007: 000102030405060708 808182838485868788\n"
                  "000010: 090A0B0C0D0E0F10 898A8B8C8D8E8F90\n"
                  "000018: 1112131415161718 9192939495969798\n"
                  "000020: 191A1B1C1D1E1F 999A9B9C9D9E9F\n"},
        byte_case{"BoundaryFollowsBlockAddress4", counting(8, 0), counting(8, 0x80), 4,
                  "000004: 00010203 80818283\n000008: 04050607 84858687\n"},
        byte_case{"RunOpeningAt6HoldsTwo", counting(4, 0), counting(4, 0x80), 6,
                  "000006: 0001 8081\n000008: 0203 8283\n"},
        byte_case{"BoundaryCutLeavesEqualPairTrimmed", hex("00 01 02 03 04 05 06 07 08"),
                  hex("00 01 02 03 04 05 ff 07 ff"), 0, "000006: 06 FF\n000008: 08 FF\n"},
        byte_case{"LastPairDiffers", hex("00 00 01"), hex("00 00 02"), 0, "000002: 01 02\n"},
        byte_case{"RunCutByEndIsTrimmed", hex("00 11 22"), hex("00 12 22"), 0, "000001: 11 12\n"},
        byte_case{"LongerOriginalIgnoredPastShorter", hex("01 02 03 04 05"), hex("01 02 13"), 0,
                  "000002: 03 13\n"},
        byte_case{"LongerPatchedIgnoredPastShorter", hex("01 02"), hex("01 12 13 14"), 0,
                  "000001: 02 12\n"},
        // Addresses wrap in 32 bits and print with as many digits as they need.
        byte_case{"AddressWrapsPastFFFFFFFF", counting(24, 0), counting(24, 0x80), 0xFFFFFFF8,
                  "FFFFFFF8: 0001020304050607 8081828384858687\n"
                  "000000: 08090A0B0C0D0E0F 88898A8B8C8D8E8F\n"
                  "000008: 1011121314151617 9091929394959697\n"}),
    case_name());

// A run may be open when one read ends and the next begins: every split of the
// inputs gives the listing of the whole.
TEST(ByteComparer, RunsCrossTheEdgeOfARead) {
    bytes original = counting(40, 0);
    bytes patched = original;
    for (std::size_t at : {3u, 5u, 6u, 9u, 14u, 15u, 16u, 23u, 24u, 30u, 33u, 39u}) patched[at] ^= 0x55;
    for (std::uint32_t block_address : {0u, 5u, 7u}) {
        std::string whole = compare(original, patched, block_address);
        ASSERT_FALSE(whole.empty());
        for (std::size_t chunk = 1; chunk < original.size(); ++chunk)
            EXPECT_EQ(compare(original, patched, block_address, chunk), whole)
                << "chunk " << chunk << ", block address " << block_address;
    }
}

}  // namespace

namespace {

// To a console the lines are handed on as soon as the engine has built them:
// a stretch's windows together, each line after them on its own, every piece
// ending at a line end; the pieces make the whole listing.
TEST(ByteComparer, ImmediateListingHandsOnWholeLinesAtOnce) {
    bytes original = counting(4000, 0);
    bytes patched = original;
    for (std::size_t at = 0; at < patched.size(); at += 7) patched[at] ^= 0x21;
    const std::string whole = compare(original, patched, 0);
    const padded_pair pair = pad(original, patched);
    std::vector<std::string> pieces;
    auto keep = [](void* destination, const char* text, std::size_t length) {
        static_cast<std::vector<std::string>*>(destination)->emplace_back(text, length);
        return true;
    };
    std::vector<char> buffer(window_room + 100000);
    listing lines = make_listing(buffer.data(), buffer.size(), true, keep, &pieces);
    byte_comparison comparison = start_byte_comparison(0, line_style::vkp6, levels_here().back());
    compare_bytes(comparison, pair.original.data(), pair.patched.data(), pair.length, lines);
    end_byte_comparison(comparison, lines);
    EXPECT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& piece : pieces) {
        ASSERT_EQ(piece.back(), '\n');
        joined += piece;
    }
    EXPECT_EQ(joined, whole);
}

}  // namespace
