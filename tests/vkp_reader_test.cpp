// The vkp reader driven from memory: a table of the format's cases, each with
// the plain form of what it writes and where its diagnostics stand, read whole
// and again a byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "case_name.h"
#include "hex_run.h"
#include "plain_form.h"
#include "vkp_reader.h"

namespace {

// What one reading leaves behind, copied out so that two readings of a text can be compared field
// by field. Positions and message texts are kept apart: the tables pin where a diagnostic stands
// without also fixing its wording.
struct reading {
    std::string shown;        // the plain form
    std::string diagnostics;  // "LINE:COLUMN error" or "warning", a line each
    std::string messages;     // the diagnostics' texts, a line each
    // Every error the reader counted, whether or not the sink heard of it. With 150 wrong records
    // this is 150 while errors_told stops at 100.
    std::size_t errors = 0;
    std::size_t errors_told = 0;
    std::string counted;  // "KIND:COUNT" for each kind of warning, in the order of their first ones
    // A bit for each placeholder name: bit k stands for vkp_placeholder_names[k].
    std::uint32_t settings_used = 0;
};

// The context behind both callbacks. The form is kept beside the result because one form must
// serve the whole patch, from start_plain_form through each record to end_plain_form.
struct collector {
    plain_form form;
    reading result;
};

// The context is the third member of the sink that read_text builds, so the cast holds only as
// long as that member points to a collector.
void collect_record(void* context, const vkp_record& record) {
    auto& c = *static_cast<collector*>(context);
    put_plain_record(c.form, record, c.result.shown);
}

// Adds one line to diagnostics and one to messages for each call, so that the two strings run in
// step. A severity other than error is shown as a warning.
void collect_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                        const char* message) {
    auto& c = *static_cast<collector*>(context);
    c.result.diagnostics += std::to_string(line) + ":" + std::to_string(column) +
                            (severity == vkp_severity::error ? " error\n" : " warning\n");
    c.result.messages += std::string(message) + "\n";
}

// The text read in pieces of `piece` bytes (all at once when 0), its
// placeholders filled from `settings`, by a reader that holds `window` bytes
// of a line (its own when 0).
reading read_text(const std::string& text, std::size_t piece = 0,
                  vkp_encoding encoding = vkp_encoding::windows_1251, const vkp_settings* settings = nullptr,
                  std::size_t window = 0) {
    // The result starts out empty and with zero counts, since the callbacks only append to it.
    collector c{start_plain_form(), {}};
    // One reader serves every call in this program, so each test also checks that start_vkp clears
    // what the patch before left behind. It also means that two readings cannot overlap.
    static vkp_reader reader;
    start_vkp(reader, vkp_sink{collect_record, collect_diagnostic, &c}, encoding, settings);
    // Set after start_vkp, so that the smaller window holds for this reading. The reader outlives
    // the call, so a later call with window 0 depends on start_vkp to put the reader's own size
    // back.
    if (window != 0) reader.window = window;
    // One more than the length keeps the step above zero even for an empty text, where a step of 0
    // would be no step at all. A text of 9 bytes gets a piece of 10 and goes in by one call of 9.
    if (piece == 0) piece = text.size() + 1;
    // The last piece is cut to what is left: 10 bytes by 4 go in as 4, 4 and 2. An empty text
    // makes no call to read_vkp at all, only the start and the end.
    for (std::size_t at = 0; at < text.size(); at += piece)
        read_vkp(reader, text.data() + at, std::min(piece, text.size() - at));
    // Only this tells the reader that no more bytes follow. A last line without a line end, such
    // as "14: 99 AA" in the LineEnds case, can be finished only here, so the results are taken
    // after it.
    end_vkp(reader);
    // After end_vkp, as that call may still hand over the last record, which has to pass through
    // the same form first.
    end_plain_form(c.form, c.result.shown);
    // The counts are copied out of the shared reader now, because the next call to read_text
    // starts it anew.
    c.result.settings_used = reader.settings_used;
    c.result.errors = reader.errors;
    c.result.errors_told = reader.errors_told;
    // warning_order lists the kinds by their first appearance, and warnings_of_kind is indexed by
    // the kind itself, hence the double lookup. Each entry ends in a blank, the last one too, and
    // the expected strings in the tests carry that blank.
    for (int k = 0; k < reader.warning_kinds; ++k)
        c.result.counted += std::to_string(reader.warning_order[k]) + ":" +
                            std::to_string(reader.warnings_of_kind[reader.warning_order[k]]) + " ";
    return c.result;
}

// The text reads as `whole` in pieces of one byte, which split every line end
// and every token, and by a reader whose window of a few bytes reads every
// record's line in parts, cut in every item and between any two characters.
void expect_read_alike(const std::string& text, vkp_encoding encoding, const vkp_settings* settings,
                       const reading& whole) {
    // Here the reader keeps its own window, so only the ends of the pieces can make a difference.
    // The message texts are compared in the loop below and not here.
    const reading bytewise = read_text(text, 1, encoding, settings);
    EXPECT_EQ(bytewise.shown, whole.shown);
    EXPECT_EQ(bytewise.diagnostics, whole.diagnostics);
    EXPECT_EQ(bytewise.settings_used, whole.settings_used);
    // Five windows by three pieces make 15 more readings of each text. A piece may be larger than
    // the window, as 3 bytes for a window of 1, so the reader has to take in more than it can hold
    // of a line at once.
    for (const std::size_t window : {1u, 2u, 3u, 5u, 8u}) {
        for (const std::size_t piece : {1u, 2u, 3u}) {
            const reading cut = read_text(text, piece, encoding, settings, window);
            // The window and the piece are printed on failure, since the same text is compared
            // here 15 times and the values alone would not tell which cut went wrong.
            EXPECT_EQ(cut.shown, whole.shown) << window << " " << piece;
            EXPECT_EQ(cut.diagnostics, whole.diagnostics) << window << " " << piece;
            EXPECT_EQ(cut.messages, whole.messages) << window << " " << piece;
            EXPECT_EQ(cut.settings_used, whole.settings_used);
        }
    }
}

// One patch, read as Windows-1251 and without settings, so that a placeholder in it is an error.
struct format_case {
    const char* name;
    std::string text;
    // The records that were accepted, in the plain form. A record with an error leaves no line
    // here, while good lines around it still do.
    std::string shown;
    // Positions count from 1: in "10: 00 0i256" seven characters stand before the number, so its
    // error is "1:8 error".
    std::string diagnostics;
};

class VkpFormat : public testing::TestWithParam<format_case> {};

// The whole reading is held to the table first and then serves as the reference for the cut ones.
// If the table's expectation fails but the comparisons pass, the reader is at least consistent,
// and the cause is not in the handling of cuts.
TEST_P(VkpFormat, ReadsAsTheCommunityReads) {
    const format_case& c = GetParam();
    const reading whole = read_text(c.text);
    EXPECT_EQ(whole.shown, c.shown);
    // The messages are printed on failure because the table holds positions only.
    EXPECT_EQ(whole.diagnostics, c.diagnostics) << whole.messages;
    expect_read_alike(c.text, vkp_encoding::windows_1251, nullptr, whole);
}

