// What vkptool tells a user who meets a problem, as it points at the cause: a
// record that does not fit by its first byte that differs and the bytes
// around it, in every command's text and in check's JSON; a dump given as a
// patch, an output whose folder is missing, a backup that would replace the
// image, a dump cut short, and what --help says of --force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// 4 KiB of FF bytes from address 0.
const std::string blank_image(4096, '\xFF');

// `count` bytes "FF" in hex, but "00" at `odd`.
std::string ff_but(std::size_t count, std::size_t odd) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == odd ? "00" : "FF";
    return text;
}

std::string pairs(std::size_t count, const char* pair) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pair;
    return text;
}

// The patches: one record each at 0100 whose data the blank image misses at
// one byte only.
void write_misfits() {
    write_text("blank.bin", blank_image);
    // Old data of 32 bytes, byte 20 differs: the window reaches the end.
    write_text("late.vkp", "0100: " + ff_but(32, 20) + " " + pairs(32, "11") + "\n");
    // Of 48, byte 20: the window lies inside, more after it.
    write_text("middle.vkp", "0100: " + ff_but(48, 20) + " " + pairs(48, "11") + "\n");
    // Of 8, byte 5: the whole record.
    write_text("short.vkp", "0100: " + ff_but(8, 5) + " " + pairs(8, "11") + "\n");
    // Of 32, byte 2: the window starts at the record.
    write_text("early.vkp", "0100: " + ff_but(32, 2) + " " + pairs(32, "11") + "\n");
    // Undo meets neither the old data nor the new: the new differ at byte 20.
    write_text("undo.vkp", "0100: " + pairs(32, "11") + " " + ff_but(32, 20) + "\n");
}

const std::string ff16 = "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";
const std::string at20 = "FF FF FF FF 00 FF FF FF FF FF FF FF FF FF FF FF";

struct misfit_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class PointAtTheByte : public FolderPerTest, public testing::WithParamInterface<misfit_case> {};

// Show that a misfit names the first byte that differs and shows the image's
// and the patch's bytes around it, which differ there, in each command.
TEST_P(PointAtTheByte, InEveryCommand) {
    write_misfits();
    const misfit_case& c = GetParam();
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PointAtTheByte,
    testing::Values(
        misfit_case{"CheckNamesTheByte", {"check", "blank.bin", "late.vkp"},
                    "late.vkp: does not fit: 1 of 1 record differs; the first at 00000100: first difference at "
                    "00000114: from 00000110 the image holds " + ff16 + ", the patch expects " + at20 + "\n",
                    "",
                    1},
        misfit_case{"CheckVerboseNamesTheByte", {"check", "-v", "blank.bin", "middle.vkp"},
                    "middle.vkp: does not fit: 1 of 1 record differs; the first at 00000100: first difference at "
                    "00000114: from 00000110 the image holds " + ff16 + " ..., the patch expects " + at20 +
                    " ...\n  00000100: differs: first difference at 00000114: from 00000110 the image holds " + ff16 +
                    " ..., the patch expects " + at20 + " ...\n",
                    "",
                    1},
        misfit_case{"ShortRecordWhole", {"check", "blank.bin", "short.vkp"},
                    "short.vkp: does not fit: 1 of 1 record differs; the first at 00000100: first difference at "
                    "00000105: the image holds FF FF FF FF FF FF FF FF, the patch expects FF FF FF FF FF 00 FF FF\n",
                    "",
                    1},
        misfit_case{"ApplyNamesTheByte", {"apply", "-o", "out.bin", "blank.bin", "early.vkp"}, "",
                    "vkptool: early.vkp:1: 00000100: first difference at 00000102: the image holds " + ff16 +
                        " ..., the patch expects FF FF 00 FF FF FF FF FF FF FF FF FF FF FF FF FF ...\n"
                        "vkptool: nothing was written\n",
                    1},
        misfit_case{"ApplyForcedNamesTheByte", {"apply", "--force", "-o", "out.bin", "blank.bin", "late.vkp"}, "",
                    "vkptool: warning: late.vkp:1: 00000100: written although it does not fit: first difference at "
                    "00000114: from 00000110 the image holds " + ff16 + ", the patch expects " + at20 + "\n" +
                        "vkptool: 1 patch applied to blank.bin, 32 bytes changed: written to out.bin\n",
                    0},
        misfit_case{"UndoNamesTheByte", {"undo", "-o", "out.bin", "blank.bin", "undo.vkp"}, "",
                    "vkptool: undo.vkp:1: 00000100: first difference at 00000114: from 00000110 the image holds " +
                        ff16 + ", the patch expects " + at20 + "\nvkptool: nothing was written\n",
                    1},
        misfit_case{"JsonGivesAddressesAndWholeBytes", {"check", "--json", "blank.bin", "middle.vkp"},
                    "{\"name\":\"middle.vkp\",\"verdict\":\"unfit\",\"records\":1,\"applied\":0,\"applicable\":0,"
                    "\"unchecked\":0,\"differ\":1,\"outside\":0,\"first_misfit\":{\"address\":256,\"line\":1,"
                    "\"differs_at\":276,\"shown_at\":272,\"holds\":\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\","
                    "\"expects\":\"FFFFFFFF00FFFFFFFFFFFFFFFFFFFFFF\"},\"header\":\"\",\"firmware\":null}\n",
                    "",
                    1}),
    case_name{});

// A run's files and what it is told, for the other problems.
struct problem_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    int status;
    std::string out = "";
};

class SayTheCause : public FolderPerTest, public testing::WithParamInterface<problem_case> {};

