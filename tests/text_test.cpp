// The text module: UTF-8 sequences at their edges, Windows-1251 both ways and
// hex digits read and written. The escapes that messages make of the same
// sequences are held in messages_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "case_name.h"
#include "text.h"

namespace {

struct sequence_case {
    const char* name;
    std::string bytes;
    int length;               // what utf8_sequence gives
    std::uint32_t character;  // where the length is positive
};

class Utf8Sequence : public testing::TestWithParam<sequence_case> {};

TEST_P(Utf8Sequence, TellsValidInvalidAndCut) {
    const sequence_case& c = GetParam();
    std::uint32_t character = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(utf8_sequence(bytes, c.bytes.size(), character), c.length);
    if (c.length > 0) {
        EXPECT_EQ(character, c.character);
    }
}

const sequence_case sequences[] = {
    sequence_case{"Ascii", "A", 1, 0x41},
    sequence_case{"Nul", std::string(1, '\0'), 1, 0},
    sequence_case{"LowestOfTwo", "\xC2\x80", 2, 0x80},
    sequence_case{"Cyrillic", "\xD0\x90", 2, 0x410},
    sequence_case{"HighestOfTwo", "\xDF\xBF", 2, 0x7FF},
    sequence_case{"LowestOfThree", "\xE0\xA0\x80", 3, 0x800},
    sequence_case{"Euro", "\xE2\x82\xAC", 3, 0x20AC},
    sequence_case{"BeforeTheSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    sequence_case{"AfterTheSurrogates", "\xEE\x80\x80", 3, 0xE000},
    sequence_case{"HighestOfThree", "\xEF\xBF\xBF", 3, 0xFFFF},
    sequence_case{"LowestOfFour", "\xF0\x90\x80\x80", 4, 0x10000},
    sequence_case{"Emoji", "\xF0\x9F\x98\x80", 4, 0x1F600},
    sequence_case{"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    sequence_case{"LoneContinuation", "\x80", 0, 0},
    sequence_case{"LastContinuation", "\xBF", 0, 0},
    sequence_case{"OverlongOfTwo", "\xC0\x80", 0, 0},
    sequence_case{"OverlongDelete", "\xC1\xBF", 0, 0},
    sequence_case{"OverlongOfThree", "\xE0\x9F\xBF", 0, 0},
    sequence_case{"OverlongOfFour", "\xF0\x8F\xBF\xBF", 0, 0},
    sequence_case{"FirstSurrogate", "\xED\xA0\x80", 0, 0},
    sequence_case{"LastSurrogate", "\xED\xBF\xBF", 0, 0},
    sequence_case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", 0, 0},
    sequence_case{"LeadOfNothingValid", "\xF5\x80\x80\x80", 0, 0},
    sequence_case{"LeadOfFive", "\xF8\x88\x80\x80\x80", 0, 0},
    sequence_case{"ByteFF", "\xFF", 0, 0},
    sequence_case{"LetterForContinuation", "\xD0" "A", 0, 0},
    sequence_case{"LetterThirdOfThree", "\xE2\x82" "A", 0, 0},
    sequence_case{"LetterFourthOfFour", "\xF0\x9F\x98" "A", 0, 0},
    sequence_case{"OverlongCutShort", "\xE0\x80", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf8Sequence, testing::ValuesIn(sequences), case_name());

// Each valid sequence of the table that its bytes' end cuts, at every length
// short of it, is one that may still go on; the valid text before it ends
// there.
TEST(Utf8SequenceCut, AtEveryLengthMayGoOn) {
    for (const sequence_case& c : sequences) {
        if (c.length <= 1) continue;
        const std::string text = "ab" + c.bytes;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t kept = 1; kept < c.bytes.size(); ++kept) {
            std::uint32_t character = 0;
            EXPECT_EQ(utf8_sequence(bytes + 2, kept, character), -1) << c.name << " " << kept;
            EXPECT_EQ(utf8_valid_length(bytes, 2 + kept), 2u) << c.name << " " << kept;
        }
        EXPECT_EQ(utf8_valid_length(bytes, text.size()), text.size()) << c.name;
    }
}


struct valid_length_case {
    const char* name;
    std::string bytes;
    std::size_t valid;
};

class Utf8ValidLength : public testing::TestWithParam<valid_length_case> {};

TEST_P(Utf8ValidLength, EndsAtTheFirstByteOfNoCharacter) {
    const valid_length_case& c = GetParam();
    EXPECT_EQ(utf8_valid_length(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ValidLength,
    testing::Values(valid_length_case{"Empty", "", 0},
                    valid_length_case{"AllValid", "ab\xD0\x90\xE2\x82\xAC" "c", 8},
                    valid_length_case{"StrayContinuationFirst", "\x80" "abc", 0},
                    valid_length_case{"OverlongAfterText", "ab\xC0\x80", 2},
                    // Past the words of ASCII that are taken eight at a time.
                    valid_length_case{"AfterLongAscii", std::string(19, 'a') + "\xFF" + std::string(9, 'a'), 19},
                    valid_length_case{"BetweenCharacters", "\xD0\x90\xD0\x90\xED\xA0\x80", 4}),
    case_name());

TEST(Utf8, PutGivesBackWhatTheSequenceReads) {
    for (const std::uint32_t character : {0x00u, 0x7Fu, 0x80u, 0x410u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu,
                                          0x10000u, 0x1F600u, 0x10FFFFu}) {
        char out[utf8_room];
        const std::size_t length = put_utf8(character, out);
        std::uint32_t read = 0;
        EXPECT_EQ(utf8_sequence(reinterpret_cast<const unsigned char*>(out), length, read),
                  static_cast<int>(length)) << character;
        EXPECT_EQ(read, character);
    }
}

TEST(Utf8, CharactersCountLeadBytes) {
    const std::string text = "a\xD0\x90\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8_characters(text.data(), text.size()), 4u);
    EXPECT_EQ(utf8_characters(text.data(), 0), 0u);
}

struct windows_1251_case {
    const char* name;
    unsigned char byte;
    std::uint16_t character;
};

class Windows1251 : public testing::TestWithParam<windows_1251_case> {};

TEST_P(Windows1251, ByteAndCharacterBothWays) {
    EXPECT_EQ(windows_1251_character(GetParam().byte), GetParam().character);
    EXPECT_EQ(windows_1251_byte(GetParam().character), GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Table, Windows1251,
                         testing::Values(windows_1251_case{"Ascii", 0x41, 0x41},
                                         windows_1251_case{"Delete", 0x7F, 0x7F},
                                         windows_1251_case{"FirstUpper", 0x80, 0x0402},
                                         windows_1251_case{"Euro", 0x88, 0x20AC},
                                         windows_1251_case{"NoCharacter", 0x98, 0x0098},
                                         windows_1251_case{"NoBreakSpace", 0xA0, 0x00A0},
                                         windows_1251_case{"CapitalYo", 0xA8, 0x0401},
                                         windows_1251_case{"Numero", 0xB9, 0x2116},
                                         windows_1251_case{"CapitalA", 0xC0, 0x0410},
                                         windows_1251_case{"SmallYa", 0xFF, 0x044F}),
                         case_name());

TEST(Windows1251, EveryByteComesBack) {
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(windows_1251_byte(windows_1251_character(static_cast<unsigned char>(byte))), byte);
}

TEST(Windows1251, CharactersItLacksHaveNoByte) {
    for (const std::uint32_t character : {0x00E9u, 0x0080u, 0x20ADu, 0xFFFFu, 0x1F600u})
        EXPECT_EQ(windows_1251_byte(character), -1) << character;
}

struct digit_case {
    const char* name;
    char character;
    int value;
};

class HexDigit : public testing::TestWithParam<digit_case> {};

TEST_P(HexDigit, ValueOrMinusOne) {
    EXPECT_EQ(hex_digit_value(GetParam().character), GetParam().value);
    EXPECT_EQ(is_hex_digit(GetParam().character), GetParam().value >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexDigit,
    testing::Values(digit_case{"Zero", '0', 0}, digit_case{"Nine", '9', 9}, digit_case{"SmallA", 'a', 10},
                    digit_case{"SmallF", 'f', 15}, digit_case{"CapitalA", 'A', 10}, digit_case{"CapitalF", 'F', 15},
                    digit_case{"BeforeZero", '/', -1}, digit_case{"AfterNine", ':', -1},
                    digit_case{"BeforeCapitalA", '@', -1}, digit_case{"CapitalG", 'G', -1},
                    digit_case{"BeforeSmallA", '`', -1}, digit_case{"SmallG", 'g', -1}, digit_case{"SmallX", 'x', -1},
                    digit_case{"Blank", ' ', -1}, digit_case{"Nul", '\0', -1},
                    digit_case{"HighByte", '\xC1', -1}),
    case_name());

// Of the 256 byte values, the ten digits and the six letters in both cases.
TEST(HexDigit, TwentyTwoInAll) {
    int digits = 0;
    for (int c = 0; c < 256; ++c) digits += is_hex_digit(static_cast<char>(c));
    EXPECT_EQ(digits, 22);
}

struct address_case {
    const char* name;
    std::uint32_t address;
    const char* digits;
};

class HexAddress : public testing::TestWithParam<address_case> {};

TEST_P(HexAddress, EightUpperCaseDigits) {
    char out[8];
    put_hex_address(GetParam().address, out);
    EXPECT_EQ(std::string(out, sizeof out), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(Table, HexAddress,
                         testing::Values(address_case{"Zero", 0, "00000000"},
                                         address_case{"Mixed", 0x0123ABCD, "0123ABCD"},
                                         address_case{"FlashBase", 0xA0000000, "A0000000"},
                                         address_case{"Last", 0xFFFFFFFF, "FFFFFFFF"}),
                         case_name());

struct number_case {
    const char* name;
    std::uint64_t value;
    std::size_t least_digits;
    const char* digits;
};

class HexNumber : public testing::TestWithParam<number_case> {};

TEST_P(HexNumber, AsManyDigitsAsItNeedsAndAtLeastTheWidth) {
    char out[hex_number_room];
    const std::size_t count = put_hex_number(GetParam().value, GetParam().least_digits, out);
    EXPECT_EQ(std::string(out), GetParam().digits);
    EXPECT_EQ(count, std::string(GetParam().digits).size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexNumber,
    testing::Values(number_case{"Zero", 0, 1, "0"}, number_case{"ZeroAsAnAddress", 0, 8, "00000000"},
                    number_case{"Control", 0x1F, 4, "001F"}, number_case{"NoZerosBefore", 0xA0000000, 1, "A0000000"},
                    number_case{"PastAnAddress", 0x100000000, 8, "100000000"},
                    number_case{"Widest", 0xFFFFFFFFFFFFFFFF, 1, "FFFFFFFFFFFFFFFF"}),
    case_name());

TEST(HexBytes, TwoDigitsEachWithoutBlanks) {
    const unsigned char bytes[] = {0x00, 0x09, 0x7F, 0xA0, 0xFF};
    char out[2 * sizeof bytes];
    put_hex_bytes(bytes, sizeof bytes, out);
    EXPECT_EQ(std::string(out, sizeof out), "00097FA0FF");
    char escape[4];
    put_byte_escape(0x9B, escape);
    EXPECT_EQ(std::string(escape, sizeof escape), "\\x9B");
}

}  // namespace