// The digits written choose a number's width, and bytes go out lowest first: 0i255 is FF, 0i00255
// has five digits and is FF00, 0x0001 is 0100. A lone field is new data and brings a warning, as
// "10: 1122" at 1:5. Old data may be longer than new but not shorter. An offset is added to the
// addresses after it and replaces the one before: after +100, address 10 is 110, and after -0x10,
// address 20 is 10.
INSTANTIATE_TEST_SUITE_P(
    Table, VkpFormat,
    testing::Values(
        format_case{"HexBytes", "0x100: 11 22\n200: AABB ccdd\nA0000000:1122\t3344\n",
                    "00000100: 11 22\n00000200: AABB CCDD\nA0000000: 1122 3344\n", ""},
        format_case{"NewDataAlone", "10: 1122\n", "00000010: 1122\n", "1:5 warning\n"},
        format_case{"OldLongerThanNew", "10: 112233 44\n", "00000010: 112233 44\n", ""},
        format_case{"OldShorterThanNew", "10: 11 2233\n", "", "1:5 error\n"},
        format_case{"OddHexDigits", "10: 112 22\n11: 1?\n", "", "1:5 error\n2:5 error\n"},
        format_case{"ItemsTogetherAndWithCommas",
                    "10: 11,22 33,44\n11: 1122,0x33 445566\n12: 0000 11\"a\"\n13: 00000000 \"a\",'b'\n"
                    "14: 11,,22 3344\n15: 11, 22\n",
                    "00000010: 1122 3344\n00000011: 112233 445566\n00000012: 0000 1161\n"
                    "00000013: 00000000 616200\n00000014: 1122 3344\n00000015: 11 22\n",
                    ""},
        format_case{"HexNumbersByDigits",
                    "10: 00 0x1\n11: 0000 0x0001\n12: 000000 0x12345\n13: 00000000 0xDEADBEEF\n"
                    "14: 00 0x123456789\n15: 00 0X12\n16: 00 0x\n",
                    "00000010: 00 01\n00000011: 0000 0100\n00000012: 000000 452301\n"
                    "00000013: 00000000 EFBEADDE\n",
                    "5:8 error\n6:8 error\n7:8 error\n"},
        format_case{"BinaryNumbers",
                    "10: 00 0n1\n11: 0000 0n101010101\n12: 00000000 0n11111111111111111111111111111111\n"
                    "13: 00 0n111111111111111111111111111111111\n14: 00 0n2\n",
                    "00000010: 00 01\n00000011: 0000 5501\n00000012: 00000000 FFFFFFFF\n",
                    "4:8 error\n5:8 error\n"},
        format_case{"DecimalWidths",
                    "10: 00 0i255\n11: 0000 0i00255\n12: 0000 0i65535\n13: 000000 0i12345678\n"
                    "14: 00000000 0i4294967295\n15: 0000000000 0i1099511627775\n"
                    "16: 000000000000 0i281474976710655\n17: 00000000000000 0i72057594037927935\n"
                    "18: 0000000000000000 0i18446744073709551615\n",
                    "00000010: 00 FF\n00000011: 0000 FF00\n00000012: 0000 FFFF\n00000013: 000000 4E61BC\n"
                    "00000014: 00000000 FFFFFFFF\n00000015: 0000000000 FFFFFFFFFF\n"
                    "00000016: 000000000000 FFFFFFFFFFFF\n00000017: 00000000000000 FFFFFFFFFFFFFF\n"
                    "00000018: 0000000000000000 FFFFFFFFFFFFFFFF\n",
                    ""},
        format_case{"DecimalOutOfRangeAndBadWidths",
                    "10: 00 0i256\n11: 00 0i65536\n12: 00 0i1234\n13: 00 0i123456\n14: 00 0i16777216\n"
                    "15: 00 0i18446744073709551616\n16: 00 0i12a\n",
                    "", "1:8 error\n2:8 error\n3:8 error\n4:8 error\n5:8 error\n6:8 error\n7:8 error\n"},
        format_case{"SignedDecimals",
                    "10: 00 0i+127\n11: 00 0i-1\n12: 0000 0i-00001\n13: 0000 0i+32767\n14: 00 0i-128\n"
                    "15: 0000 0i-32768\n16: 00000000 0i-2147483647\n",
                    "00000010: 00 7F\n00000011: 00 FF\n00000012: 0000 FFFF\n00000013: 0000 FF7F\n"
                    "00000016: 00000000 01000080\n",
                    "5:8 error\n6:10 error\n"},
        format_case{"StringEscapes",
                    "10: 000000 \"a\\\"b\"\n"
                    "11: 000000000000000000 \"\\a\\b\\t\\r\\n\\v\\f\\e\\\\\"\n"
                    "12: 000000000000 \"\\/\\*\\\"\\'\\`\\ \"\n"
                    "13: 000000000000 \"\\x7F\\377\\0\\101\\1234\"\n",
                    "00000010: 000000 612262\n00000011: 000000000000000000 0708090D0A0B0C1B5C\n"
                    "00000012: 000000000000 2F2A22276020\n00000013: 000000000000 7FFF00415334\n",
                    ""},
        // A string's errors in their order, wherever a part's end cuts it:
        // a "//", before a wrong escape; no closing quote, before both.
        format_case{"StringErrorsInTheirOrder",
                    "10: 0000 \"\\qaaaaaaaaaa//aaa\"\n11: 00 \"\\qaaaaaaaaaaaaa\"\n12: 00 \"\\qaa//aaaaaaaaaaaaa", "",
                    "1:10 error\n2:9 error\n3:8 error\n"},
        format_case{"BadEscapes",
                    "10: 00 \"\\x80\"\n11: 00 \"\\400\"\n12: 00 \"\\x4\"\n13: 00 \"\\q\"\n14: 00 \"\\u0041\"\n",
                    "", "1:9 error\n2:9 error\n3:9 error\n4:9 error\n5:9 error\n"},
        format_case{"CommentPairsInStrings",
                    "10: 0000 \"a/*b\"\n11: 0000 \"a//b\"\n12: 0000 \"*/\"\n13: 0000 \"\\/*\"\n"
                    "14: 0000 \"\\/\\/\"\n15: 0000 \"*\\/\"\n",
                    "00000014: 0000 2F2F\n00000015: 0000 2A2F\n", "1:10 error\n2:10 error\n3:10 error\n4:10 error\n"},
        format_case{"WideStrings",
                    "10: 00000000 'ab'\n11: 0000 '\\xFF'\n12: 0000 '\\u0410'\n13: 0000 '\xC0'\n"
                    "14: 0000 '\\377'\n15: 0000 '\\u00'\n",
                    "00000010: 00000000 61006200\n00000011: 0000 FF00\n00000012: 0000 1004\n"
                    "00000013: 0000 1004\n00000014: 0000 FF00\n",
                    "6:11 error\n"},
        format_case{"Windows1251InStrings", "10: 0000 \"\xC0\xFF\"\n", "00000010: 0000 C0FF\n", ""},
        format_case{"Placeholders", "10: 11 XX\n11: 1122 ??,11\n12: 11 NN\n13: 11 X1\n14: XX 11\n", "",
                    "1:8 error\n2:10 error\n3:8 error\n4:8 error\n5:5 error\n"},
        format_case{"Comments",
                    "; a\n// b\n# c\n10: 11 22 ; d\n11: 11 22 // e\n12: 11 22 # f\n13: 11 22;x\n14: 11 22#x\n"
                    "/* g */ 15: 11 22\n16: 11 22 /* h */ ; i\n",
                    "00000010: 11 22\n00000011: 11 22\n00000012: 11 22\n00000013: 11 22\n00000014: 11 22\n"
                    "00000015: 11 22\n00000016: 11 22\n",
                    ""},
        format_case{"MultilineComments",
                    "10: 11 22 /* over\nlines */\n11: 11 /* a */ 22\n12: 33 /* b\n*/ 44\n/* c\n13: 55 66\n",
                    "00000010: 11 22\n", "3:16 error\n5:4 error\n6:1 warning\n"},
        format_case{"StrayCommentEnd", "*/\n*/ 10: 11 22\n11: 11 22 */\n",
                    "00000010: 11 22\n", "1:1 warning\n3:11 error\n"},
        format_case{"Pragmas",
                    "#pragma disable undo\n10: 11 22\n#pragma enable undo\n#pragma disable warn_no_old_on_apply\n"
                    "11: 33\n#pragma enable warn_no_old_on_apply ; back\n#pragma enable old_equal_ff\n12: 44\n"
                    "#pragma disable old_equal_ff\n",
                    "#pragma disable undo\n00000010: 11 22\n#pragma disable warn_no_old_on_apply\n"
                    "#pragma enable undo\n00000011: 33\n#pragma enable warn_no_old_on_apply\n"
                    "00000012: FF 44\n",
                    ""},
        format_case{"PragmaProblems",
                    "#pragma enable undo\n#pragma enable foo\n#pragma disable UNDO\n#pragma\n#pragma \n"
                    "#pragmaenable undo\n#pragma enable undo extra\n#Pragma disable undo\n"
                    "  #pragma disable warn_if_old_exist_on_undo\n",
                    "",
                    "1:1 warning\n2:1 error\n3:1 error\n5:1 error\n6:1 error\n7:1 error\n9:3 warning\n"},
        format_case{"Offsets",
                    "+100\n10: 11 22\n-0x10\n20: 33 44\n+0X10\n30: 55\n+0\n40: 66 77\n",
                    "00000110: 11 22\n00000010: 33 44\n00000040: 55\n00000040: 66 77\n", "6:5 warning\n"},
        format_case{"OffsetProblems", "+ 10\n+0x\n+123456789\n+10 ; fine\n",
                    "", "1:1 error\n2:3 error\n3:1 error\n4:1 warning\n"},
        format_case{"AddressesOutsideThirtyTwoBits",
                    "123456789: 11\n0000000010: 11\n+10\nFFFFFFF0: 11\nFFFFFFEF: 1122\n-20\n10: 11\n+0\n"
                    "FFFFFFFF: 11\nFFFFFFFF: 1122\n",
                    "00000010: 11\nFFFFFFFF: 11\n",
                    "1:1 error\n2:13 warning\n4:1 error\n5:1 error\n7:1 error\n10:1 error\n"},
        format_case{"RecordLineErrors",
                    "10:\n11: ; c\n11 22\n12 : 11\n0x: 11\n13: 11 22 33\n14: 11 22 ,\n15: ,11 22\n16: 0000 0x110x22\n"
                    "17: 00 \"open\n",
                    "", "1:4 error\n2:5 error\n3:1 error\n4:1 error\n5:1 error\n6:11 error\n7:11 error\n"
                        "8:5 error\n9:10 error\n10:8 error\n"},
        format_case{"EmptyStringWritesNothing", "10: 00 \"\"\n", "", "1:8 warning\n"},
        format_case{"LineEnds", "10: 11 22\r\n11: 33 44\r12: 55 66\r\n\r\n13: 77 88\n14: 99 AA",
                    "00000010: 11 22\n00000011: 33 44\n00000012: 55 66\n00000013: 77 88\n00000014: 99 AA\n",
                    ""},
        format_case{"JoinedLines",
                    "10: 1122\\\n3344 55667788\n11: 11\\\n 22\n12: \"ab\\\ncd\" 00000000\n13: 1122 \\\n3344\n"
                    "14: 11 22 \\\n33\n15: 11 22 ; c \\\n",
                    "00000010: 11223344 55667788\n00000011: 11 22\n00000012: 61626364 00000000\n"
                    "00000013: 1122 3344\n00000015: 11 22\n",
                    "9:11 error\n"},
        format_case{"BackslashThatEndsTheFile", "10: 11 22\n11: 33\\\n44\\", "00000010: 11 22\n",
                    "3:3 error\n"},
        format_case{"StringOverLines", "10: 000000 \"a\nb\"\n11: 11 22\n",
                    "00000010: 000000 610A62\n00000011: 11 22\n", ""},
        format_case{"ByteOrderMarkMeansUtf8", "\xEF\xBB\xBF" "10: 00 \"\xD0\x90\"\n11: 0000 '\xD0\x90'\n12: 00 \"\xC3\xA9\"\n",
                    "00000010: 00 C0\n00000011: 0000 1004\n", "3:9 error\n"},
        format_case{"JoinEndsTheItemBeforeIt",
                    "0012AB: 0x11\\\n22 AABB\n0012AC: 00112\\\n23344 AABBCCDDEE\n10: 0000 0n1\\\n01\n"
                    "11: 0000 0i123\\\n45\n12: 00000000 \"ab\"\\\n\"cd\"\n13: 00000000 'a\\\nb'\n14: 1122\\\n3344 55667788\n",
                    "000012AB: 1122 AABB\n00000010: 0000 0101\n00000011: 0000 7B45\n00000012: 00000000 61626364\n"
                    "00000013: 00000000 61006200\n00000014: 11223344 55667788\n",
                    "3:9 error\n"},
        format_case{"JoinsBetweenAddressDataAndFields",
                    "15:\\\n11 22\n16: 11\\\n 22\n17: 11 \\\n22\n18: 11,\\\n22 3344\n19: 11 \\\n; c\n",
                    "00000015: 11 22\n00000016: 11 22\n00000017: 11 22\n00000018: 1122 3344\n00000019: 11\n",
                    "9:5 warning\n"},
        format_case{"JoinsThatBreakAnItem",
                    "00\\\n1A: 11 22\n1B: 00 0x\\\n11\n1C: 11 22 \\\n; c\n1D: 00 0i-\\\n5\n1E: 0000 \"/\\\n*\"\n",
                    "0000001E: 0000 2F2A\n", "1:1 error\n3:8 error\n5:11 error\n7:8 error\n"},
        format_case{"CommentRightAfterANumber",
                    "10: 00 0x11/*c*/\n11: 1122 0x1122//c\n12: 00 0n1;c\n13: 00 0i1#c\n14: 11 22//c\n"
                    "15: 0000 \"ab\"/*c*/\n16: 00 0x11,//c\n17: 00 0x11\\\n//c\n",
                    "00000014: 11 22\n00000015: 0000 6162\n00000016: 00 11\n00000017: 00 11\n",
                    "1:12 error\n2:16 error\n3:11 error\n4:11 error\n"},
        format_case{"PragmaAfterTheDataIsNoComment",
                    "10: 11 22 #pragma enable undo\n11: 11 22 # pragma\n12: 11 22#pragma\n#pragma;x\n",
                    "00000011: 11 22\n00000012: 11 22\n", "1:11 error\n"},
        format_case{"Utf16IsNamed", std::string("\xFF\xFE" "1\0" "0\0:\0 \0" "1\0" "1\0\r\0\n\0", 18), "",
                    "1:1 error\n"},
        format_case{"RtfDocument", "{\\rtf1\\ansi 10: 11 22\\par }\n", "", "1:1 error\n"},
        // A NUL byte in a joined record's later line drops its error.
        format_case{"NulByteLaterInAJoinedRecord", std::string("10: 11 22\n11: 112\\\n22\\\n3\0\n", 26),
                    "00000010: 11 22\n", "4:2 error\n"},
        format_case{"NulByteMeansBinary", std::string("10: 11 22\n11: 11\00022\n12: 33 44\n", 30), "00000010: 11 22\n",
                    "2:7 error\n"}),
    case_name());

