// vkptool run as a user runs it: patches in, standard output, standard error
// and exit status compared byte for byte; and the editions' listings read back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <process.h>
// The Windows runtime has this function under the name with the underscore; the macro lets
// Fixtures use one spelling on both systems.
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

// Filled in by main before any test runs. The three paths hold as seen from inside the scratch
// folder, and they stand outside the unnamed namespace so that the other test file can link to
// them.
std::string vkptool_path;
std::string patchcmp1_path;
std::string patchcmp2_path;

// Replaces the file if it exists. Binary mode keeps line feeds and NULs exactly as given on
// Windows too, and the stream closes on return, so a program started next sees the whole content.
void write_text(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file. The callers
// compare with content that is not empty, so a missing output still fails them.
std::string read_whole(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> temporaries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.path().filename().string().rfind(".vkptool-", 0) == 0) names.push_back(entry.path().string());
    return names;
}

std::string vkptool;

#ifdef VKPTOOL_TEST_ADDRESS_LIMITS
program_result run_within(const std::string& program, std::size_t kib, const std::string& arguments) {
    return run_program("/bin/sh", {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" " + arguments, program});
}
#endif

void FolderPerTest::SetUp() {
    vkptool = std::filesystem::absolute(vkptool_path).string();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '.';
    enter_scratch_folder(folder_, name);
}

void FolderPerTest::TearDown() {
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    leave_scratch_folder(folder_);
}

namespace {

const std::string usage =
    "Usage:  vkptool show [--settings] [--set NAME=HH]... <patch>...\n"
    "        vkptool check [-b ADDRESS] [-v] [--only VERDICTS] [--json]\n"
    "                      [--all-conflicts] [--set NAME=HH]... <image> <patch>...\n"
    "        vkptool find [-b ADDRESS] [--json] <image> <pattern>...\n"
    "        vkptool apply [-b ADDRESS] [-q] [--force | --force-unfit] [--backup FILE]\n"
    "                      [--set NAME=HH]... -o <output> <image> <patch>...\n"
    "        vkptool undo  [-b ADDRESS] [-q] [--force | --force-unfit] [--backup FILE]\n"
    "                      [--set NAME=HH]... -o <output> <image> <patch>...\n"
    "        vkptool port  [-b ADDRESS] [--map ADDRESS] [--from OLD-IMAGE] [-o OUTPUT]\n"
    "                      [--json] [-v] [--set NAME=HH]... <image> <patch>...\n"
    "        vkptool -h | --help | --version\n"
    "\n";

// What follows the reason for a usage error.
const std::string try_help = "Try 'vkptool --help'.\n";

// Each test process works in a scratch folder of its own.
class Fixtures : public testing::Environment {
  public:
    void SetUp() override {
        enter_scratch_folder(folder_, "vkptool-e2e-" + std::to_string(getpid()));
        write_text("good.vkp", "; a patch\n#pragma disable undo\n+A0000000\n0100: 11 22\n0200: 0x1234 \"ab\"\n+0\n"
                               "#pragma enable undo\n");
        write_text("warned.vkp", "10: 11\r\n#pragma enable undo\r\n");
        write_text("wrong.vkp", "10: 11 22\n20: 11 2233\n30: 33 44\n");
        write_text("document.rtf.vkp", "{\\rtf1\\ansi 10: 11 22\\par }\n");
        write_text("binary.vkp", std::string("10: 11 22\n\x7F" "ELF\x02\x01\x00\x00", 18));
        std::filesystem::create_directory("folder.vkp");
    }
    void TearDown() override { leave_scratch_folder(folder_); }

