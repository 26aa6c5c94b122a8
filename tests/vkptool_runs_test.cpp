// The line that apply and undo end with when they have written their output:
// how many patches, which image, how many bytes changed, where the output and
// the backup went, with thousands grouped and "1 patch", "1 byte"; -q and
// --quiet for none, and no line when nothing was written. Standard error is
// a pipe here, so no progress line may come either. And the backup's header,
// which names the --set values of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// 8 KiB of FF bytes from address 0.
const std::string image(8192, '\xFF');

// A record at `address` of `count` bytes that the image holds as FF and the
// patch writes as 00.
std::string record(const char* address, std::size_t count) {
    std::string old_data, new_data;
    for (std::size_t i = 0; i < count; ++i) {
        old_data += "FF";
        new_data += "00";
    }
    return std::string(address) + ": " + old_data + " " + new_data + "\n";
}

struct run_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    int status;
};

class ClosingLine : public FolderPerTest, public testing::WithParamInterface<run_case> {};

TEST_P(ClosingLine, SaysWhatWasWrittenWhere) {
    write_text("image.bin", image);
    write_text("one.vkp", record("0010", 1));
    write_text("many.vkp", record("0100", 1234));
    write_text("same.vkp", "0020: FF FF\n");
    write_text("misfit.vkp", "0030: 00 11\n");
    write_text("applied.vkp", "0010: 00 FF\n");
    write_text("empty.vkp", "; nothing\n");
    const run_case& c = GetParam();
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosingLine,
    testing::Values(
        run_case{"OnePatchOneByte", {"apply", "-o", "out.bin", "image.bin", "one.vkp"},
                 "vkptool: 1 patch applied to image.bin, 1 byte changed: written to out.bin\n", 0},
        run_case{"ThousandsGrouped", {"apply", "-o", "out.bin", "image.bin", "one.vkp", "many.vkp"},
                 "vkptool: 2 patches applied to image.bin, 1,235 bytes changed: written to out.bin\n", 0},
        // A record that writes the bytes that are there changes none.
        run_case{"NothingChanged", {"apply", "-o", "out.bin", "image.bin", "same.vkp"},
                 "vkptool: 1 patch applied to image.bin, 0 bytes changed: written to out.bin\n", 0},
        run_case{"BackupNamed", {"apply", "--backup", "back.vkp", "-o", "out.bin", "image.bin", "many.vkp"},
                 "vkptool: 1 patch applied to image.bin, 1,234 bytes changed: written to out.bin; backup in back.vkp\n",
                 0},
        run_case{"StandardOutput", {"apply", "-o", "-", "image.bin", "one.vkp"},
                 "vkptool: 1 patch applied to image.bin, 1 byte changed: written to standard output\n", 0},
        run_case{"InPlace", {"apply", "-o", "image.bin", "image.bin", "one.vkp"},
                 "vkptool: 1 patch applied to image.bin, 1 byte changed: written to image.bin\n", 0},
        run_case{"Undo", {"undo", "-o", "out.bin", "image.bin", "applied.vkp"},
                 "vkptool: 1 patch taken out of image.bin, 1 byte changed: written to out.bin\n", 0},
        // A patch without records is passed over, and not counted.
        run_case{"PassedOverNotCounted", {"apply", "-o", "out.bin", "image.bin", "empty.vkp", "one.vkp"},
                 "vkptool: warning: empty.vkp: has no records: passed over\n"
                 "vkptool: 1 patch applied to image.bin, 1 byte changed: written to out.bin\n",
                 0},
        run_case{"QuietApply", {"apply", "-q", "--backup", "back.vkp", "-o", "out.bin", "image.bin", "one.vkp"}, "", 0},
        run_case{"QuietUndo", {"undo", "--quiet", "-o", "out.bin", "image.bin", "applied.vkp"}, "", 0},
        // -q silences the closing line only: warnings and refusals stay.
        run_case{"QuietKeepsWarnings", {"apply", "-q", "-o", "out.bin", "image.bin", "empty.vkp"},
                 "vkptool: warning: empty.vkp: has no records: passed over\n", 0},
        run_case{"NoLineWhenNothingWasWritten", {"apply", "-o", "out.bin", "image.bin", "misfit.vkp"},
                 "vkptool: misfit.vkp:1: 00000030: the image holds FF, the patch expects 00\n"
                 "vkptool: nothing was written\n",
                 1},
        run_case{"QuietIsForApplyAndUndo", {"check", "-q", "image.bin", "one.vkp"},
                 "vkptool: option '-q' is for apply and undo, not check\nTry 'vkptool --help'.\n", 2}),
    case_name());

class RememberedSettings : public FolderPerTest {};

// The backup of a run with --set names the values in its header, in the
// order of the placeholders' names, as a comment that leaves it a patch
// which turns the output back into the image.
TEST_F(RememberedSettings, BackupNamesTheValuesItWasMadeWith) {
    write_text("image.bin", image);
    write_text("choice.vkp", "0010: FF xx ; 00 - Standard, 01 - Helicopter\n0020: FFFF NNNN\n");
    run_options options;
    options.environment = {"SOURCE_DATE_EPOCH=1798160523"};
    const program_result applied = run_program(
        vkptool, {"apply", "--set", "xx=D1", "--set", "NN=0102", "--backup", "back.vkp", "-o", "out.bin", "image.bin",
                  "choice.vkp"},
        options);
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read_whole("back.vkp"),
              "; A backup written by vkptool apply: its records turn the output back into the image as it was.\n"
              "; The image: image.bin, 8192 bytes from address 00000000 (-b 00000000).\n"
              "; The patch:\n"
              ";   choice.vkp\n"
              "; Made with: --set xx=D1 --set NN=0102\n"
              "; Written 2026-12-25T01:02:03Z.\n"
              "00000010: D1 FF\n"
              "00000020: 0102 FFFF\n");
    const program_result checked = run_program(vkptool, {"check", "out.bin", "back.vkp"});
    EXPECT_EQ(checked.out, text_lines("back.vkp: applicable\n"));
    EXPECT_EQ(checked.err, "");
    const program_result restored = run_program(vkptool, {"apply", "-q", "-o", "restored.bin", "out.bin", "back.vkp"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(read_whole("restored.bin") == image);
    // Without --set, no such line.
    write_text("one.vkp", record("0010", 1));
    ASSERT_EQ(run_program(vkptool, {"apply", "-q", "--backup", "plain.vkp", "-o", "out.bin", "image.bin", "one.vkp"})
                  .status,
              0);
    EXPECT_EQ(read_whole("plain.vkp").find("; Made with"), std::string::npos);
}

}  // namespace