// The same patch in the encodings the reader is told of.
struct encoding_case {
    const char* name;
    std::string text;
    // What the reader is told at the start, which need not be how it ends up reading: a byte order
    // mark wins over windows_1251, and by_first_high leaves the choice to the first byte above 7F.
    vkp_encoding encoding;
    std::string shown;
    std::string diagnostics;
};

class VkpEncoding : public testing::TestWithParam<encoding_case> {};

// The same steps as for VkpFormat, with the encoding passed on to the cut readings too. In UTF-8
// the pieces and windows of one byte also split the characters themselves.
TEST_P(VkpEncoding, ReadsTheCharactersItIsTold) {
    const encoding_case& c = GetParam();
    const reading whole = read_text(c.text, 0, c.encoding);
    EXPECT_EQ(whole.shown, c.shown);
    EXPECT_EQ(whole.diagnostics, c.diagnostics) << whole.messages;
    expect_read_alike(c.text, c.encoding, nullptr, whole);
}

// A comment, a string in double quotes and one in single quotes, each with letters above 7F. A
// letter is one byte here, so the four letters of the first string fill the four old bytes.
const std::string cyrillic_1251 = "; \xC7\xE2\xF3\xEA\n10: 00000000 \"\xC7\xE2\xF3\xEA\" ; \xC7\n11: 00000000 '\xC7\xE2'\n";
// The same characters as cyrillic_1251 with two bytes to a letter. The two texts must stay the
// same character for character, as both are held to cyrillic_shown.
const std::string cyrillic_utf8 =
    "; \xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\n10: 00000000 \"\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\" ; \xD0\x97\n"
    "11: 00000000 '\xD0\x97\xD0\xB2'\n";
