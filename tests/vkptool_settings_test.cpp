// vkptool filling the placeholders of a patch with --set NAME=HH: every name
// the reader knows, runs of them, a value missing, unknown, malformed or given
// twice, and one that no patch uses, through show, check, apply and undo, byte
// for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// A patch whose profile number its user chooses.
const std::string profile_patch = "0100: 201C NN20 ; NN is the profile number, 01 to 03\n";

// Ends the message of a mistake in the command line. An error inside the patch, told with file,
// line and column, comes without it, so the expected text also shows which of the two was found.
const std::string usage_hint = "Try 'vkptool --help'.\n";

// A patch file's bytes, a command on it (its file is p.vkp), and what vkptool
// writes and ends with.
struct setting_case {
    const char* name;
    std::string patch;
    // Everything after the program's name, the command included, so that a case can put --set
    // before the command, after the file names or last with nothing behind it.
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    // Warnings leave it at 0: UsedByNoPatch expects two of them and still 0. Errors in the patch
    // and mistakes in the command line both end with 2.
    int status;
};

// n placeholders NN in a row, and n bytes of value: 01, 02 and on.
std::string placeholders(std::size_t n) {
    std::string text;
    // No blank or comma goes between the pairs, since a comma ends a run, as RunOfItsLength shows;
    // 64 rounds give one run of 64 placeholders.
    for (std::size_t i = 0; i < n; ++i) text += "NN";
    return text;
}

std::string counted_bytes(std::size_t n) {
    std::string text;
    // Room for two digits and the terminating zero. That holds up to n = 255; the 256th value,
    // 100, would be cut to "10". The longest call here asks for 65 bytes and ends with 41.
    char byte[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Counting from 1 makes the bytes differ from one another and from the zeros of the old
        // data, so a byte lost, repeated or out of place changes the output. The cast is needed
        // because %X reads an unsigned int, which std::size_t need not be.
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(i + 1));
        text += byte;
    }
    return text;
}

// Gives the option and its value as one argument, where the other cases pass two. In "--set=NN=03"
// the first equals sign ends the option and the second parts the name from its value.
std::string set(const std::string& value) { return "--set=" + value; }

// TEST_P needs a class of this name to derive from; it holds no state. The plain TESTs below share
// only the word Settings: theirs is the suite "Settings", while the table's is "Table/Settings".
class Settings : public testing::TestWithParam<setting_case> {};

