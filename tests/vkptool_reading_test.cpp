// vkptool reading patches as a user has them: the same patch in Windows-1251
// and in UTF-8, UTF-16 text, lines joined in a number, and floods of one
// warning or of errors, through `show` and `check`, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// A patch file's bytes, and what `vkptool show` of it writes and ends with.
struct reading_case {
    const char* name;
    std::string patch;
    std::string out;
    std::string err;
    int status;
};

// "; Звук", a record with the string "Звук" and one with 'Зв', in either
// encoding.
const std::string sound_1251 = "; \xC7\xE2\xF3\xEA\r\n10: 00000000 \"\xC7\xE2\xF3\xEA\"\r\n11: 00000000 '\xC7\xE2'\r\n";
const std::string sound_utf8 = "; \xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\n10: 00000000 \"\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\"\n"
                               "11: 00000000 '\xD0\x97\xD0\xB2'\n";
const std::string sound_shown = "00000010: 00000000 C7E2F3EA\n00000011: 00000000 17043204\n";

const std::string utf16_error =
    "p.vkp:1:1: error: UTF-16 text (Notepad's \"Unicode\"), which vkptool does not read: save the patch as "
    "Windows-1251 or UTF-8\n";

// "10: 11 22" and a line end in UTF-16, little- or big-endian.
std::string utf16(bool little_endian) {
    std::string text;
    for (const char c : std::string("10: 11 22\r\n")) {
        if (!little_endian) text += '\0';
        text += c;
        if (little_endian) text += '\0';
    }
    return text;
}

std::string records_without_old_data(int count) {
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%X: 11\n", i);
        text += line;
    }
    return text;
}

std::string shown_without_old_data(int count) {
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%08X: 11\n", i);
        text += line;
    }
    return text;
}

std::string records_with_errors(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "10: 11 2233\n";
    return text;
}

std::string told_errors(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "p.vkp:" + std::to_string(i) + ":5: error: the old data (1 bytes) are shorter than the new data (2 bytes)\n";
    return text;
}

std::string repeated(const std::string& line, int count) {
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

class Reading : public testing::TestWithParam<reading_case> {};

TEST_P(Reading, ShowsExactly) {
    const reading_case& c = GetParam();
    write_text("p.vkp", c.patch);
    const program_result result = run_program(vkptool_path, {"show", "p.vkp"});
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
    std::remove("p.vkp");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reading,
    testing::Values(
        reading_case{"Windows1251", sound_1251, sound_shown, "", 0},
        reading_case{"Utf8", sound_utf8, sound_shown, "", 0},
        reading_case{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + sound_utf8, sound_shown, "", 0},
        // As the community's git mirror has its patches: a name and an emoji
        // that Windows-1251 lacks in comments.
        reading_case{"MirrorPatch",
                     "; by \xC5\x81ukasz \xF0\x9F\x98\x80\n/* \xE2\x84\x96 \xC5\xBB */\n" + sound_utf8 + "; \xC5\x81\n",
                     sound_shown, "", 0},
        reading_case{"Utf8StringCharacterThatWindows1251Lacks", "10: 00 \"\xC5\x81\"\n20: 00 11\n", "00000020: 00 11\n",
                     "p.vkp:1:9: error: a character that Windows-1251 lacks, in a string\n", 2},
        // Bytes above 7F that are not all UTF-8: Windows-1251, whatever
        // their first pair looks like.
        reading_case{"Windows1251ThatStartsAsUtf8", "; \xD0\x9F\n10: 00 \"\xC0\"\n", "00000010: 00 C0\n", "", 0},
        reading_case{"Utf16LittleEndianWithMark", "\xFF\xFE" + utf16(true), "", utf16_error, 2},
        reading_case{"Utf16BigEndianWithMark", "\xFE\xFF" + utf16(false), "", utf16_error, 2},
        reading_case{"Utf16LittleEndian", utf16(true), "", utf16_error, 2},
        reading_case{"Utf16BigEndian", utf16(false), "", utf16_error, 2},
        // A line end ends the number before it.
        reading_case{"JoinEndsTheNumber", "0012AB: 0x11\\\n22 AABB\n", "000012AB: 1122 AABB\n", "", 0},
        reading_case{"JoinEndsTheHexBytes", "0012AB: 00112\\\n23344 AABBCCDDEE\n", "",
                     "p.vkp:1:9: error: hex bytes with an odd number of digits\n", 2},
        reading_case{"CommentRightAfterANumber", "0012AB: 1122 0x1122//c\n", "",
                     "p.vkp:1:20: error: a comment right after a number: write a blank between\n", 2},
        reading_case{"SixtyRecordsWithoutOldData", records_without_old_data(60), shown_without_old_data(60),
                     "p.vkp:1:4: warning: a record without old data: undo is impossible\n"
                     "p.vkp: warning: 59 more like this\n",
                     0},
        reading_case{"AHundredErrorsTold", records_with_errors(150), "", told_errors(100) + "p.vkp: 50 more errors\n",
                     2},
        reading_case{"AMillionCommentEnds", repeated("*/\n", 1000000), "",
                     "p.vkp:1:1: warning: a \"*/\" without a comment to end\n"
                     "p.vkp: warning: 999999 more like this\n",
                     0}),
    case_name());

// check, apply and undo read their patches as show does: one warning of a
// kind, and the count.
TEST(Reading, CheckCountsWarningsAsShowDoes) {
    write_text("image.bin", std::string(4096, '\xFF'));
    write_text("p.vkp", records_without_old_data(60));
    const program_result result = run_program(vkptool_path, {"check", "image.bin", "p.vkp"});
    EXPECT_NE(result.err.find(text_lines("p.vkp:1:4: warning: a record without old data: undo is impossible\n"
                                         "p.vkp: warning: 59 more like this\n")),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("p.vkp:2:"), std::string::npos) << result.err;
    std::remove("image.bin");
    std::remove("p.vkp");
}

#ifndef _WIN32
// Standard input cannot be read twice: its first byte above 7F decides.
program_result show_standard_input(const std::string& patch) {
    write_text("input.vkp", patch);
    const int fd = open("input.vkp", O_RDONLY);
    run_options options;
    options.stdin_fd = fd;
    const program_result result = run_program(vkptool_path, {"show", "-"}, options);
    close(fd);
    std::remove("input.vkp");
    return result;
}

TEST(Reading, StandardInputInEitherEncoding) {
    for (const std::string& patch : {sound_1251, sound_utf8}) {
        const program_result result = show_standard_input(patch);
        EXPECT_EQ(result.out, sound_shown);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    const program_result wide = show_standard_input("\xFF\xFE" + utf16(true));
    EXPECT_EQ(wide.out, "");
    EXPECT_EQ(wide.err, "<stdin>" + utf16_error.substr(5));
    EXPECT_EQ(wide.status, 2);
}
#endif

}  // namespace
