// Byte patterns as porters write them: what each form reads as, and what
// each wrong one is told.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "case_name.h"

namespace {

struct pattern_case {
    const char* name;
    const char* text;
    std::vector<unsigned char> bytes;  // under the masks
    std::vector<unsigned char> masks;
    std::uint32_t shift;
    std::size_t fixed_nibbles;
};

class PatternTable : public testing::TestWithParam<pattern_case> {};

// Shows that each form reads as its bytes, masks and shift.
TEST_P(PatternTable, Reads) {
    const pattern_case& c = GetParam();
    byte_pattern pattern;
    EXPECT_EQ(read_byte_pattern(c.text, pattern), "");
    EXPECT_EQ(pattern.bytes, c.bytes);
    EXPECT_EQ(pattern.masks, c.masks);
    EXPECT_EQ(pattern.shift, c.shift);
    EXPECT_EQ(pattern.fixed_nibbles, c.fixed_nibbles);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PatternTable,
    testing::Values(
        pattern_case{"Joined", "0012A4F0", {0x00, 0x12, 0xA4, 0xF0}, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 8},
        pattern_case{"EitherCase", "aB cD", {0xAB, 0xCD}, {0xFF, 0xFF}, 0, 4},
        pattern_case{"BlanksBetweenAndAround", " \t01  02\t03 ", {0x01, 0x02, 0x03}, {0xFF, 0xFF, 0xFF}, 0, 6},
        pattern_case{"AnyByte", "01 ?? 03", {0x01, 0x00, 0x03}, {0xFF, 0x00, 0xFF}, 0, 4},
        pattern_case{"Nibbles", "A? ?F", {0xA0, 0x0F}, {0xF0, 0x0F}, 0, 2},
        pattern_case{"WildcardsAtBothEnds", "??0102??", {0x00, 0x01, 0x02, 0x00}, {0x00, 0xFF, 0xFF, 0x00}, 0, 4},
        pattern_case{"PlusShift", "01 02+1A", {0x01, 0x02}, {0xFF, 0xFF}, 0x1A, 4},
        pattern_case{"PlusShiftWith0x", "01 02+0x1a", {0x01, 0x02}, {0xFF, 0xFF}, 0x1A, 4},
        pattern_case{"MinusShift", "01 02-4", {0x01, 0x02}, {0xFF, 0xFF}, 0xFFFFFFFC, 4},
        pattern_case{"ShiftAfterBlanks", "01 02 +4 ", {0x01, 0x02}, {0xFF, 0xFF}, 4, 4},
        pattern_case{"WidestShift", "01-FFFFFFFF", {0x01}, {0xFF}, 1, 2},
        pattern_case{"ZeroShift", "01+0", {0x01}, {0xFF}, 0, 2}),
    case_name{});

struct wrong_case {
    const char* name;
    const char* text;
    std::string wrong;
};

class WrongPatternTable : public testing::TestWithParam<wrong_case> {};

// Shows that each wrong pattern is refused with what is wrong in it.
TEST_P(WrongPatternTable, IsTold) {
    const wrong_case& c = GetParam();
    byte_pattern pattern;
    EXPECT_EQ(read_byte_pattern(c.text, pattern), c.wrong);
}

const std::string two_digits = ": a byte is two hex digits, '?' for any nibble";

INSTANTIATE_TEST_SUITE_P(
    Wrong, WrongPatternTable,
    testing::Values(
        wrong_case{"OddDigits", "ABC", "has one digit in its byte 2" + two_digits},
        wrong_case{"BlankInsideAByte", "A BCD", "has one digit in its byte 1" + two_digits},
        wrong_case{"LoneNibbleWildcard", "01 ?", "has one digit in its byte 2" + two_digits},
        wrong_case{"OneDigitBeforeTheShift", "01 2+4",
                   "has one digit in its byte 2" + two_digits},
        wrong_case{"NoHexDigit", "01 G2", "holds 'G'" + two_digits},
        wrong_case{"NoHexSecondDigit", "01 2G", "holds 'G' in its byte 2" + two_digits},
        wrong_case{"AControl", "01\n02", "holds the byte 0A" + two_digits},
        wrong_case{"Empty", "", "has no byte"},
        wrong_case{"OnlyBlanks", "  ", "has no byte"},
        wrong_case{"OnlyWildcards", "?? ??", "has only wildcards: it would match everywhere"},
        wrong_case{"OnlyWildcardsShifted", "??+4", "has only wildcards: it would match everywhere"},
        wrong_case{"ShiftFirst", "+4 01", "has +N before any byte: it comes after the last"},
        wrong_case{"ShiftWithoutDigits", "01 02+",
                   "has +N that is no hexadecimal number of at most 32 bits (0x optional) at its end"},
        wrong_case{"ShiftOnly0x", "01 02-0x",
                   "has -N that is no hexadecimal number of at most 32 bits (0x optional) at its end"},
        wrong_case{"ShiftTooWide", "01+100000000",
                   "has +N that is no hexadecimal number of at most 32 bits (0x optional) at its end"},
        wrong_case{"BytesAfterTheShift", "01+4 02",
                   "has +N that is no hexadecimal number of at most 32 bits (0x optional) at its end"},
        wrong_case{"TwoShifts", "01+4-2",
                   "has +N that is no hexadecimal number of at most 32 bits (0x optional) at its end"}),
    case_name{});

}  // namespace