// The output does not depend on the file's encoding. Double quotes give Windows-1251 bytes, four
// for four letters. Single quotes give two bytes a letter, lowest first: the letter C7 is U+0417
// and becomes 17 04, E2 is U+0432 and becomes 32 04.
const std::string cyrillic_shown = "00000010: 00000000 C7E2F3EA\n00000011: 00000000 17043204\n";

INSTANTIATE_TEST_SUITE_P(
    Table, VkpEncoding,
    testing::Values(
        encoding_case{"Windows1251", cyrillic_1251, vkp_encoding::windows_1251, cyrillic_shown, ""},
        encoding_case{"Utf8", cyrillic_utf8, vkp_encoding::utf8, cyrillic_shown, ""},
        encoding_case{"FirstHighTellsUtf8", cyrillic_utf8, vkp_encoding::by_first_high, cyrillic_shown, ""},
        encoding_case{"FirstHighTellsWindows1251", cyrillic_1251, vkp_encoding::by_first_high, cyrillic_shown, ""},
        encoding_case{"ByteOrderMarkOverWindows1251", "\xEF\xBB\xBF" + cyrillic_utf8, vkp_encoding::windows_1251,
                      cyrillic_shown, ""},
        // Comments hold any character; strings only those Windows-1251 has.
        encoding_case{"CommentsHoldAnything",
                      "; \xC5\x81ukasz \xF0\x9F\x98\x80\n/* \xE2\x84\xA2 \xC5\xBB\n*/ 10: 00 \"\xD0\x90\" // \xC5\x81\n",
                      vkp_encoding::utf8, "00000010: 00 C0\n", ""},
        encoding_case{"StringCharacterThatWindows1251Lacks",
                      "10: 00 \"\xC5\x81\"\n11: 0000 '\xC5\x81'\n12: 00 \"\xF0\x9F\x98\x80\"\n13: 00 11\n",
                      vkp_encoding::utf8, "00000013: 00 11\n", "1:9 error\n2:11 error\n3:9 error\n"},
        // Columns count characters: the odd digits stand at 9, not 10.
        encoding_case{"ColumnsCountCharacters", "10: \"\xD0\x90\" 112\n", vkp_encoding::utf8, "", "1:9 error\n"},
        encoding_case{"NotUtf8InUtf8", "10: 11 22 ; \xC0\n20: 11 22\n", vkp_encoding::utf8, "00000020: 11 22\n",
                      "1:13 error\n"},
        // The first byte above 7F decides; one that is not UTF-8 later is
        // an error.
        encoding_case{"FirstHighNotUtf8", "10: 00 \"\xC0\"\n20: 00 \"\xD0\x90\"\n", vkp_encoding::by_first_high,
                      "00000010: 00 C0\n", "2:5 error\n"},
        encoding_case{"FirstHighUtf8ThenNot", "; \xD0\x90\n10: 00 \"\xC0\"\n20: 00 11\n", vkp_encoding::by_first_high,
                      "00000020: 00 11\n", "2:9 error\n"},
        // A joined record's error waits for its last line: one that is not
        // UTF-8 takes its place, and the record is not read on.
        encoding_case{"NotUtf8LaterInAJoinedRecord", "10: 112 \\\n22 \\\n33 \xC0\n20: 11 22\n", vkp_encoding::utf8,
                      "00000020: 11 22\n", "3:4 error\n"},
        encoding_case{"JoinedRecordsErrorAtItsEnd", "10: 112 \\\n22 \\\n\n20: 11 \xC0\n", vkp_encoding::utf8, "",
                      "1:5 error\n4:8 error\n"},
        encoding_case{"Utf16LittleEndianWithoutMark", std::string("1\0" "0\0:\0 \0" "1\0" "1\0\n\0", 14),
                      vkp_encoding::by_first_high, "", "1:1 error\n"},
        encoding_case{"Utf16BigEndianWithoutMark", std::string("\0" "1\0" "0\0:\0 \0" "1\0" "1\0\n", 14),
                      vkp_encoding::utf8, "", "1:1 error\n"},
        encoding_case{"Utf16BigEndianWithMark", std::string("\xFE\xFF\0" "1\0" "0\0:\0 \0" "1\0" "1\0\n", 16),
                      vkp_encoding::windows_1251, "", "1:1 error\n"},
        // Cyrillic in UTF-16 has no NUL byte: a quarter of the pairs tell.
        encoding_case{"Utf16CyrillicComment",
                      std::string(";\0 \0\x1F\x04\x30\x04\x42\x04\x47\x04\r\0\n\0" "1\0" "0\0:\0", 22),
                      vkp_encoding::windows_1251, "", "1:1 error\n"}),
    case_name());

// Settings written as the command line gives them: "NN=0102 XX=01".
vkp_settings settings_of(const std::string& text) {
    // Zeroed, so that every name starts with length 0, which means no value. The appending below
    // counts on it too.
    vkp_settings settings{};
    std::size_t at = 0;
    while (at < text.size()) {
        // A word reaches from at up to end. The last one has no blank after it, so the end of the
        // text closes it.
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        // The name must be one of the reader's placeholders: for any other the index is -1, which
        // is no place in settings.of. The tables and tests here keep to known names.
        const int name = vkp_placeholder_index(text.data() + at, 2);
        // A reference, so the bytes land in settings itself. A name given twice would have its
        // bytes appended to the first ones rather than replace them.
        vkp_setting& value = settings.of[name];
        // Skips the two letters and the "=", then takes two digits at a time. For "NN=0102" at 0
        // with end 7, k is 3 for "01" and 5 for "02", and 7 stops the loop. A single digit left at
        // the end would not be taken.
        for (std::size_t k = at + 3; k + 1 < end; k += 2)
            value.bytes[value.length++] = static_cast<unsigned char>(std::stoi(text.substr(k, 2), nullptr, 16));
        // Past the blank. After the last word this is one more than the text's size, which ends
        // the loop as well.
        at = end + 1;
    }
    return settings;
}

