// How a name shows in vkptool's messages: every character that could drive or
// fool a terminal escaped (escape_character), in quotes and cut between whole
// characters where a message quotes it (quote).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "case_name.h"
#include "failure.h"
#include "messages.h"
#include "text.h"

namespace {

// Checks how names are shown, through two tables of inputs and expected texts, and the
// single-character step on its own. Table rows feed parameterized tests: one compares the full
// escaped text, the other the quoted and shortened one. In the literals a doubled backslash stands
// for an escape visible in the output, while a single one puts the raw byte into the string. The
// small helpers build long inputs whose last character ends on the cut or lies across it.
struct shown_case {
    const char* name;
    std::string text;
    std::string shown;
};

class ShownName : public testing::TestWithParam<shown_case> {};

TEST_P(ShownName, EscapesWhatCouldDriveTheTerminal) {
    EXPECT_EQ(shown_name(GetParam().text.c_str()), GetParam().shown);
}

// The shown name with its escapes undone, as a reader of the message would:
// "\\", "\n", "\t", "\r" and "\xHH"; "?" in place of any other escape.
std::string read_back(const std::string& shown) {
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            text += shown[i];
            continue;
        }
        const char e = i + 1 < shown.size() ? shown[++i] : '?';
        if (e == '\\' || e == 'n' || e == 't' || e == 'r') {
            text += e == '\\' ? '\\' : e == 'n' ? '\n' : e == 't' ? '\t' : '\r';
        } else if (e == 'x' && i + 2 < shown.size() && hex_digit_value(shown[i + 1]) >= 0 &&
                   hex_digit_value(shown[i + 2]) >= 0) {
            text += static_cast<char>(hex_digit_value(shown[i + 1]) * 16 + hex_digit_value(shown[i + 2]));
            i += 2;
        } else {
            text += '?';
        }
    }
    return text;
}

