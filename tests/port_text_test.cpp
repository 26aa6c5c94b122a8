// The ported text from memory: each form an address and new data are written
// in, offsets, comments around a record and joined lines, each row the text,
// how its one record is ported and the text that must come out; and the text
// read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "port_text.h"

namespace {

struct text_case {
    const char* name;
    const char* text;
    std::uint64_t line;     // the record's
    std::uint32_t address;  // as the reader gives it
    bool has_old;
    bool ported;
    std::uint32_t to;
    const char* new_data;   // the rewritten data's bytes, or null
    const char* out;
};

const unsigned char rewritten[] = {0xAA, 0xBB, 0xCC, 0xDD};

const text_case text_cases[] = {
    {"AddressKeepsItsForm", "0x0102: 20C1 60C1\n", 1, 0x102, true, true, 0x1A2, nullptr,
     "; p\n0x01A2: 20C1 60C1\n"},
    {"AddressUnderTheOffset", "+A0000000\r\n0102: 20C1 60C1\r\n", 2, 0xA0000102, true, true, 0xA0001102, nullptr,
     "; p\r\n+A0000000\r\n1102: 20C1 60C1\r\n"},
    {"AddressGrowsItsDigits", "ff: 20 60\n", 1, 0xFF, true, true, 0x1234, nullptr, "; p\n1234: 20 60\n"},
    {"LowerCaseStays", "00ab: 20 60\n", 1, 0xAB, true, true, 0xCD, nullptr, "; p\n00cd: 20 60\n"},
    {"AfterAComment", "/* a\n b */ 10: 20 60 ; c\n", 2, 0x10, true, true, 0x20, nullptr, "; p\n/* a\n b */ 20: 20 60 ; c\n"},
    {"HexDataRewrittenInPlace", "10: 11223344 5566,7788 ; c\n", 1, 0x10, true, true, 0x10, "x",
     "; p\n10: 11223344 AABB,CCDD ; c\n"},
    {"ItemsBecomeHexBytes", "10: 11223344 0x88776655\n", 1, 0x10, true, true, 0x14, "x", "; p\n14: 11223344 AABBCCDD\n"},
    {"OneFieldRewritten", "10: 00000000\n", 1, 0x10, false, true, 0x10, "x", "; p\n10: AABBCCDD\n"},
    {"NotPortedBecomesAComment", "10: 20 60\n20: 21 61\n", 1, 0x10, true, false, 0, nullptr,
     "; p\n; not ported: why\n; 10: 20 60\n20: 21 61\n"},
    {"NotPortedJoinedLines", "10: 20\\\n 60\n20: 21 61\n", 1, 0x10, true, false, 0, nullptr,
     "; p\n; not ported: why\n; 10: 20\\\n;  60\n20: 21 61\n"},
    {"NotPortedOpensItsCommentAgain", "10: 20 60 /* a\n b */\n", 1, 0x10, true, false, 0, nullptr,
     "; p\n; not ported: why\n; 10: 20 60 /* a\n/*\n b */\n"},
    {"NotPortedAfterACommentsEnd", "/* a\n */ 10: 20 60\n", 2, 0x10, true, false, 0, nullptr,
     "; p\n/* a\n; not ported: why\n */;  10: 20 60\n"},
    {"ByteOrderMarkFirst", "\xEF\xBB\xBF" "10: 20 60\n", 1, 0x10, true, true, 0x30, nullptr,
     "\xEF\xBB\xBF; p\n30: 20 60\n"},
};

class PortedText : public testing::TestWithParam<text_case> {};

TEST_P(PortedText, IsTheAuthorsWithTheRecordChanged) {
    const text_case& c = GetParam();
    const std::string text = c.text;
    std::vector<port_text_record> records = {
        {c.line, c.address, c.has_old, c.ported, c.to, c.new_data ? rewritten : nullptr, c.new_data ? 4u : 0u, "why"}};
    std::string out;
    write_ported_text(text.data(), text.size(), "p", records, out);
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, PortedText, testing::ValuesIn(text_cases), case_name());

// Show that the read-back tells a text that writes the records planned from
// one that does not.
TEST(PortedTextReadBack, TellsWhatTheTextWrites) {
    const unsigned char old_data[] = {0x20};
    const unsigned char new_data[] = {0x60};
    const std::vector<port_record> expected = {{0x30, true, old_data, 1, new_data, 1}};
    EXPECT_TRUE(reads_back_as("; p\n30: 20 60\n", vkp_encoding::windows_1251, nullptr, expected));
    EXPECT_FALSE(reads_back_as("; p\n31: 20 60\n", vkp_encoding::windows_1251, nullptr, expected));
    EXPECT_FALSE(reads_back_as("30: 20 60\n40: 20 60\n", vkp_encoding::windows_1251, nullptr, expected));
    EXPECT_FALSE(reads_back_as("30: 20 6\n", vkp_encoding::windows_1251, nullptr, expected));
}

}  // namespace