// The placeholders filled in the new data: a byte for every one of its name,
// or as many bytes as a run holds; any other run, a placeholder without a
// value and one in the old data are errors.
struct setting_case {
    const char* name;
    // In the form that settings_of takes; an empty string gives no name a value.
    std::string settings;
    std::string text;
    std::string shown;
    std::string diagnostics;
    std::string used;  // the names that the reading used, in the settings' order
};

class VkpSettings : public testing::TestWithParam<setting_case> {};

// settings must live until the last reading is done, as the readers are given its address.
TEST_P(VkpSettings, FillTheNewData) {
    const setting_case& c = GetParam();
    const vkp_settings settings = settings_of(c.settings);
    const reading whole = read_text(c.text, 0, vkp_encoding::windows_1251, &settings);
    EXPECT_EQ(whole.shown, c.shown);
    EXPECT_EQ(whole.diagnostics, c.diagnostics) << whole.messages;
    std::string used;
    // Turns the bits back into names in the order of vkp_placeholder_names, not in the order the
    // case wrote them: "NN=0102 XX=03" comes out as "XX NN". The shift binds tighter than the &,
    // so bit k is moved down and then tested.
    for (int k = 0; k < vkp_placeholder_count; ++k)
        if (whole.settings_used >> k & 1) used += std::string(used.empty() ? "" : " ") + vkp_placeholder_names[k];
    // A name counts as used once a run in the new data looks for its value, even when the length
    // then does not fit: OneByteOnALongerRun ends in an error and still uses NN. A placeholder in
    // the old data uses nothing.
    EXPECT_EQ(used, c.used);
    // The used names have to agree in the cut readings too, so a run split by a window's end must
    // not be looked up as two shorter ones.
    expect_read_alike(c.text, vkp_encoding::windows_1251, &settings, whole);
}

// With NN=0102 and XX=03, "NNNNXX" is a run of two and a run of one: the first takes 01 02, the
// second 03. "NN,NN" is two runs of one, and neither can take two bytes. The name in the first
// case is written with an escaped question mark, because two of them before "=" form a trigraph
// for # in C++ before C++17.
INSTANTIATE_TEST_SUITE_P(
    Table, VkpSettings,
    testing::Values(
        setting_case{"EveryName", "?\?=01 XX=02 xx=03 YY=04 yy=05 ZZ=06 zz=07 HH=08 hh=09 NN=0A nn=0B Nn=0C",
                     "10: 000000000000000000000000 ??XXxxYYyyZZzzHHhhNNnnNn\n",
                     "00000010: 000000000000000000000000 0102030405060708090A0B0C\n", "",
                     "?? XX xx YY yy ZZ zz HH hh NN nn Nn"},
        setting_case{"AmongHexBytes", "NN=02", "0345136: 201C NN20\n11: 000000 AANNBB\n",
                     "00345136: 201C 0220\n00000011: 000000 AA02BB\n", "", "NN"},
        setting_case{"WithoutOldData", "NN=02", "10: NN\n", "00000010: 02\n", "1:5 warning\n", "NN"},
        setting_case{"OneByteFillsEveryLoneOne", "NN=05", "10: 0000 NN,NN\n11: 00 NN\n",
                     "00000010: 0000 0505\n00000011: 00 05\n", "", "NN"},
        // One byte is no word: a run of two asks for two.
        setting_case{"OneByteOnALongerRun", "NN=05", "10: 00000000 NNNN,NN\n", "", "1:14 error\n", "NN"},
        setting_case{"RunOfItsLength", "NN=0102", "10: 0000 NNNN\n", "00000010: 0000 0102\n", "", "NN"},
        setting_case{"RunsOfOtherLengths", "NN=0102", "10: 000000 NNNNNN\n11: 00 NN\n12: 0000 NN,NN\n", "",
                     "1:12 error\n2:8 error\n3:10 error\n", "NN"},
        setting_case{"NamesPartRuns", "NN=0102 XX=03", "10: 000000 NNNNXX\n", "00000010: 000000 010203\n", "",
                     "XX NN"},
        setting_case{"CaseMatters", "NN=01", "10: 00 nn\n11: 00 Nn\n12: 00 NN\n", "00000012: 00 01\n",
                     "1:8 error\n2:8 error\n", "NN"},
        setting_case{"NoValue", "", "10: 00 NN\n11: 00 ??\n", "", "1:8 error\n2:8 error\n", ""},
        // Old data stand for the image's bytes: no setting chooses them.
        setting_case{"InOldData", "NN=01", "10: NN 11\n11: 11NN 2233\n", "", "1:5 error\n2:7 error\n", ""},
        setting_case{"HalfAPlaceholder", "NN=01", "10: 0000 NNN\n11: 00 N\n", "", "1:12 error\n2:8 error\n", ""},
        // A joined line end stays in the field and parts a run.
        setting_case{"JoinInsideTheNewData", "NN=02", "10: 000000 11NN\\\n22\n", "00000010: 000000 110222\n", "",
                     "NN"},
        setting_case{"JoinPartsARun", "NN=0102", "10: 0000 NN\\\nNN\n", "", "1:10 error\n", "NN"},
        setting_case{"JoinMakesOldData", "NN=01", "10: NN \\\n22\n", "", "1:5 error\n", ""},
        setting_case{"JoinBeforeThePlaceholder", "NN=0102", "10: 0000 \\\nNNNN\n", "00000010: 0000 0102\n", "",
                     "NN"},
        // In a string a placeholder's letters are characters.
        setting_case{"InAString", "NN=01", "10: 0000 \"NN\"\n", "00000010: 0000 4E4E\n", "", ""}),
    case_name());

// One record for each way to fail: no value, a run longer than the value, a run shorter than it,
// and a placeholder in the old data. The texts are compared in full, as they tell the user what to
// type.
TEST(VkpSettings, SayWhatFillsThem) {
    const vkp_settings settings = settings_of("NN=0102");
    // XX has no value, so its message can only show the form HH. The three NN are one run of
    // three, and its message names both lengths and asks for six digits.
    const reading r = read_text("10: 00 XX\n11: 000000 NNNNNN\n12: 00 NN\n13: NN 00\n", 0,
                                vkp_encoding::windows_1251, &settings);
    EXPECT_EQ(r.messages,
              "a placeholder XX: give its byte with --set XX=HH\n"
              "a run of 3 placeholders NN, where --set NN=0102 gives 2 bytes: give 3 bytes with --set NN=HHHHHH\n"
              "a placeholder NN alone, where --set NN=0102 gives 2 bytes: give its byte with --set NN=HH\n"
              "a placeholder NN in the old data, which stand for the image's own bytes: --set fills the new data "
              "only\n");
    // The same reader on the next patch uses nothing yet.
    const reading next = read_text("10: 00 11\n", 0, vkp_encoding::windows_1251, &settings);
    // The settings are passed again, and the reading before did use NN, so a zero here comes from
    // a cleared reader and not from missing settings.
    EXPECT_EQ(next.settings_used, 0u);
}