// Each case writes, reads and removes the same p.vkp in the current folder, so two cases must not
// run there at once. The checks are EXPECT, not ASSERT, so a failing case still reports all three
// results and still removes its file.
TEST_P(Settings, SayExactly) {
    const setting_case& c = GetParam();
    write_text("p.vkp", c.patch);
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    // The whole stream is compared, so one warning too many fails a case, as does a changed order
    // of messages.
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
    std::remove("p.vkp");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    testing::Values(
        setting_case{"EveryName",
                     "10: 000000000000000000000000 ??XXxxYYyyZZzzHHhhNNnnNn\n",
                     {"show", "--set", "?\?=01", "--set", "XX=02", "--set", "xx=03", "--set", "YY=04", "--set", "yy=05",
                      "--set", "ZZ=06", "--set", "zz=07", "--set", "HH=08", "--set", "hh=09", "--set", "NN=0a", "--set",
                      "nn=0B", "--set", "Nn=0c", "p.vkp"},
                     "00000010: 000000000000000000000000 0102030405060708090A0B0C\n", "", 0},
        setting_case{"OneByte", profile_patch, {"show", "--set", "NN=02", "p.vkp"}, "00000100: 201C 0220\n", "", 0},
        setting_case{"ValueInTheSameArgument", profile_patch, {"show", set("NN=03"), "p.vkp"}, "00000100: 201C 0320\n",
                     "", 0},
        setting_case{"AfterTheNames", profile_patch, {"show", "p.vkp", "--set", "NN=01"}, "00000100: 201C 0120\n", "", 0},
        setting_case{"MissingValue", profile_patch, {"show", "p.vkp"}, "",
                     "p.vkp:1:12: error: a placeholder NN: give its byte with --set NN=HH\n", 2},
        setting_case{"ValueOfAnotherName", profile_patch, {"show", "--set", "nn=01", "p.vkp"}, "",
                     "p.vkp:1:12: error: a placeholder NN: give its byte with --set NN=HH\n"
                     "vkptool: warning: --set nn=01 is used by no patch; the patches write NN\n",
                     2},
        setting_case{"UsedByNoPatch", "10: 00 11\n", {"show", "--set", "XX=01", "--set", "NN=0102", "p.vkp"},
                     "00000010: 00 11\n",
                     "vkptool: warning: --set XX=01 is used by no patch\n"
                     "vkptool: warning: --set NN=0102 is used by no patch\n",
                     0},
        setting_case{"RunOfItsLength", "10: 00000000 NNNN,NN\n", {"show", "--set", "NN=0102", "p.vkp"}, "",
                     "p.vkp:1:19: error: a placeholder NN alone, where --set NN=0102 gives 2 bytes: give its byte "
                     "with --set NN=HH\n",
                     2},
        setting_case{"RunFilled", "10: 000000 NNNN11\n", {"show", "--set", "NN=A1B2", "p.vkp"},
                     "00000010: 000000 A1B211\n", "", 0},
        // A run is one value of its length: one byte does not fill it.
        setting_case{"OneByteOnARun", "10: 000000 NNNNNN\n", {"show", "--set", "NN=07", "p.vkp"}, "",
                     "p.vkp:1:12: error: a run of 3 placeholders NN, where --set NN=07 gives 1 byte: give 3 bytes with "
                     "--set NN=HHHHHH\n",
                     2},
        setting_case{"RunWithoutValue", "43F984: FAE200D3 xxxxxxxx\n", {"show", "p.vkp"}, "",
                     "p.vkp:1:18: error: a run of 4 placeholders xx: give 4 bytes with --set xx=HHHHHHHH\n", 2},
        setting_case{"ValueInAnotherCase", "10: 00 xx\n", {"show", "--set", "XX=10", "p.vkp"}, "",
                     "p.vkp:1:8: error: a placeholder xx: give its byte with --set xx=HH\n"
                     "vkptool: warning: --set XX=10 is used by no patch; the patches write xx\n",
                     2},
        setting_case{"RunOfAnotherLength", "10: 000000 NNNNNN\n", {"show", "--set", "NN=0102", "p.vkp"}, "",
                     "p.vkp:1:12: error: a run of 3 placeholders NN, where --set NN=0102 gives 2 bytes: give 3 bytes "
                     "with --set NN=HHHHHH\n",
                     2},
        // The longest value, and one byte more.
        setting_case{"SixtyFourBytes", "10: " + std::string(128, '0') + " " + placeholders(64) + "\n",
                     {"show", "--set", "NN=" + counted_bytes(64), "p.vkp"},
                     "00000010: " + std::string(128, '0') + " " + counted_bytes(64) + "\n", "", 0},
        setting_case{"SixtyFiveBytes", profile_patch, {"show", "--set", "NN=" + counted_bytes(65), "p.vkp"}, "",
                     "vkptool: option '--set': the value of NN has 65 bytes, more than 64\n" + usage_hint,
                     2},
        setting_case{"InOldData", "10: NN20 0000\n", {"show", "--set", "NN=01", "p.vkp"}, "",
                     "p.vkp:1:5: error: a placeholder NN in the old data, which stand for the image's own bytes: --set "
                     "fills the new data only\n"
                     "vkptool: warning: --set NN=01 is used by no patch\n",
                     2},
        setting_case{"UnknownName", profile_patch, {"show", "--set", "AB=01", "p.vkp"}, "",
                     "vkptool: option '--set': 'AB' is no placeholder; the placeholders are ??, XX, xx, YY, yy, ZZ, "
                     "zz, HH, hh, NN, nn and Nn\n" + usage_hint,
                     2},
        setting_case{"EmptyName", profile_patch, {"show", "--set", "=01", "p.vkp"}, "",
                     "vkptool: option '--set': '' is no placeholder; the placeholders are ??, XX, xx, YY, yy, ZZ, "
                     "zz, HH, hh, NN, nn and Nn\n" + usage_hint,
                     2},
        setting_case{"NameEscaped", profile_patch, {"show", "--set", "\x1B[31mN=01", "p.vkp"}, "",
                     "vkptool: option '--set': '\\x1B[31mN' is no placeholder; the placeholders are ??, XX, xx, YY, "
                     "yy, ZZ, zz, HH, hh, NN, nn and Nn\n" + usage_hint,
                     2},
        setting_case{"WithoutValue", profile_patch, {"show", "--set", "NN", "p.vkp"}, "",
                     "vkptool: option '--set' takes NAME=HH, a placeholder and its byte in hex (NN=01), not 'NN'\n" +
                         usage_hint,
                     2},
        setting_case{"EmptyValue", profile_patch, {"show", "--set", "NN=", "p.vkp"}, "",
                     "vkptool: option '--set': 'NN=' gives no hex bytes: two hex digits a byte (NN=01, or NN=0102 for "
                     "a run of two)\n" + usage_hint,
                     2},
        setting_case{"OddDigits", profile_patch, {"show", "--set", "NN=123", "p.vkp"}, "",
                     "vkptool: option '--set': 'NN=123' gives no hex bytes: two hex digits a byte (NN=01, or NN=0102 "
                     "for a run of two)\n" + usage_hint,
                     2},
        setting_case{"NotHex", profile_patch, {"show", set("NN=0G"), "p.vkp"}, "",
                     "vkptool: option '--set': 'NN=0G' gives no hex bytes: two hex digits a byte (NN=01, or NN=0102 "
                     "for a run of two)\n" + usage_hint,
                     2},
        setting_case{"NameTwice", profile_patch, {"show", "--set", "NN=01", "p.vkp", "--set", "NN=01"}, "",
                     "vkptool: option '--set' is given twice for NN\n" + usage_hint, 2},
        setting_case{"NamesInTwoCases", "10: 0000 NNnn\n", {"show", "--set", "NN=01", "--set", "nn=02", "p.vkp"},
                     "00000010: 0000 0102\n", "", 0},
        setting_case{"NeedsAnArgument", profile_patch, {"show", "p.vkp", "--set"}, "",
                     "vkptool: option '--set' needs an argument\n" + usage_hint, 2},
        setting_case{"BeforeTheCommand", profile_patch, {"--set", "NN=01", "show", "p.vkp"}, "",
                     "vkptool: option '--set' comes after the command\n" + usage_hint, 2},
        // The warning comes once every patch is read: the second one uses it.
        setting_case{"UsedByALaterPatch", "10: 00 11\n", {"show", "--set", "NN=01", "p.vkp", "p.vkp"},
                     "00000010: 00 11\n00000010: 00 11\n", "vkptool: warning: --set NN=01 is used by no patch\n", 0}),
    case_name());

