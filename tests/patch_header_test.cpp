// check --json's text: a patch's header and author from its first bytes in
// either encoding, names that are not UTF-8, and JSON strings.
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

// The unended last line is kept when whole is true and dropped when it is false, and a UTF-8
// character cut off in it does not change how the lines before it are read. In the Windows-1251
// row, byte 98, which that code page leaves undefined, comes out as an escape.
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
        header_case{"Windows1251", "; \xCF\xE0\xF2\xF7 \x98\n", true, "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87 \\x98", ""},
        header_case{"Utf8", "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87\n", true, "; \xD0\x9F\xD0\xB0\xD1\x82\xD1\x87", ""},
        header_case{"Utf8AfterABom", "\xEF\xBB\xBF; \xC5\x81ukasz\n", true, "; \xC5\x81ukasz", ""},
        header_case{"Utf8CutAtTheEnd", "; \xC5\x81ukasz\n; \xD0", false, "; \xC5\x81ukasz", ""}),
    case_name{});

TEST(JsonText, NamesThatAreNotUtf8AreEscaped) {
    // E2 80 AE is well-formed UTF-8 and stays, while the lone FF and the overlong C0 AF are
    // escaped byte by byte.
    EXPECT_EQ(utf8_or_escaped(std::string("a\xFF\xC0\xAF\xE2\x80\xAE.vkp")), "a\\xFF\\xC0\\xAF\xE2\x80\xAE.vkp");
    EXPECT_EQ(utf8_or_escaped(std::string("\xED\xA0\x80\xF4\x90\x80\x80")), "\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80");
}

TEST(JsonText, StringsEscapeQuotesBackslashesAndControls) {
    std::string out;
    // The length 13 is given because the text ends in a zero byte, where a plain literal would
    // stop.
    add_json_string(out, std::string("a\"b\\c\n\x1B\x7F\xC2\x85\xC3\xA9\0", 13));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\u000A\\u001B\\u007F\\u0085\xC3\xA9\\u0000\"");
}

}  // namespace