// The table of names and the lookup have to agree, since an index from one is used in the other,
// both for settings.of and for the bits of settings_used.
TEST(VkpSettings, NamesAreTheReadersPlaceholders) {
    // Each name must lead back to its own place. This would also fail if a name stood in the table
    // twice, as one lookup cannot give two indexes.
    for (int k = 0; k < vkp_placeholder_count; ++k)
        EXPECT_EQ(vkp_placeholder_index(vkp_placeholder_names[k], 2), k);
    // Case counts, so "nN" is no name although "Nn" is one. "NNN" must not match by its first two
    // letters, and the empty text must be refused by its length.
    for (const char* other : {"nN", "N", "NNN", "xX", "AA", "", "?"})
        EXPECT_EQ(vkp_placeholder_index(other, std::string(other).size()), -1) << other;
}

TEST(VkpFormat, Utf16SaysHowToSaveThePatch) {
    // The length is given because a string built from a literal alone would end at the first NUL.
    // The literal is split after FE because the digit 1 would otherwise be read as part of the hex
    // escape.
    const reading r = read_text(std::string("\xFF\xFE" "1\0" "0\0", 6));
    EXPECT_EQ(r.messages, "UTF-16 text (Notepad's \"Unicode\"), which vkptool does not read: save the patch as "
                          "Windows-1251 or UTF-8\n");
    // A NUL byte alone is not taken for UTF-16: the text before it is plain ASCII, so the message
    // is the one for a binary file. E and F are hex digits, hence the split after 7F.
    const reading binary = read_text(std::string("10: 11 22\n\x7F" "ELF\x02\x01\x00\x00", 18));
    EXPECT_EQ(binary.messages, "a NUL byte: a binary file, not a vkp patch\n");
}

// Show that a file without a NUL byte whose first 64 bytes hold no ASCII
// character (a dump of FF bytes) is one error for a binary file, in pieces of
// any size, and that text of letters above 7F after an ASCII start is read.
TEST(VkpFormat, BytesAbove7FAloneAreABinaryFile) {
    const std::string binary_message =
        "a binary file, not a vkp patch: its first 64 bytes hold no line end, blank or other ASCII character\n";
    // Pieces of 63 bytes end one short of the 64 that decide, so the reader has to carry its count
    // into the second piece. With 1 it carries it over 64 calls, with 0 it sees everything at
    // once.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{63}}) {
        const reading dump = read_text(std::string(4096, '\xFF'), piece);
        // A single line for 4096 bytes: after this error the rest of the file brings no more.
        EXPECT_EQ(dump.diagnostics, "1:1 error\n") << piece;
        EXPECT_EQ(dump.messages, binary_message) << piece;
    }
    // With a line end among them, such bytes are a line like any other.
    const reading letters = read_text(std::string(63, '\xE0') + "\n");
    // It is still an error at the same place, as the letters form no record. Only the message
    // tells the two apart, which is why it is compared next.
    EXPECT_EQ(letters.diagnostics, "1:1 error\n");
    EXPECT_NE(letters.messages, binary_message);
    // A comment of Cyrillic letters, in Windows-1251 and in UTF-8.
    std::string cyrillic = ";";
    // 200 letters run far beyond the first 64 bytes, so it is the ";" in front that keeps the text
    // from being taken for a binary file.
    cyrillic.append(200, '\xE0');
    cyrillic += "\n10: 00 11\n";
    const reading comment = read_text(cyrillic);
    EXPECT_EQ(comment.diagnostics, "");
    EXPECT_EQ(comment.shown, "00000010: 00 11\n");
    // The mark's three bytes are above 7F as well, so here the ";" comes fourth and must still be
    // found.
    std::string utf8 = "\xEF\xBB\xBF;";
    for (int i = 0; i < 100; ++i) utf8 += "\xD0\xB0";
    const reading utf8_comment = read_text(utf8 + "\n10: 00 11\n");
    EXPECT_EQ(utf8_comment.shown, "00000010: 00 11\n");
}

// The first warning of each kind is told and the rest counted, in the order
// of the first ones; the first 100 errors are told and every one counted.
TEST(VkpFormat, TellsAWarningOnceAKindAndCountsTheRest) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += std::to_string(10 + i) + ": 11\n*/\n";
    text += "#pragma enable undo\n";
    const reading r = read_text(text);
    // The first of each kind is at 1:5, 2:1 and 121:1. The other 118 warnings reach only the
    // counts.
    EXPECT_EQ(r.diagnostics, "1:5 warning\n2:1 warning\n121:1 warning\n");
    EXPECT_EQ(r.counted, std::to_string(warned_no_old) + ":60 " + std::to_string(warned_stray_comment_end) + ":60 " +
                             std::to_string(warned_useless_pragma) + ":1 ");
    std::string wrong;
    // One old byte against two new ones is an error on each line, and the lines do not depend on
    // each other, so there are 150 errors.
    for (int i = 0; i < 150; ++i) wrong += "10: 11 2233\n";
    const reading errors = read_text(wrong);
    EXPECT_EQ(errors.errors, 150u);
    EXPECT_EQ(errors.errors_told, 100u);
    // Counts the lines that the sink wrote, so errors_told is checked against what was really told
    // and not only against itself.
    EXPECT_EQ(std::count(errors.diagnostics.begin(), errors.diagnostics.end(), '\n'), 100);
    // A second patch on the same reader starts its counts anew.
    const reading again = read_text("10: 11\n");
    EXPECT_EQ(again.counted, std::to_string(warned_no_old) + ":1 ");
    // If the number told were kept from the patch before, it would stand at its limit of 100 and
    // the errors of the next patch would go unheard.
    EXPECT_EQ(again.errors_told, 0u);
}

// The first pass that chooses a file's encoding, over the text in pieces of
// every size: sequences cut at every place.
struct scan_case {
    const char* name;
    std::string text;
    // What the scan must choose. It is windows_1251 or utf8 in every case, as the scan is there to
    // settle the question before the reader starts.
    vkp_encoding encoding;
};

class VkpEncodingScan : public testing::TestWithParam<scan_case> {};

TEST_P(VkpEncodingScan, ChoosesUtf8OnlyForValidUtf8) {
    const scan_case& c = GetParam();
    // Goes one past the length, so the last round is the whole text in one call. For the empty
    // text only piece 1 is tried and nothing is scanned, so the answer comes from the fresh scan
    // alone.
    for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
        // A new scan for each piece size, since it carries a sequence that has begun from one call
        // to the next.
        vkp_encoding_scan scan{};
        for (std::size_t at = 0; at < c.text.size(); at += piece)
            scan_vkp_encoding(scan, c.text.data() + at, std::min(piece, c.text.size() - at));
        // Asked only after the last piece, because a sequence still open at the end decides too:
        // E2 82 lacks its third byte, and the text is then not UTF-8.
        EXPECT_EQ(scanned_vkp_encoding(scan), c.encoding) << piece;
    }
}

// 37 bytes, so what follows starts at no multiple of 8 or 16. A scan that passes over ASCII in
// blocks meets it in the middle of one.
const std::string ascii_words(37, 'a');