// Show that each problem is one message that names its cause, and that
// nothing is written.
TEST_P(SayTheCause, AndWriteNothing) {
    write_text("blank.bin", blank_image);
    write_text("fits.vkp", "0100: FF 11\n");
    // A dump cut at 4 KiB: the patch's records below it fit, the last four
    // run past it.
    write_text("flash.vkp", "0FFC: FF 11\n0FFD: FF 11\n0FFE: FF 11\n0FFF: FF 11\n"
                            "1000: FF 11\n1001: FF 11\n1002: FF 11\n1003: FF 11\n");
    const problem_case& c = GetParam();
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
    EXPECT_EQ(read_whole("blank.bin"), blank_image);
}

const std::string binary_file =
    "blank.bin:1:1: error: a binary file, not a vkp patch: its first 64 bytes hold no line end, blank or other ASCII "
    "character\n";

INSTANTIATE_TEST_SUITE_P(
    Table, SayTheCause,
    testing::Values(
        // The image and the patch swapped: the dump of FF bytes is the patch.
        problem_case{"DumpGivenAsAPatch", {"apply", "-o", "out.bin", "fits.vkp", "blank.bin"},
                     binary_file + "vkptool: a patch has errors: nothing was written\n", 2},
        problem_case{"OutputInAMissingFolder", {"apply", "-o", "no/such/out.bin", "blank.bin", "fits.vkp"},
                     "vkptool: cannot write 'no/such/out.bin': its folder 'no/such' does not exist\n", 2},
        problem_case{"BackupInAMissingFolder",
                     {"apply", "--backup", "no/back.vkp", "-o", "out.bin", "blank.bin", "fits.vkp"},
                     "vkptool: cannot write the backup 'no/back.vkp': its folder 'no' does not exist\n", 2},
        problem_case{"OutputInAFile", {"apply", "-o", "fits.vkp/out.bin", "blank.bin", "fits.vkp"},
                     "vkptool: cannot write 'fits.vkp/out.bin': its folder 'fits.vkp' is not a folder\n", 2},
        problem_case{"BackupOverTheImage", {"apply", "--backup", "blank.bin", "-o", "out.bin", "blank.bin", "fits.vkp"},
                     "vkptool: cannot write the backup over 'blank.bin': it is the image 'blank.bin'; give --backup "
                     "another file\n",
                     2},
        problem_case{"DumpCutShort", {"apply", "-o", "out.bin", "blank.bin", "flash.vkp"},
                     "vkptool: flash.vkp:5: 00001000: it lies outside the image\n"
                     "vkptool: flash.vkp:6: 00001001: it lies outside the image\n"
                     "vkptool: flash.vkp:7: 00001002: it lies outside the image\n"
                     "vkptool: flash.vkp:8: 00001003: it lies outside the image\n"
                     "vkptool: records of flash.vkp run past the image's end at 00001000: is the dump cut short?\n"
                     "vkptool: nothing was written\n",
                     1},
        problem_case{"DumpCutShortInCheck", {"check", "blank.bin", "flash.vkp", "fits.vkp"},
                     "vkptool: records of flash.vkp run past the image's end at 00001000: is the dump cut short?\n"
                     "2 patches: 0 applied, 1 applicable, 0 partly applied, 1 does not fit, 0 with errors or "
                     "unreadable, 0 without records; 0 conflicting ranges\n",
                     1,
                     "flash.vkp: does not fit: 4 of 8 records differ; the first at 00001000: it lies outside the "
                     "image\nfits.vkp: applicable\n"}),
    case_name{});

#ifndef _WIN32
// Show that a folder named through a link to a file is said to be no folder,
// and a link to a file in a missing folder names that folder.
TEST_F(SayTheCause, FolderThroughALink) {
    write_text("blank.bin", blank_image);
    write_text("fits.vkp", "0100: FF 11\n");
    std::filesystem::create_symlink("fits.vkp", "link");
    std::filesystem::create_symlink("gone/out.bin", "dangling");
    const program_result file = run_program(vkptool, {"apply", "-o", "link/out.bin", "blank.bin", "fits.vkp"});
    EXPECT_EQ(file.err, "vkptool: cannot write 'link/out.bin': its folder 'link' is not a folder\n");
    EXPECT_EQ(file.status, 2);
    const program_result gone = run_program(vkptool, {"apply", "-o", "dangling", "blank.bin", "fits.vkp"});
    EXPECT_EQ(gone.err, "vkptool: cannot write 'dangling': its folder 'gone' does not exist\n");
    EXPECT_EQ(gone.status, 2);
}
#endif

// Show that a patch whose records within the image do not fit either, one
// for another firmware, gets no word of a dump cut short.
TEST_F(SayTheCause, NoCutShortForAPatchThatDoesNotFit) {
    write_text("blank.bin", blank_image);
    write_text("other.vkp", "0FFF: 00 11\n1000: 00 11\n");
    const program_result result = run_program(vkptool, {"apply", "-o", "out.bin", "blank.bin", "other.vkp"});
    EXPECT_EQ(result.err, text_lines("vkptool: other.vkp:1: 00000FFF: the image holds "
                                     "FF, the patch expects 00\n"
                                     "vkptool: other.vkp:2: 00001000: it lies outside the image\n"
                                     "vkptool: nothing was written\n"));
    EXPECT_EQ(result.status, 1);
}

// Show that --help says what --force does to undo: it leaves what does not
// fit, as the manual has it, and writes it only in apply.
TEST(Help, SaysWhatForceDoesToUndo) {
    const program_result result = run_program(vkptool_path, {"--help"});
    EXPECT_NE(result.out.find(text_lines("  --force     apply: write what does not fit all the same; undo: leave\n"
                                         "              what does not fit as it is and undo the rest; with a warning\n")),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.status, 0);
}

}  // namespace
