// check --json's text: a patch's header, author and firmware from its first
// bytes in either encoding, names that are not UTF-8, and JSON strings.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "json_lines.h"
#include "patch_header.h"

namespace {

// Checks how the leading comments of a patch become its header text and author, and how names and
// strings are made fit for JSON. Each table row gives the first bytes of a patch, and its whole
// flag tells header_of whether they are the entire file, which decides the fate of a last line
// that has no line end.
struct header_case {
    const char* name;
    std::string bytes;
    bool whole;
    std::string text;
    std::string author;
};

class Header : public testing::TestWithParam<header_case> {};

TEST_P(Header, IsTheLeadingComments) {
    const header_case& c = GetParam();
    const patch_header h =
        header_of(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.whole);
    EXPECT_EQ(h.text, c.text);
    EXPECT_EQ(h.author, c.author);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Header,
    testing::Values(
        header_case{"None", "0100: FF 11\n", true, "", ""},
        header_case{"Empty", "", true, "", ""},
        header_case{"EveryKindOfComment", "; one\r\n// two\n# three\n\n;(c) Ivan \n0100: FF 11\n; after\n", true,
                    "; one\n// two\n# three\n\n;(c) Ivan ", "Ivan"},
        header_case{"PragmaEndsIt", "; one\n#pragma enable undo\n; two\n", true, "; one", ""},
        header_case{"BlankLinesAroundAreLeftOut", "\n\n; one\n\n\n0100: FF 11\n", true, "; one", ""},
        header_case{"AuthorWithSpaceAndCapital", "; (C)  Petr Petrov\n", true, "; (C)  Petr Petrov",
                    "Petr Petrov"},
        header_case{"LastLineOfAWholeFile", "; one", true, "; one", ""},
        header_case{"CutLineLeftOut", "; one\n; tw", false, "; one", ""},
        header_case{"Windows1251", "; \xCF\xE0\xF2\xF7 \x98\n", true,
                    "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87 \xEF\xBF\xBD", ""},
        header_case{"Windows1251BackslashStays", "; \\x98 \xCF\n", true, "; \\x98 \xD0\x9F", ""},
        header_case{"Utf8", "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87\n", true, "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87", ""},
        header_case{"Utf8AfterABom", "\xEF\xBB\xBF; \xC5\x81ukasz\n", true, "; \xC5\x81ukasz", ""},
        header_case{"Utf8AfterABomKeepsAByteOfNoCharacter", "\xEF\xBB\xBF; \xC5\x81 \xFF\n", true,
                    "; \xC5\x81 \xFF", ""},
        header_case{"Utf8CutAtTheEnd", "; \xC5\x81ukasz\n; \xD0", false, "; \xC5\x81ukasz", ""}),
    case_name{});

struct firmware_case {
    const char* name;
    std::string bytes;
    const char* firmware;
};

class Firmware : public testing::TestWithParam<firmware_case> {};

TEST_P(Firmware, IsTheFirstTheHeaderNames) {
    const firmware_case& c = GetParam();
    const patch_header h = header_of(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), true);
    EXPECT_STREQ(h.firmware.name, c.firmware);
    // The four bytes a run keeps of it give it back.
    EXPECT_STREQ(firmware_of(code_of(h.firmware)).name, c.firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Firmware,
    testing::Values(
        firmware_case{"Joined", ";S75v47\n", "S75v47"},
        firmware_case{"SwAfterABlank", "; C75 sw22\n", "C75sw22"},
        firmware_case{"VAfterABlank", ";CX75 v25\n", "CX75v25"},
        firmware_case{"Sw", ";SL65sw53\n", "SL65sw53"},
        firmware_case{"ThreeLetters", "; SXG75v21\n", "SXG75v21"},
        firmware_case{"CapitalSwInASentence", "; for SL65SW53, by Ivan\n", "SL65sw53"},
        firmware_case{"CapitalVAfterALabel", "; Firmware: S75 V47\n", "S75v47"},
        firmware_case{"BlanksOnBothSides", "; C75 sw\t22\n", "C75sw22"},
        firmware_case{"AfterAComma", "; Louder ring tone, E71v45\n", "E71v45"},
        firmware_case{"OnALaterLine", "; Louder ring tone\n//\n# ME45sw23\n0100: FF 11\n", "ME45sw23"},
        firmware_case{"AfterWindows1251", "; \xE4\xEB\xFF S75v47\n", "S75v47"},
        firmware_case{"TheFirstOfTwo", "; S75v47, ported from E71v45\n", "S75v47"},
        firmware_case{"AModelWithoutFirmwareIsPassed", "; S75 and E71v45\n", "E71v45"},
        firmware_case{"None", "; Louder ring tone\n0100: FF 11\n", ""},
        firmware_case{"NoneInTheRecords", "; one\n0100: FF 11\n; S75v47\n", ""},
        firmware_case{"OneDigitOfModel", "; MP3 v24\n", ""},
        firmware_case{"ThreeDigitsOfModel", "; H264v10\n", ""},
        firmware_case{"FourLetters", "; ECXX75v25\n", ""},
        firmware_case{"ALetterBefore", "; xS75v47\n", ""},
        firmware_case{"ADigitBefore", "; 2S75v47\n", ""},
        firmware_case{"SmallModel", "; s75v47\n", ""},
        firmware_case{"OneDigitOfFirmware", "; S75v4\n", ""},
        firmware_case{"ThreeDigitsOfFirmware", "; S75v470\n", ""},
        firmware_case{"AYear", "; S75 v2008\n", ""},
        firmware_case{"AWordBetween", "; S75 ver47\n", ""},
        firmware_case{"ALineBetween", "; S75\n; v47\n", ""},
        firmware_case{"CutAtTheEnd", "; S75v4", ""}),
    case_name{});

TEST(Firmware, VAndSwNameOneFirmware) {
    const auto named = [](const char* text) { return firmware_in(text); };
    EXPECT_TRUE(same_firmware(named("S75v47"), named("S75 sw47")));
    EXPECT_TRUE(same_firmware(named(""), named("")));
    EXPECT_FALSE(same_firmware(named("S75v47"), named("S75v48")));
    EXPECT_FALSE(same_firmware(named("S75v47"), named("SL75v47")));
    EXPECT_FALSE(same_firmware(named("S75v47"), named("")));
}

struct json_case {
    const char* name;
    std::string text;
    std::string json;
};

class JsonString : public testing::TestWithParam<json_case> {};

TEST_P(JsonString, EscapesWhatCouldDriveOrFoolAReader) {
    std::string out = "[";
    add_json_string(out, GetParam().text);
    EXPECT_EQ(out, "[" + GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonString,
    testing::Values(
        json_case{"QuotesBackslashesAndControls", std::string("a\"b\\c\n\x1B\x7F\xC2\x85\xC3\xA9\0", 13),
                  "\"a\\\"b\\\\c\\u000A\\u001B\\u007F\\u0085\xC3\xA9\\u0000\""},
        json_case{"RightToLeftOverride", "\xE2\x80\xAEgpj.vkp", "\"\\u202Egpj.vkp\""},
        json_case{"LineSeparator", "a\xE2\x80\xA8" "b", "\"a\\u2028b\""},
        json_case{"ParagraphSeparator", "\xE2\x80\xA9", "\"\\u2029\""},
        json_case{"LeftToRightMark", "\xE2\x80\x8E", "\"\\u200E\""},
        json_case{"RightToLeftMark", "\xE2\x80\x8F", "\"\\u200F\""},
        json_case{"ArabicLetterMark", "\xD8\x9C", "\"\\u061C\""},
        json_case{"FirstIsolate", "\xE2\x81\xA6", "\"\\u2066\""},
        json_case{"BeforeTheMarksStays", "\xE2\x80\x8D", "\"\xE2\x80\x8D\""},
        json_case{"NarrowSpaceAfterTheOverridesStays", "\xE2\x80\xAF", "\"\xE2\x80\xAF\""},
        json_case{"ArabicLetterBeforeTheMarkStays", "\xD8\x9B", "\"\xD8\x9B\""},
        json_case{"ByteOfNoCharacterIsTheReplacement", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        json_case{"EachByteOfACutSequence", "\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        json_case{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        json_case{"EmojiStays", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""}),
    case_name{});

class JsonName : public testing::TestWithParam<json_case> {};

TEST_P(JsonName, ReadsBackToItsBytes) {
    std::string out = "[";
    add_json_name(out, GetParam().text);
    EXPECT_EQ(out, "[" + GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonName,
    testing::Values(
        json_case{"Utf8IsAString", "\xD0\x9F.vkp", "\"\xD0\x9F.vkp\""},
        json_case{"EscapesAsStringsDo", "a\x1B\xE2\x80\xA8.vkp", "\"a\\u001B\\u2028.vkp\""},
        json_case{"BackslashesThatLookLikeAByteStayAString", "odd\\xFF.vkp", "\"odd\\\\xFF.vkp\""},
        json_case{"NotUtf8IsItsBytesInHex", "odd\xFF.vkp", "{\"hex\":\"6F6464FF2E766B70\"}"},
        json_case{"OverlongSlash", "\xC0\xAF", "{\"hex\":\"C0AF\"}"},
        json_case{"CutAtTheEnd", "a\xE2\x80", "{\"hex\":\"61E280\"}"}),
    case_name{});

}  // namespace
