// What vkptool tells a user who meets a problem, as it points at the cause: a
// record that does not fit by its first byte that differs and the bytes
// around it, in every command's text and in check's JSON.
#include <gtest/gtest.h>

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
                    "00000114: from 00000110 the image holds " + ff16 + ", the patch expects " + at20 + "\n",
                    0},
        misfit_case{"UndoNamesTheByte", {"undo", "-o", "out.bin", "blank.bin", "undo.vkp"}, "",
                    "vkptool: undo.vkp:1: 00000100: first difference at 00000114: from 00000110 the image holds " +
                        ff16 + ", the patch expects " + at20 + "\nvkptool: nothing was written\n",
                    1},
        misfit_case{"JsonGivesAddressesAndWholeBytes", {"check", "--json", "blank.bin", "middle.vkp"},
                    "{\"name\":\"middle.vkp\",\"verdict\":\"unfit\",\"records\":1,\"applied\":0,\"applicable\":0,"
                    "\"unchecked\":0,\"differ\":1,\"outside\":0,\"first_misfit\":{\"address\":256,\"line\":1,"
                    "\"differs_at\":276,\"shown_at\":272,\"holds\":\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\","
                    "\"expects\":\"FFFFFFFF00FFFFFFFFFFFFFFFFFFFFFF\"},\"header\":\"\"}\n",
                    "",
                    1}),
    case_name{});

}  // namespace