// Plain ASCII is the same in both encodings and gives windows_1251, as nothing in it speaks for
// UTF-8. D0 9F is valid in both, one letter or two, and UTF-8 wins. Well-formed lead and
// continuation bytes are not enough: E0 80 80 spells a value that fits in fewer bytes, ED A0 80 is
// the surrogate U+D800, and F4 90 80 80 is U+110000, one above the last code point.
INSTANTIATE_TEST_SUITE_P(
    Table, VkpEncodingScan,
    testing::Values(scan_case{"Empty", "", vkp_encoding::windows_1251},
                    scan_case{"AsciiOnly", ascii_words + "\n" + ascii_words, vkp_encoding::windows_1251},
                    scan_case{"TwoBytes", ascii_words + "\xD0\x90" + ascii_words, vkp_encoding::utf8},
                    scan_case{"ThreeBytes", "\xE2\x82\xAC" + ascii_words, vkp_encoding::utf8},
                    scan_case{"FourBytes", ascii_words + "\xF0\x9F\x98\x80", vkp_encoding::utf8},
                    scan_case{"CutAtTheEnd", ascii_words + "\xE2\x82", vkp_encoding::windows_1251},
                    scan_case{"Windows1251", "\xC7\xE2\xF3\xEA", vkp_encoding::windows_1251},
                    scan_case{"LoneContinuation", "\x80", vkp_encoding::windows_1251},
                    scan_case{"Overlong", "\xC0\x80", vkp_encoding::windows_1251},
                    scan_case{"OverlongThree", "\xE0\x80\x80", vkp_encoding::windows_1251},
                    scan_case{"Surrogate", "\xED\xA0\x80", vkp_encoding::windows_1251},
                    scan_case{"AboveUnicode", "\xF4\x90\x80\x80", vkp_encoding::windows_1251},
                    scan_case{"ValidThenNot", "\xD0\x90" + ascii_words + "\xC0", vkp_encoding::windows_1251},
                    scan_case{"Utf8LooksLikeWindows1251", "\xD0\x9F", vkp_encoding::utf8}),
    case_name());

// Compares the full texts, in the order of the lines. A change of wording in the reader shows up
// here, while the tables with their positions stay as they are.
TEST(VkpFormat, EachProblemSaysWhatIsWrong) {
    const reading r = read_text("10: 11 2233\n+ 1\n#pragma enable foo\n10: 11 22 33\n");
    EXPECT_EQ(r.messages,
              "the old data (1 bytes) are shorter than the new data (2 bytes)\n"
              "an offset line is + or -, an optional 0x and hex digits\n"
              "an unknown pragma '#pragma enable foo': a pragma is \"#pragma enable NAME\" or \"#pragma disable "
              "NAME\", NAME one of old_equal_ff, undo, warn_no_old_on_apply, warn_if_new_exist_on_apply, "
              "warn_if_old_exist_on_undo\n"
              "a record has at most two data fields, the old data and the new\n");
    // All four are counted, so none of these errors ends the reading.
    EXPECT_EQ(r.errors, 4u);
}

// A message may quote the patch, and it may end up on a terminal, where a raw control character
// would be obeyed instead of shown.
TEST(VkpFormat, QuotedTextHasNoRawControlCharacters) {
    const reading r = read_text("#pragma enable \x1B[31m\n");
    // The doubled backslash makes this the four visible characters of an escape, not the byte. The
    // next check makes sure that the raw byte is not there as well.
    EXPECT_NE(r.messages.find("\\x1B[31m"), std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.find('\x1B'), std::string::npos);
    // In UTF-8 a C1 control and a bidirectional override are escaped too.
    const reading wide = read_text("#pragma enable \xC2\x9B" "31m \xE2\x80\xAE\n", 0, vkp_encoding::utf8);
    EXPECT_NE(wide.messages.find("\\xC2\\x9B31m \\xE2\\x80\\xAE"), std::string::npos) << wide.messages;
}

// A comment line longer than the reader's window, which it passes over as the
// bytes come: what it finds there stands where it stands in a short line,
// whatever pieces cut the line and its characters.
struct long_comment_case {
    const char* name;
    std::string before;  // the line's first bytes, then 100,000 x
    std::string after;   // the rest of the patch
    vkp_encoding encoding;
    std::string shown;
    std::string diagnostics;
};

class VkpLongComment : public testing::TestWithParam<long_comment_case> {};

// What is compared is mostly the column: it has to be counted while the line's bytes are dropped,
// and in characters, not bytes.
TEST_P(VkpLongComment, IsPassedOverWithItsPositions) {
    const long_comment_case& c = GetParam();
    // The x start right after before, so the first character of after stands at the number of
    // characters in before plus 100,001.
    const std::string text = c.before + std::string(100000, 'x') + c.after;
    // Read whole, the line is read as a short one is: the other pieces are held to it.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{65535}}) {
        // Only the piece varies here. The window stays the reader's own, which the line is meant
        // to exceed.
        const reading r = read_text(text, piece, c.encoding);
        EXPECT_EQ(r.shown, c.shown) << piece;
        EXPECT_EQ(r.diagnostics, c.diagnostics) << piece << "\n" << r.messages;
    }
}

// "# " is two characters, so the NUL after the x is at 100003, and after "// " the bad byte is at
// 100004. In NulAfterNotUtf8 the start is three characters in four bytes: FF stands at 100004, "a"
// at 100005 and the NUL at 100006, and only the NUL is told. A NUL ends the reading, so the record
// after it is missing from shown, while after a byte that is not UTF-8 the next line is read.
// 70,000 tabs count as a character each, which gives 170003.
INSTANTIATE_TEST_SUITE_P(
    Table, VkpLongComment,
    testing::Values(
        long_comment_case{"Passes", "; ", "\n10: 11 22\n", vkp_encoding::windows_1251, "00000010: 11 22\n", ""},
        long_comment_case{"EndsTheFile", "\t// ", "", vkp_encoding::utf8, "", ""},
        long_comment_case{"NulByte", "# ", std::string("\0y\n10: 11 22\n", 13), vkp_encoding::windows_1251, "",
                          "1:100003 error\n"},
        long_comment_case{"NotUtf8", "// ", "\xFF\n10: 11 22\n", vkp_encoding::utf8, "00000010: 11 22\n",
                          "1:100004 error\n"},
        long_comment_case{"NulAfterNotUtf8", "; \xD0\x90", std::string("\xFF" "a\0\n", 4), vkp_encoding::utf8, "",
                          "1:100006 error\n"},
        long_comment_case{"SequenceThatTheLineEndCuts", "; ", "\xE2\x80\r\n10: 11 22\n", vkp_encoding::utf8,
                          "00000010: 11 22\n", "1:100003 error\n"},
        long_comment_case{"FirstHighByteTellsUtf8", "; ", "\xD0\x90\n10: 00 \"\xD0\x90\"\n",
                          vkp_encoding::by_first_high, "00000010: 00 C0\n", ""},
        long_comment_case{"FirstHighByteTellsWindows1251", "; ", "\xD0\xD0\n10: 0000 \"\xD0\x90\"\n",
                          vkp_encoding::by_first_high, "00000010: 0000 D090\n", ""},
        long_comment_case{"BlanksBeforeIt", std::string(70000, '\t') + "; ", std::string("\0\n", 2),
                          vkp_encoding::windows_1251, "", "1:170003 error\n"},
        long_comment_case{"ByteOrderMark", "\xEF\xBB\xBF; ", "\n10: 00 \"\xD0\x90\"\n",
                          vkp_encoding::windows_1251, "00000010: 00 C0\n", ""}),
    case_name());