  private:
    scratch_folder folder_;
};

// One run of vkptool: its arguments, and what it must write and end with.
struct command_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class Show : public testing::TestWithParam<command_case> {};

// Writes no files itself: the cases read those made by Fixtures::SetUp, so no other test may
// change them or create missing.vkp.
TEST_P(Show, WritesExactly) {
    const command_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

// Warnings leave the status at 0, and any error makes it 2. In EachPatchInTurn the missing file in
// the middle does not stop good.vkp from being shown, but it still decides the status. BinaryFile
// shows the record read before the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Show,
    testing::Values(
        command_case{"PlainForm", {"show", "good.vkp"},
                  "#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n", "", 0},
        command_case{"WarningsKeepStatusZero", {"show", "warned.vkp"}, "00000010: 11\n",
                  "warned.vkp:1:5: warning: a record without old data: undo is impossible\n"
                  "warned.vkp:2:1: warning: \"#pragma enable undo\" changes nothing: it is enabled already\n",
                  0},
        command_case{"ErrorGivesStatusTwo", {"show", "wrong.vkp"}, "00000010: 11 22\n00000030: 33 44\n",
                  "wrong.vkp:2:5: error: the old data (1 bytes) are shorter than the new data (2 bytes)\n", 2},
        command_case{"EachPatchInTurn", {"show", "warned.vkp", "missing.vkp", "good.vkp"},
                  "00000010: 11\n#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n",
                  "warned.vkp:1:5: warning: a record without old data: undo is impossible\n"
                  "warned.vkp:2:1: warning: \"#pragma enable undo\" changes nothing: it is enabled already\n"
                  "vkptool: cannot open 'missing.vkp': No such file or directory\n",
                  2},
        command_case{"Directory", {"show", "folder.vkp"}, "",
                  "vkptool: no patch in folder 'folder.vkp'\nTry 'vkptool --help'.\n", 2},
        command_case{"RtfDocument", {"show", "document.rtf.vkp"}, "",
                  "document.rtf.vkp:1:1: error: an RTF document, not a vkp patch\n", 2},
        command_case{"BinaryFile", {"show", "binary.vkp"}, "00000010: 11 22\n",
                  "binary.vkp:2:7: error: a NUL byte: a binary file, not a vkp patch\n", 2},
        command_case{"NoArguments", {}, "", usage, 2},
        command_case{"NoPatch", {"show"}, "",
                  "vkptool: show needs at least one patch ('-' for standard input)\n" + try_help, 2},
        command_case{"UnknownCommand", {"apply-all", "good.vkp"}, "",
                  "vkptool: unknown command 'apply-all'\n" + try_help, 2}),
    case_name());

TEST(CommandLine, HelpAndVersion) {
    const program_result help = run_program(vkptool_path, {"--help"});
    EXPECT_EQ(help.out.rfind(text_lines("Usage:  vkptool show [--settings] [--set NAME=HH]... <patch>...\n"), 0), 0u) << help.out;
    // What the command line takes, and every status.
    for (const char* promise : {"vkptool -h | --help | --version", "  -h, --help  ", "options may stand anywhere after it",
                                "up to an argument \"--\"", "\"-bA0000000\"", "Status: 0 when", "1 when a patch does",
                                "for find, 0 when every pattern matched exactly",
                                "2 on"})
        EXPECT_NE(help.out.find(promise), std::string::npos) << promise;
    // Windows has no man: the zip holds the page as text.
#ifdef _WIN32
    EXPECT_NE(help.out.find("vkptool.txt, beside the program"), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("man vkptool"), std::string::npos) << help.out;
#endif
    EXPECT_EQ(help.status, 0);
    const program_result version = run_program(vkptool_path, {"--version"});
    EXPECT_EQ(version.out.rfind("vkptool (patchcmp) ", 0), 0u) << version.out;
    EXPECT_EQ(version.status, 0);
}

#ifndef _WIN32
TEST(Show, StandardInputIsDash) {
    const int fd = open("good.vkp", O_RDONLY);
    run_options options;
    options.stdin_fd = fd;
    const program_result result = run_program(vkptool_path, {"show", "-"}, options);
    close(fd);
    EXPECT_EQ(result.out, "#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n");
    EXPECT_EQ(result.status, 0);
}
#endif

// A patch of one line of megabytes, and one of many records: large input just
// works.
TEST(Show, LargePatches) {
    // The count of digits must stay even, or the data would be refused as an odd number of hex
    // digits. 6,291,456 digits are 3 MiB of data, and the line holds them twice.
    const std::string bytes(6 * 1024 * 1024, '5');
    write_text("long-line.vkp", "10: " + bytes + " " + bytes + "\n");
    const program_result line = run_program(vkptool_path, {"show", "long-line.vkp"});
    EXPECT_EQ(line.out, text_lines("00000010: " + bytes + " " + bytes + "\n"));
    EXPECT_EQ(line.status, 0);
    std::string many;
    std::string shown;
    // The longest line is 16 characters and the closing NUL: eight digits of address, colon,
    // space, two bytes with a space between them, and the line end.
    char text[64];
    // The new byte is the complement of the old one, so they always differ. For i = 1 the patch
    // says "4: 01 FE" and show must answer "00000004: 01 FE". The last address is C34FC.
    for (std::uint32_t i = 0; i < 200000; ++i) {
        std::snprintf(text, sizeof text, "%X: %02X %02X\n", i * 4, i & 0xFF, ~i & 0xFF);
        many += text;
        std::snprintf(text, sizeof text, "%08X: %02X %02X\n", i * 4, i & 0xFF, ~i & 0xFF);
        shown += text;
    }
    write_text("many.vkp", many);
    const program_result records = run_program(vkptool_path, {"show", "many.vkp"});
    EXPECT_EQ(records.out, text_lines(shown));
    EXPECT_EQ(records.status, 0);
    // These two files are megabytes large, so they go at once and not only with the scratch
    // folder.
    std::remove("long-line.vkp");
    std::remove("many.vkp");
}

// The listing in eight-digit addresses, as vkptool shows every record.
std::string eight_digit_addresses(const std::string& listing) {
    std::istringstream lines(listing);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        // getline takes away only the line feed; on Windows the listing's carriage return would be
        // left. The result has plain line feeds, and the caller passes it through text_lines
        // again.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The colon's position is the number of address digits, so "FFF000:" at 6 gets two zeros.
        // Every line must have its colon at index 8 or before, since the subtraction is unsigned.
        const std::size_t colon = line.find(':');
        out += std::string(8 - colon, '0') + line + "\n";
    }
    return out;
}