// An image that holds the profile patch's old data at 0100.
std::string profile_image() {
    // Built by count, so the zeros are part of the string and comparisons cover all 4096 bytes.
    std::string image(4096, '\0');
    // These two bytes must stay equal to the old data 201C of profile_patch, and their place to
    // its address 0100; otherwise the first check would no longer find the patch applicable.
    image[0x100] = '\x20';
    image[0x101] = '\x1C';
    return image;
}

// check, apply and undo fill the placeholders as show does, and the
// patched image checks as applied with the same value only.
TEST(Settings, CheckApplyAndUndoFillTheNewData) {
    write_text("image.bin", profile_image());
    write_text("p.vkp", profile_patch);
    const program_result check = run_program(vkptool_path, {"check", "--set", "NN=02", "image.bin", "p.vkp"});
    EXPECT_EQ(check.out, text_lines("p.vkp: applicable\n"));
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.status, 0);

    const program_result apply =
        run_program(vkptool_path, {"apply", "-o", "out.bin", "--set", "NN=02", "image.bin", "p.vkp"});
    EXPECT_EQ(apply.err, text_lines("vkptool: 1 patch applied to image.bin, 2 bytes changed: written to out.bin\n"));
    EXPECT_EQ(apply.status, 0);
    std::string expected = profile_image();
    expected[0x100] = '\x02';
    expected[0x101] = '\x20';
    EXPECT_EQ(read_whole("out.bin"), expected);

    const program_result applied = run_program(vkptool_path, {"check", "--set", "NN=02", "out.bin", "p.vkp"});
    EXPECT_EQ(applied.out, text_lines("p.vkp: applied\n"));
    EXPECT_EQ(applied.status, 0);
    const program_result other = run_program(vkptool_path, {"check", "--set", "NN=03", "out.bin", "p.vkp"});
    EXPECT_EQ(other.out,
              text_lines("p.vkp: does not fit: 1 of 1 record differs; the first at 00000100: the image holds 02 20, "
                         "the patch expects 20 1C\n"));
    EXPECT_EQ(other.status, 1);

    const program_result undo =
        run_program(vkptool_path, {"undo", "--set=NN=02", "-o", "back.bin", "out.bin", "p.vkp"});
    EXPECT_EQ(undo.err, text_lines("vkptool: 1 patch taken out of out.bin, 2 bytes changed: written to back.bin\n"));
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(read_whole("back.bin"), profile_image());
    for (const char* name : {"image.bin", "p.vkp", "out.bin", "back.bin"}) std::remove(name);
}

// A placeholder without a value is a patch with errors: check says so, and
// apply writes nothing; a setting that no patch uses is warned of after them.
TEST(Settings, WithoutAValueNothingIsWritten) {
    write_text("image.bin", profile_image());
    write_text("p.vkp", profile_patch);
    // XX is a known name that this patch lacks, so one run shows both the error for the unfilled
    // NN and the warning for the unused setting.
    const program_result check = run_program(vkptool_path, {"check", "--set", "XX=01", "image.bin", "p.vkp"});
    // The verdict goes to standard output and the errors to standard error, so "above" holds where
    // both streams reach one terminal.
    EXPECT_EQ(check.out, text_lines("p.vkp: has errors, which are shown above\n"));
    EXPECT_EQ(check.err, text_lines("p.vkp:1:12: error: a placeholder NN: give its byte with --set NN=HH\n"
                                    "vkptool: warning: --set XX=01 is used by no patch\n"));
    EXPECT_EQ(check.status, 2);
    // No --set at all here, so no warning about an unused one: standard error holds just the
    // patch's error and the closing line.
    const program_result apply = run_program(vkptool_path, {"apply", "-o", "out.bin", "image.bin", "p.vkp"});
    EXPECT_EQ(apply.err, text_lines("p.vkp:1:12: error: a placeholder NN: give its byte with --set NN=HH\n"
                                    "vkptool: a patch has errors: nothing was written\n"));
    EXPECT_EQ(apply.status, 2);
    // Opening for reading creates no file, so a null pointer shows that apply left no out.bin, not
    // even an empty one. An out.bin left in the folder by an earlier run would fail this line.
    EXPECT_EQ(std::fopen("out.bin", "rb"), nullptr);
    for (const char* name : {"image.bin", "p.vkp"}) std::remove(name);
}

}  // namespace