// A record's line longer than the window, read in parts, reads as a short
// one: its data in hex and in a string, and whatever follows them there (a
// comment, an error, a byte that is not UTF-8, a NUL byte, "/*"), each
// passed over or held as the rest of the line requires.
TEST(VkpFormat, LongRecordLinesReadAsShortOnes) {
    const std::string x(3000, 'x');
    // 1500 bytes of data. At 3000 digits the field alone is longer than the largest window used
    // below, so it is cut at least twice.
    const std::string hex(3000, 'A');
    // Each text puts something different behind the data or in its place. Most have a second line,
    // or end soon after the long part, so that a reader which lost its place in the long line
    // would go wrong in what it shows or tells.
    const std::string texts[] = {
        "10: " + hex + " ; " + x + "\n11: 11 22\n",
        "10: 0000 11 !" + x + "\n11: 11 22\n",
        "!" + x + "\n11: 11 22\n",
        "10: 00 \"" + x + "\" // " + x + "\n",
        "10: 0000 1122 #pragma " + x + "\n",
        "10: 0000 1122 # " + x + "\n",
        "10: 0000 1122 /* " + x + " */ ; c\n11: 11 22\n",
        "10: 0000 1122 ; " + x + "\xFF" + x + "\n11: 11 22\n",
        std::string("10: 0000 1122 ; ") + x + std::string("\0", 1) + x + "\n11: 11 22\n",
        "10: \"\xD0\x90" + x + "\xD0\x90\" ; \xD0\x90" + x + "\n",
    };
    for (const std::string& text : texts) {
        // The same bytes take two paths: FF in a comment is a letter in Windows-1251 and an error
        // in UTF-8, and D0 90 in a string gives two bytes in the one and a single byte in the
        // other.
        for (const vkp_encoding encoding : {vkp_encoding::windows_1251, vkp_encoding::utf8}) {
            // The reference is the reading with the reader's own window and the text in one piece.
            // No expected output is written down here, so this test shows only that the cuts
            // change nothing.
            const reading whole = read_text(text, 0, encoding);
            // A window of 1 can hold no whole item and no whole UTF-8 letter, 64 cuts the long
            // parts many times, and 1000 only a few times.
            for (const std::size_t window : {1u, 64u, 1000u}) {
                for (const std::size_t piece : {1u, 7u, 1000u}) {
                    const reading cut = read_text(text, piece, encoding, nullptr, window);
                    // The start of the text is printed to tell the ten apart, as the values
                    // themselves run to thousands of characters.
                    EXPECT_EQ(cut.shown, whole.shown) << window << " " << piece << " " << text.substr(0, 20);
                    EXPECT_EQ(cut.messages, whole.messages) << window << " " << piece << " " << text.substr(0, 20);
                    EXPECT_EQ(cut.diagnostics, whole.diagnostics) << window << " " << piece;
                }
            }
        }
    }
}

TEST(VkpFormat, LongLinesAndManyJoinsTakeNoShortcut) {
    // A line of megabytes, and a record joined over many lines.
    std::string long_line = "10: " + std::string(4 * 1024 * 1024, 'A') + " " + std::string(4 * 1024 * 1024, 'B') + "\n";
    // About 8 MiB in pieces of 100,000 bytes takes 84 calls, all for one line.
    const reading big = read_text(long_line, 100000);
    // The line comes out as it went in, except that the address "10" is written with eight digits,
    // which adds six characters. Only the size is compared, so a failure does not print megabytes.
    ASSERT_EQ(big.shown.size(), long_line.size() + 6);
    EXPECT_EQ(big.diagnostics, "");
    std::string joined = "10: ";
    std::string expected = "00000010: ";
    for (int i = 0; i < 20000; ++i) {
        // Each line is two digits, a backslash and a line end. The join leaves no gap in a run of
        // hex digits, so all 20,000 bytes become one field.
        joined += "AB\\\n";
        expected += "AB";
    }
    // The last join needs a line to join to. This empty one adds nothing and ends the record.
    joined += "\n";
    expected += "\n";
    const reading many = read_text(joined);
    EXPECT_EQ(many.shown, expected);
    EXPECT_EQ(many.diagnostics, "1:5 warning\n");
}

}  // namespace

namespace {

// The hex digits sixteen and eight at a time against a digit at a time, at
// every start and length over text of digits broken by every kind of other
// character.
TEST(HexRun, WordsAgreeWithDigits) {
    // The table that both ways of reading digits share: a digit's value, or -1 for any other byte.
    // It is signed char by name because plain char may be unsigned, and then no entry would be
    // below zero.
    signed char values[256];
    for (int c = 0; c < 256; ++c) values[c] = -1;
    for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<signed char>(c);
    // One assignment serves both cases of a letter, so "a" and "A" are both 10.
    for (int c = 0; c < 6; ++c) values['A' + c] = values['a' + c] = static_cast<signed char>(10 + c);
    std::string text;
    // Each round adds 26 digits and one other byte, 27 in all. As 27 is odd, the breaks fall at a
    // different place within a block of 8 or 16 each time. Where c is a digit itself, the run
    // simply goes on.
    for (int c = 0; c < 256; ++c) {
        text += "0123456789abcdefABCDEF0F1e";
        text += static_cast<char>(c);
    }
    // 64 starts cover each offset within a block of 16 several times over, and also starts close
    // before a break, where the run is short or empty.
    for (std::size_t start = 0; start < 64; ++start) {
        // Steps of 7 give odd and even lengths, beginning with 0. The bound keeps every read
        // inside the text.
        for (std::size_t length = 0; start + length <= text.size(); length += 7) {
            // The reference, a byte at a time: it stops at the first byte that is no digit or at
            // length, whichever comes first. From start 0 the first break is at 26, so length 21
            // gives 21 and length 28 gives 26.
            std::size_t plain = 0;
            while (plain < length && values[static_cast<unsigned char>(text[start + plain])] >= 0) ++plain;
            // Clears the lowest bit, as two digits make a byte: a run of 21 is decoded as 20
            // digits into 10 bytes, and the last digit is left out.
            const std::size_t even = plain & ~std::size_t{1};
            std::vector<unsigned char> expected(even / 2);
            // The first digit of a pair is the high half: "4" and "5" give 4 << 4 | 5, which is 45
            // in hex. The casts to unsigned char keep bytes above 7F from becoming negative
            // indexes.
            for (std::size_t i = 0; i < even; i += 2)
                expected[i / 2] = static_cast<unsigned char>(values[static_cast<unsigned char>(text[start + i])] << 4 |
                                                             values[static_cast<unsigned char>(text[start + i + 1])]);
            // Exactly as large as the result. With no pair of digits it is empty and its data()
            // may be null, so decoding 0 digits must write nothing.
            std::vector<unsigned char> decoded(even / 2);
            // Asserted before the decoding, and fatal: once a length is wrong, the thousands of
            // rounds left would only repeat the failure.
            ASSERT_EQ(hex_run_length_by_words(text.data() + start, length, values), plain) << start << " " << length;
            // Gets the even length, never the raw one, since the room behind decoded is for whole
            // pairs only.
            decode_hex_run_by_words(text.data() + start, even, decoded.data(), values);
            ASSERT_EQ(decoded, expected);
#if defined(__SSE2__)
            // The vector versions are held to the same reference, and only where the compiler
            // offers SSE2. Elsewhere the word versions are the only ones tested.
            ASSERT_EQ(hex_run_length_by_vectors(text.data() + start, length, values), plain) << start << " " << length;
            // Writes over the bytes that the word version left in decoded, so the comparison after
            // it is with this call's output wherever it writes.
            decode_hex_run_by_vectors(text.data() + start, even, decoded.data(), values);
            ASSERT_EQ(decoded, expected);
#endif
        }
    }
}

}  // namespace
