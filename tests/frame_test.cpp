// The shared front end: block addresses, the three line styles and the search for
// the next difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "command_line.h"
#include "frame.h"
#include "line_writers.h"
#include "memory_listing.h"
#include "models.h"
#include "progress.h"
#include "scan.h"

namespace {

struct address_case {
    const char* text;
    std::uint32_t expected;
};

class BlockAddress : public testing::TestWithParam<address_case> {};

TEST_P(BlockAddress, ReadsLikeUnsignedStrtoulIn32Bits) {
    EXPECT_EQ(parse_block_address(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockAddress,
    testing::Values(
        address_case{"10", 0x10}, address_case{"0x10", 0x10}, address_case{"0X10", 0x10},
        address_case{"  10", 0x10}, address_case{"\t\n\v\f\r 10", 0x10},
        address_case{"+0x1f", 0x1F}, address_case{"000000000010", 0x10},
        address_case{"1G", 1}, address_case{"G1", 0}, address_case{"-", 0},
        address_case{"", 0}, address_case{"0x", 0}, address_case{"0xG", 0},
        address_case{"-v", 0}, address_case{"\x85" "10", 0},
        // Images commonly sit above 80000000: those addresses stay as written.
        address_case{"80000000", 0x80000000}, address_case{"A0000000", 0xA0000000},
        address_case{"FFFFFFF0", 0xFFFFFFF0}, address_case{"ffffffff", 0xFFFFFFFF},
        // A minus sign gives the two's complement of a value that fits.
        address_case{"-10", 0xFFFFFFF0}, address_case{"-1", 0xFFFFFFFF},
        address_case{"-80000001", 0x7FFFFFFF}, address_case{"-0x80000000", 0x80000000},
        // Digits that do not fit in 32 bits, with or without a sign.
        address_case{"100000000", 0xFFFFFFFF}, address_case{"-100000000", 0xFFFFFFFF},
        address_case{"123456789ABCDEF0123", 0xFFFFFFFF}));

// One line from exactly the run's bytes, followed by the step the writer may
// read, at one level.
std::string line_at(isa_level level, line_style style, std::uint32_t address, const unsigned char* original,
                    const unsigned char* patched, std::size_t count) {
    const padded_pair run = pad(bytes(original, original + count), bytes(patched, patched + count));
    char line[max_patch_line + line_overshoot];
    return {line, put_line_at(level, style, line, address, run.original.data(), run.patched.data(), count)};
}

// The line that every level writes, or a note of the first that differs.
std::string collected_line(line_style style, std::uint32_t address, const unsigned char* original,
                           const unsigned char* patched, std::size_t count) {
    return agreed_by_every_level(
        [&](isa_level level) { return line_at(level, style, address, original, patched, count); });
}

struct line_case {
    line_style style;
    std::uint32_t address;
    const char* original;
    const char* patched;
    const char* expected;
};

class PatchLine : public testing::TestWithParam<line_case> {};

TEST_P(PatchLine, HasTheStylesPieces) {
    const line_case& c = GetParam();
    bytes original = hex(c.original);
    bytes patched = hex(c.patched);
    ASSERT_EQ(original.size(), patched.size());
    EXPECT_EQ(collected_line(c.style, c.address, original.data(), patched.data(), original.size()),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatchLine,
    testing::Values(
        line_case{line_style::arrow, 0x10, "41", "42", "000010: 41  -> 42 \n"},
        line_case{line_style::vkp6, 0x10, "41", "42", "000010: 41 42\n"},
        line_case{line_style::vkp8, 0x10, "41", "42", "00000010: 41 42\n"},
        line_case{line_style::arrow, 0, "00ff", "ab0c", "000000: 00 FF  -> AB 0C \n"},
        line_case{line_style::vkp6, 0, "00ff", "ab0c", "000000: 00FF AB0C\n"},
        line_case{line_style::vkp8, 0, "00ff", "ab0c", "00000000: 00FF AB0C\n"},
        // Six-digit styles widen for larger addresses instead of cutting them.
        line_case{line_style::vkp6, 0x1234567, "01", "02", "1234567: 01 02\n"},
        line_case{line_style::arrow, 0xFFFFFFF0, "01", "02", "FFFFFFF0: 01  -> 02 \n"},
        line_case{line_style::vkp8, 0xFFFFFFFF, "01", "02", "FFFFFFFF: 01 02\n"},
        line_case{line_style::arrow, 0xABCDEF, "010203040506070809", "a1a2a3a4a5a6a7a8a9",
                  "ABCDEF: 01 02 03 04 05 06 07 08 09  -> A1 A2 A3 A4 A5 A6 A7 A8 A9 \n"}));

TEST(PatchLine, LongestLineFitsItsBound) {
    bytes original(max_run_length, 0x00);
    bytes patched(max_run_length, 0xFF);
    EXPECT_EQ(collected_line(line_style::arrow, 0xFFFFFFFF, original.data(), patched.data(),
                             max_run_length).size(),
              max_patch_line);
}

// Every byte value, in runs long enough for the writer's wide paths and their
// remainders, against digits made by printf.
TEST(PatchLine, EveryByteValueInEveryStyle) {
    bytes original(256);
    bytes patched(256);
    for (int value = 0; value < 256; ++value) {
        original[static_cast<std::size_t>(value)] = static_cast<unsigned char>(value);
        patched[static_cast<std::size_t>(value)] = static_cast<unsigned char>(255 - value);
    }
    for (std::size_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 256u}) {
        for (line_style style : {line_style::arrow, line_style::vkp6, line_style::vkp8}) {
            EXPECT_EQ(collected_line(style, 0xABCD, original.data(), patched.data(), count),
                      model_patch_line(style, 0xABCD, original.data(), patched.data(), count))
                << count << " bytes";
        }
    }
}

// The program's writer at every level against lines made of printf pieces:
// every style, every run length, and addresses of six, seven and eight digits.
TEST(PatchLine, AgreesWithPrintfForEveryLengthAndAddressWidth) {
    bytes original(max_run_length);
    bytes patched(max_run_length);
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<unsigned char>(i * 7 + 3);
        patched[i] = static_cast<unsigned char>(255 - i * 13);
    }
    for (isa_level level : levels_here()) {
        for (line_style style : {line_style::arrow, line_style::vkp6, line_style::vkp8}) {
            for (std::uint32_t address : {0x00ABCDEFu, 0x0ABCDEF1u, 0xFEDCBA98u}) {
                for (std::size_t count = 1; count <= max_run_length; ++count) {
                    ASSERT_EQ(line_at(level, style, address, original.data(), patched.data(), count),
                              model_patch_line(style, address, original.data(), patched.data(), count))
                        << count << " bytes at " << address << ", " << isa_level_name(level);
                }
            }
        }
    }
}

// The searches pass over equal stretches in strides and words: a difference at
// any position, near any stride edge, must still be found exactly there.
TEST(Scan, FindsEveryPositionAcrossStrides) {
    const std::size_t length = 1100;
    bytes a(length);
    for (std::size_t i = 0; i < length; ++i) a[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t start : {0u, 1u, 5u, 13u}) {
        EXPECT_EQ(first_difference(a.data() + start, a.data() + start, length - start), length - start);
        EXPECT_EQ(last_difference_end(a.data() + start, a.data() + start, length - start), 0u);
        for (std::size_t at = start; at < length; ++at) {
            bytes b = a;
            b[at] ^= 0x80;
            ASSERT_EQ(first_difference(a.data() + start, b.data() + start, length - start), at - start)
                << "start " << start << ", difference at " << at;
            ASSERT_EQ(last_difference_end(a.data() + start, b.data() + start, length - start),
                      at - start + 1)
                << "start " << start << ", difference at " << at;
        }
    }
    EXPECT_EQ(first_difference(a.data(), a.data(), 0), 0u);
}

}  // namespace

// The progress line: what was compared, of what, at what rate, and the time
// left at that rate, rounded up (none before any byte); without a total, only
// what and how fast.
TEST(Progress, LineSaysHowFarAndHowFast) {
    struct progress_case {
        std::uint64_t compared;
        bool total_known;
        std::uint64_t total;
        std::uint64_t elapsed_ms;
        const char* line;
    };
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    const progress_case cases[] = {
        {3 * gib / 2, true, 4 * gib, 3000, "patchcmp1: compared 1.5 GiB of 4.0 GiB (37%) at 512.0 MiB/s, 0:00:05 left"},
        {900, false, 0, 2000, "patchcmp1: compared 900 B at 450 B/s"},
        {10 * 1024 * gib, true, 20 * 1024 * gib, 10240 * 1000,
         "patchcmp1: compared 10.0 TiB of 20.0 TiB (50%) at 1.0 GiB/s, 2:50:40 left"},
        {1536, true, 1537, 1000, "patchcmp1: compared 1.5 KiB of 1.5 KiB (99%) at 1.5 KiB/s, 0:00:01 left"},
        {0, true, 4 * gib, 1500, "patchcmp1: compared 0 B of 4.0 GiB (0%) at 0 B/s"}};
    for (const progress_case& c : cases) {
        char line[100];
        const std::size_t length =
            format_progress(line, sizeof line, "patchcmp1", "compared", c.compared, c.total_known, c.total, c.elapsed_ms);
        EXPECT_EQ(std::string(line, length), c.line);
    }
    // vkptool's line, for the image that apply and undo write, says so.
    char line[100];
    const std::size_t length =
        format_progress(line, sizeof line, "vkptool", "written", 3 * gib / 2, true, 4 * gib, 3000);
    EXPECT_EQ(std::string(line, length), "vkptool: written 1.5 GiB of 4.0 GiB (37%) at 512.0 MiB/s, 0:00:05 left");
}