// Every listing of both editions, on randomly patched pairs, read back by
// vkptool: what it shows is the listing itself.
TEST(EditionListings, ReadBackAsThemselves) {
    // The seed is fixed and the standard defines this generator's output, so the original bytes
    // are the same on every platform. Which of them get patched may still differ, because the
    // distribution is left to each library.
    std::mt19937_64 random(20261224);
    std::vector<char> original(20000);
    for (char& byte : original) byte = static_cast<char>(random());
    for (double share : {0.02, 0.3, 1.0}) {
        std::vector<char> patched = original;
        // The xor value is 1 to 255, never 0, so a chosen byte always changes. The distribution
        // stays below 1, so with a share of 1.0 every byte is chosen.
        for (char& byte : patched)
            if (std::uniform_real_distribution<double>(0, 1)(random) < share)
                byte = static_cast<char>(byte ^ static_cast<char>(1 + random() % 255));
        write_text("pair-original.bin", std::string(original.begin(), original.end()));
        write_text("pair-patched.bin", std::string(patched.begin(), patched.end()));
        // From FFF000 the addresses grow from six digits to seven after 4096 of the 20000 bytes,
        // so one listing can hold both widths.
        for (const char* address : {"0", "FFF000", "A0000000"}) {
            // Each run is a program and its one option, which stay at indexes 0 and 1 for the
            // trace and the command below.
            std::vector<std::vector<std::string>> runs = {{patchcmp1_path, "-v"}};
            for (const char* block : {"-1", "-3", "-16", "-64"}) runs.push_back({patchcmp2_path, block});
            for (const std::vector<std::string>& run : runs) {
                SCOPED_TRACE(testing::Message() << share << " patched, " << run[1] << ", from " << address);
                const program_result listing = run_program(
                    run[0], {run[1], "pair-original.bin", "pair-patched.bin", address});
                // The ASSERTs end the whole test at the first mismatch. The later steps build on
                // the listing, and 45 combinations would otherwise repeat the same failure.
                ASSERT_EQ(listing.status, 0);
                write_text("listing.vkp", listing.out);
                const program_result shown = run_program(vkptool_path, {"show", "listing.vkp"});
                // Nothing on standard error also means no warnings: the listings have old data for
                // every record and no odd forms.
                ASSERT_EQ(shown.err, "");
                ASSERT_EQ(shown.status, 0);
                ASSERT_EQ(shown.out, text_lines(eight_digit_addresses(listing.out)));
            }
        }
    }
}