TEST_P(ShownName, ReadsBackToTheName) {
    EXPECT_EQ(read_back(shown_name(GetParam().text.c_str())), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownName,
    testing::Values(
        shown_case{"Plain", "patches/boot.vkp", "patches/boot.vkp"},
        shown_case{"Empty", "", ""},
        shown_case{"Escape", "evil\x1B[31mRED\x1B[0m", "evil\\x1B[31mRED\\x1B[0m"},
        shown_case{"ForgedLine", "a.vkp\nfake.vkp: applied", "a.vkp\\nfake.vkp: applied"},
        shown_case{"TabAndReturn", "a\tb\rc", "a\\tb\\rc"},
        shown_case{"OtherControls", "\x01\x1F", "\\x01\\x1F"},
        shown_case{"Delete", "a\x7F", "a\\x7F"},
        shown_case{"FirstC1", "\xC2\x80", "\\xC2\\x80"},
        shown_case{"ControlSequenceIntroducer", "\xC2\x9B" "31m", "\\xC2\\x9B" "31m"},
        shown_case{"LastC1", "\xC2\x9F", "\\xC2\\x9F"},
        shown_case{"NoBreakSpaceStays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        shown_case{"FirstEmbedding", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        shown_case{"RightToLeftOverride", "\xE2\x80\xAEgpj.vkp", "\\xE2\\x80\\xAEgpj.vkp"},
        shown_case{"LineSeparator", "a\xE2\x80\xA8" "fake.vkp", "a\\xE2\\x80\\xA8" "fake.vkp"},
        shown_case{"ParagraphSeparator", "\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
        shown_case{"BeforeTheSeparatorsStays", "\xE2\x80\xA7", "\xE2\x80\xA7"},
        shown_case{"LeftToRightMark", "\xE2\x80\x8E", "\\xE2\\x80\\x8E"},
        shown_case{"RightToLeftMark", "\xE2\x80\x8F", "\\xE2\\x80\\x8F"},
        shown_case{"JoinerBeforeTheMarksStays", "\xE2\x80\x8D", "\xE2\x80\x8D"},
        shown_case{"HyphenAfterTheMarksStays", "\xE2\x80\x90", "\xE2\x80\x90"},
        shown_case{"ArabicLetterMark", "\xD8\x9C", "\\xD8\\x9C"},
        shown_case{"ArabicSemicolonBeforeTheMarkStays", "\xD8\x9B", "\xD8\x9B"},
        shown_case{"NarrowSpaceAfterThemStays", "\xE2\x80\xAF", "\xE2\x80\xAF"},
        shown_case{"FirstIsolate", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        shown_case{"PopIsolate", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        shown_case{"BeforeTheIsolatesStays", "\xE2\x81\xA5", "\xE2\x81\xA5"},
        shown_case{"AfterTheIsolatesStays", "\xE2\x81\xAA", "\xE2\x81\xAA"},
        shown_case{"LoneContinuationByte", "a\x80" "b", "a\\x80b"},
        shown_case{"ByteFF", "\xFF.vkp", "\\xFF.vkp"},
        shown_case{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
        shown_case{"OverlongOfThreeBytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        shown_case{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        shown_case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        shown_case{"NoLeadByteOfFiveBytes", "\xF8\x88\x80\x80\x80", "\\xF8\\x88\\x80\\x80\\x80"},
        shown_case{"CutShortAtTheEnd", "a\xE2\x80", "a\\xE2\\x80"},
        shown_case{"CutShortBeforeALetter", "\xE2\x80z", "\\xE2\\x80z"},
        shown_case{"CyrillicStays", "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.vkp",
                   "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.vkp"},
        shown_case{"EmojiStays", "\xF0\x9F\x98\x80.vkp", "\xF0\x9F\x98\x80.vkp"},
        shown_case{"LastCodePointStays", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        shown_case{"BackslashIsDoubled", "C:\\firmware\\boot.vkp", "C:\\\\firmware\\\\boot.vkp"},
        shown_case{"BackslashAndNIsNoLineEnd", "bs\\nfake.vkp", "bs\\\\nfake.vkp"},
        shown_case{"BackslashAndAByteIsNoByte", "bs\\xFF.vkp", "bs\\\\xFF.vkp"}),
    case_name());

// The escape of the longest kind fills the room that escape_character has.
TEST(EscapeCharacter, TakesAndWritesWholeCharacters) {
    char out[escaped_character_room];
    std::size_t written = 0;
    // The result counts input bytes taken and written counts output characters: three bytes go in,
    // 3 * 4 = 12 characters come out, and the exclamation mark is left for another call.
    EXPECT_EQ(escape_character("\xE2\x80\xAE!", 4, out, written), 3u);
    EXPECT_EQ(std::string(out, written), "\\xE2\\x80\\xAE");
    EXPECT_EQ(written, static_cast<std::size_t>(escaped_character_room));
    EXPECT_EQ(escape_character("\xF0\x9F\x98\x80", 4, out, written), 4u);
    // The text is built from out with written as its length, so the check relies on no ending
    // zero.
    EXPECT_EQ(std::string(out, written), "\xF0\x9F\x98\x80");
    // A character that the available bytes cut short is no character.
    EXPECT_EQ(escape_character("\xF0\x9F\x98\x80", 3, out, written), 1u);
    // Just the lead byte is taken and escaped; the two bytes after it are left, so a broken
    // character is shown one byte at a time.
    EXPECT_EQ(std::string(out, written), "\\xF0");
}

struct quoted_case {
    const char* name;
    std::string text;
    std::string quoted;
};

class QuotedName : public testing::TestWithParam<quoted_case> {};

TEST_P(QuotedName, QuotesEscapesAndCutsBetweenCharacters) {
    EXPECT_EQ(quoted_name(GetParam().text.c_str()), GetParam().quoted);
}

// Two bytes and four bytes long, so that a run of letters before them decides whether their last
// byte is the sixtieth or lies past it.
const std::string e_acute = "\xC3\xA9";
const std::string emoji = "\xF0\x9F\x98\x80";

std::string a_times(std::size_t count) { return std::string(count, 'a'); }

// Built by appending: GCC 12 warns wrongly of overlapping copies in "'" + text.
std::string in_quotes(const std::string& text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedName,
    testing::Values(
        quoted_case{"Plain", "missing.vkp", "'missing.vkp'"},
        quoted_case{"Empty", "", "''"},
        quoted_case{"Evil", "evil\x1B[31mRED\x1B[0m\nfake.vkp: applied",
                    "'evil\\x1B[31mRED\\x1B[0m\\nfake.vkp: applied'"},
        quoted_case{"BackslashesAreDoubled", "a\\b\\", "'a\\\\b\\\\'"},
        quoted_case{"SixtyBytes", a_times(60), in_quotes(a_times(60))},
        quoted_case{"SixtyOneBytes", a_times(61), in_quotes(a_times(60))},
        quoted_case{"TwoByteCharacterEndsAtSixty", a_times(58) + e_acute + "b", in_quotes(a_times(58) + e_acute)},
        quoted_case{"TwoByteCharacterAcrossTheCut", a_times(59) + e_acute, in_quotes(a_times(59))},
        quoted_case{"FourByteCharacterEndsAtSixty", a_times(56) + emoji, in_quotes(a_times(56) + emoji)},
        quoted_case{"FourByteCharacterAcrossTheCut", a_times(57) + emoji, in_quotes(a_times(57))},
        quoted_case{"ControlAtTheCut", a_times(59) + "\x1B" + "z", in_quotes(a_times(59) + "\\x1B")},
        quoted_case{"OverrideAcrossTheCut", a_times(58) + "\xE2\x80\xAE", in_quotes(a_times(58))},
        quoted_case{"SixtyBytesOfNoCharacterFillTheRoom", std::string(61, '\xFF'), in_quotes(repeated("\\xFF", 60))},
        quoted_case{"CyrillicCutBetweenLetters", repeated("\xD0\xB6", 31), in_quotes(repeated("\xD0\xB6", 30))}),
    case_name());

// Counts in the closing line of apply and undo: a comma between each group of
// three digits, from the right, and none in a count of three digits or fewer.
TEST(GroupedCount, CommaEveryThreeDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},           {1, "1"},           {999, "999"},
        {1000, "1,000"},    {1234, "1,234"},    {100000, "100,000"},
        {1000001, "1,000,001"}, {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(grouped_count(count), text) << count;
}

}  // namespace