// The files of the scratch folder whose names hold `part`: no temporary file
// may stay behind.
std::vector<std::string> files_named(const std::string& part) {
    // Looks for the part anywhere in the name, in this folder only and not below it. The tests
    // expect no match for "vkptool-", so no test may give a file of its own such a name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().find(part) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// Random pairs patched by both editions' listings: applied to the original
// they give the patched file, undone they give the original back, and check
// finds them applied in the patched file. Every output replaces a file that
// was there.
TEST(ImageCommands, EditionListingsRoundTrip) {
    std::mt19937_64 random(20261225);
    std::string original(12000, '\0');
    for (char& byte : original) byte = static_cast<char>(random());
    write_text("round-original.bin", original);
    for (double share : {0.02, 0.3, 1.0}) {
        std::string patched = original;
        for (char& byte : patched)
            if (std::uniform_real_distribution<double>(0, 1)(random) < share)
                byte = static_cast<char>(byte ^ static_cast<char>(1 + random() % 255));
        write_text("round-patched.bin", patched);
        for (const char* address : {"0", "A0000000"}) {
            std::vector<std::vector<std::string>> runs = {{patchcmp1_path, "-v"}};
            for (const char* block : {"-1", "-5", "-16", "-64"}) runs.push_back({patchcmp2_path, block});
            for (const std::vector<std::string>& run : runs) {
                SCOPED_TRACE(testing::Message() << share << " patched, " << run[1] << ", from " << address);
                const program_result listing =
                    run_program(run[0], {run[1], "round-original.bin", "round-patched.bin", address});
                ASSERT_EQ(listing.status, 0);
                write_text("round.vkp", listing.out);
                write_text("round-out.bin", "what was there before");
                const program_result applied = run_program(
                    vkptool_path, {"apply", "-q", "-b", address, "-o", "round-out.bin", "round-original.bin", "round.vkp"});
                ASSERT_EQ(applied.err, "");
                ASSERT_EQ(applied.status, 0);
                ASSERT_EQ(read_whole("round-out.bin"), patched);
                const program_result checked =
                    run_program(vkptool_path, {"check", "-b", address, "round-out.bin", "round.vkp"});
                EXPECT_EQ(checked.out, text_lines("round.vkp: applied\n"));
                EXPECT_EQ(checked.status, 0);
                const program_result undone = run_program(
                    vkptool_path, {"undo", "-b", address, "-o", "round-back.bin", "round-out.bin", "round.vkp"});
                ASSERT_EQ(undone.status, 0) << undone.err;
                ASSERT_EQ(read_whole("round-back.bin"), original);
            }
        }
    }
    EXPECT_EQ(files_named("vkptool-"), std::vector<std::string>{});
}

class ImageCommandTable : public testing::TestWithParam<command_case> {};

// The image holds 00 01 02 ... 0F from address A0000000; the patches are
// written beside it first.
TEST_P(ImageCommandTable, SaysAndDoesExactly) {
    // Rebuilt for each case along with the patches, so a case never sees what an earlier one did.
    std::string image;
    for (int i = 0; i < 16; ++i) image += static_cast<char>(i);
    write_text("image.bin", image);
    write_text("fits.vkp", "A0000000: 0001 AABB\n");
    // The image already holds the new data 02 03 at offset 2, so this patch counts as applied;
    // half.vkp joins it with the record of fits.vkp that is not.
    write_text("in.vkp", "A0000002: 1122 0203\n");
    write_text("half.vkp", "A0000000: 0001 AABB\nA0000002: 1122 0203\n");
    // Without old data there is nothing to compare: apply writes it with a warning, and undo has
    // to refuse.
    write_text("blind.vkp", "A0000004: CCDD\n");
    // The first record matches neither way. The second starts on the last byte, offset 15, but is
    // two bytes long, so it runs past the end and counts as outside.
    write_text("misfit.vkp", "A0000000: 5566 AABB\nA000000F: 0F10 1111\n");
    write_text("broken.vkp", "A0000000: 000 11\n");
    const command_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
    // Holds after refused runs as well as good ones, so a temporary file must be gone on every way
    // out.
    EXPECT_EQ(files_named("vkptool-"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageCommandTable,
    testing::Values(
        command_case{"CheckEveryKind",
                   {"check", "-b", "A0000000", "image.bin", "fits.vkp", "in.vkp", "half.vkp", "blind.vkp"},
                   "fits.vkp: applicable\nin.vkp: applied\nhalf.vkp: partly applied: 1 of 2 records\n"
                   "blind.vkp: applicable, 1 record without old data\n",
                   "blind.vkp:1:11: warning: a record without old data: undo is impossible\n"
                   "4 patches: 1 applied, 2 applicable, 1 partly applied, 0 do not fit, 0 with errors or unreadable, 0 "
                   "without records; 0 conflicting ranges\n",
                   0},
        command_case{"CheckMisfit", {"check", "-b", "0xA0000000", "image.bin", "misfit.vkp", "fits.vkp"},
                   "misfit.vkp: does not fit: none of its 2 records match this image\nfits.vkp: applicable\n",
                   "2 patches: 0 applied, 1 applicable, 0 partly applied, 1 does not fit, 0 with errors or unreadable, 0 "
                   "without records; 0 conflicting ranges\n",
                   1},
        command_case{"CheckVerbose", {"check", "-v", "-b", "A0000000", "image.bin", "half.vkp", "misfit.vkp"},
                   "half.vkp: partly applied: 1 of 2 records\n  A0000000: applicable\n  A0000002: applied\n"
                   "misfit.vkp: does not fit: none of its 2 records match this image\n"
                   "  A0000000: differs: the image holds 00 01, the patch expects 55 66\n"
                   "  A000000F: does not fit: it lies outside the image\n",
                   "2 patches: 0 applied, 0 applicable, 1 partly applied, 1 does not fit, 0 with errors or unreadable, 0 "
                   "without records; 0 conflicting ranges\n",
                   1},
        command_case{"CheckBrokenPatch", {"check", "image.bin", "broken.vkp"},
                   "broken.vkp: has errors, which are shown above\n",
                   "broken.vkp:1:11: error: hex bytes with an odd number of digits\n", 2},
        command_case{"CheckWithoutBaseFindsNothing", {"check", "image.bin", "fits.vkp"},
                   "fits.vkp: does not fit: every record lies outside the image (the records at A0000000 to A0000001, the image "
                   "at 00000000 to 0000000F); is -b right?\n",
                   "", 1},
        command_case{"ApplyMisfitWritesNothing", {"apply", "-b", "A0000000", "-o", "out.bin", "image.bin", "misfit.vkp"},
                   "",
                   "vkptool: misfit.vkp:1: A0000000: the image holds 00 01, the patch expects 55 66\n"
                   "vkptool: misfit.vkp:2: A000000F: it lies outside the image\nvkptool: nothing was written\n",
                   1},
        command_case{"ApplyWarns", {"apply", "-b", "A0000000", "-o", "out.bin", "image.bin", "in.vkp", "blind.vkp"}, "",
                   "blind.vkp:1:11: warning: a record without old data: undo is impossible\n"
                   "vkptool: warning: in.vkp:1: A0000002: applied already, left as it is\n"
                   "vkptool: warning: blind.vkp:1: A0000004: no old data to check: written unchecked\n"
                   "vkptool: 2 patches applied to image.bin, 2 bytes changed: written to out.bin\n",
                   0},
        command_case{"ApplyBrokenPatch", {"apply", "-o", "out.bin", "image.bin", "broken.vkp"}, "",
                   "broken.vkp:1:11: error: hex bytes with an odd number of digits\n"
                   "vkptool: a patch has errors: nothing was written\n",
                   2},
        command_case{"UndoWithoutOldData", {"undo", "-b", "A0000000", "-o", "out.bin", "image.bin", "blind.vkp"}, "",
                   "blind.vkp:1:11: warning: a record without old data: undo is impossible\n"
                   "vkptool: blind.vkp:1: A0000004: no old data to write back\nvkptool: nothing was written\n",
                   1},
        // A patch none of whose records fit takes the stronger word.
        command_case{"UndoForced", {"undo", "--force-unfit", "-b", "A0000000", "-o", "out.bin", "image.bin", "misfit.vkp"},
                   "",
                   "vkptool: warning: misfit.vkp:1: A0000000: left as it is: the image holds 00 01, the patch "
                   "expects AA BB\n"
                   "vkptool: warning: misfit.vkp:2: A000000F: left as it is: it lies outside the image\n"
                   "vkptool: 1 patch taken out of image.bin, 0 bytes changed: written to out.bin\n",
                   0},
        command_case{"MissingImage", {"check", "missing.bin", "fits.vkp"}, "",
                   "vkptool: cannot open 'missing.bin': No such file or directory\n", 2},
        command_case{"OutputInAMissingFolder",
                   {"apply", "-b", "A0000000", "-o", "missing/out.bin", "image.bin", "fits.vkp"}, "",
                   "vkptool: cannot write 'missing/out.bin': its folder 'missing' does not exist\n", 2},
        command_case{"LaxAddressIsAUsageError", {"check", "-b", "A0000000x", "image.bin", "fits.vkp"}, "",
                   "vkptool: option '-b' takes a hexadecimal address of at most 32 bits (A0000000), not "
                   "'A0000000x'\n" + try_help, 2},
        command_case{"AddressBeyondThirtyTwoBits", {"check", "-b", "100000000", "image.bin", "fits.vkp"}, "",
                   "vkptool: option '-b' takes a hexadecimal address of at most 32 bits (A0000000), not "
                   "'100000000'\n" + try_help, 2},
        command_case{"NoOutput", {"apply", "image.bin", "fits.vkp"}, "", "vkptool: apply needs -o OUTPUT\n" + try_help, 2},
        command_case{"NoPatch", {"check", "image.bin"}, "",
                   "vkptool: check needs an image and at least one patch\n" + try_help, 2}),
    case_name());

// The image replaced in place, whole, with its permission bits.
TEST(ImageCommands, InPlaceReplacesTheImageWhole) {
    // The length is needed because the first byte is a NUL. The patch starts at offset 1, so a
    // byte on each side must survive.
    write_text("in-place.bin", std::string("\x00\x01\x02\x03", 4));
    write_text("in-place.vkp", "0001: 0102 AABB\n");
#ifndef _WIN32
    // 0640 is neither the 0644 that a new file gets under the usual umask 022 nor the 0600 of
    // mkstemp, so a replacement that did not take over the bits would show.
    std::filesystem::permissions("in-place.bin", std::filesystem::perms(0640));
#endif
    // Image and output are the same file, so the program must have read what it needs before the
    // old content is gone.
    const program_result result =
        run_program(vkptool_path, {"apply", "-o", "in-place.bin", "in-place.bin", "in-place.vkp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_whole("in-place.bin"), std::string("\x00\xAA\xBB\x03", 4));
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status("in-place.bin").permissions(), std::filesystem::perms(0640));
#endif
    EXPECT_EQ(files_named("vkptool-"), std::vector<std::string>{});
}

#ifndef _WIN32
// A write that fails for the file size limit, and a signal at any moment of a
// large apply: the output is the old file or the whole new one, and nothing
// is left beside it.
TEST(ImageCommands, FailuresLeaveTheOutputAsItWas) {
    write_text("large.bin", std::string(32 * 1024 * 1024, '\x11'));
    write_text("large.vkp", "1000: 1111 2222\n");
    write_text("large-out.bin", "the old output");
    run_options limited;
    // 1 MiB against an output of 32 MiB: the write is sure to fail, and to fail partway and not at
    // the start.
    limited.file_size_limit = 1024 * 1024;
    const program_result failed =
        run_program(vkptool_path, {"apply", "-o", "large-out.bin", "large.bin", "large.vkp"}, limited);
    EXPECT_EQ(failed.status, 2);
    // Only the start of the message is compared; the reason after it comes from the system.
    EXPECT_NE(failed.err.find("vkptool: cannot write"), std::string::npos) << failed.err;
    EXPECT_EQ(read_whole("large-out.bin"), "the old output");
    EXPECT_EQ(files_named("vkptool-"), std::vector<std::string>{});

    // The whole new file, as large.vkp makes it: 22 22 at 1000 and 1001, everything else 11.
    std::string patched(32 * 1024 * 1024, '\x11');
    patched[0x1000] = patched[0x1001] = '\x22';
    // Which step the signal meets depends on the machine, so the delays are spread and each round
    // accepts either outcome. The old output is put back first, or a finished round would hide a
    // damaged next one.
    for (int delay_ms : {0, 5, 20, 60}) {
        write_text("large-out.bin", "the old output");
        const started_program started = start_program(vkptool_path, {"apply", "-o", "large-out.bin", "large.bin", "large.vkp"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        // Sent before wait_for: until a child has been waited for, its number is not given to
        // another process, even if it has already ended.
        kill(started.pid, SIGTERM);
        const program_result ended = wait_for(started);
        // 0 if the program finished first, otherwise 143, which is 128 and the signal's number 15.
        EXPECT_TRUE(ended.status == 0 || ended.status == 128 + SIGTERM) << ended.status;
        const std::string output = read_whole("large-out.bin");
        // Compared inside EXPECT_TRUE so that a failure prints the delay and not 32 MiB of data.
        EXPECT_TRUE(output == "the old output" || output == patched) << "after " << delay_ms << " ms";
        EXPECT_EQ(files_named("vkptool-"), std::vector<std::string>{});
    }
}

// As root every folder can be written, so this holds only for other users.
TEST(ImageCommands, FolderWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    std::filesystem::create_directory("locked");
    write_text("locked/out.bin", "the old output");
    // Set after the output exists. The file itself could still be written, but nothing can be
    // created in the folder, so an apply that writes its new file beside the output must fail.
    std::filesystem::permissions("locked", std::filesystem::perms(0555));
    write_text("small.bin", std::string("\x00\x01", 2));
    write_text("small.vkp", "0: 0001 AABB\n");
    const program_result result = run_program(vkptool_path, {"apply", "-o", "locked/out.bin", "small.bin", "small.vkp"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_whole("locked/out.bin"), "the old output");
    // Write permission has to come back, or TearDown could not remove the file inside. The checks
    // above are EXPECTs, so this line is reached even when they fail.
    std::filesystem::permissions("locked", std::filesystem::perms(0755));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Comes first because it takes GoogleTest's own flags out of argv; the count and positions
    // below hold only for what is left.
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no programs; running them does. Any further
    // arguments are the emulator that starts a cross-built program.
    if (argc >= 4) {
        // Paths are given relative to the starting folder, but the tests run one level deeper:
        // "build/vkptool" becomes "../build/vkptool". An absolute path stays as it is.
        auto from_scratch = [](const char* path) {
            return std::filesystem::path(path).is_absolute() ? std::string(path) : "../" + std::string(path);
        };
        vkptool_path = from_scratch(argv[1]);
        patchcmp1_path = from_scratch(argv[2]);
        patchcmp2_path = from_scratch(argv[3]);
        // With exactly three programs the range is empty and they are started directly. The
        // emulator's words are passed on unchanged, without the "../" that the program paths get.
        run_programs_through(std::vector<std::string>(argv + 4, argv + argc));
    } else if (!testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "usage: vkptool_e2e_tests VKPTOOL PATCHCMP1 PATCHCMP2 [EMULATOR...]\n");
        return 2;
    }
    // GoogleTest takes ownership and deletes the object. It must be registered before
    // RUN_ALL_TESTS, which calls SetUp, and which does not do so when it only lists the tests.
    testing::AddGlobalTestEnvironment(new Fixtures);
    return RUN_ALL_TESTS();
}
