// vkptool check, apply and undo as a user runs them on patches whose records
// meet, patches without records, patches that miss the image, floods of
// warnings and misfits, and memory that runs out: standard output, standard
// error, status and the written image compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// 4 KiB of FF bytes from address 0.
const std::string blank_image(4096, '\xFF');

std::string hex_run(std::size_t count, const char* pair) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pair;
    return text;
}

// `count` records "0000: 00 11", "0001: 00 11", ...: none fits the blank image.
std::string misfits(int count) {
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%04X: 00 11\n", i);
        text += line;
    }
    return text;
}

// `count` records that the blank image holds already.
std::string applied_records(int count) {
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%04X: 00 FF\n", i);
        text += line;
    }
    return text;
}

struct check_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class CheckApplyUndo : public testing::TestWithParam<check_case> {};

TEST_P(CheckApplyUndo, SaysExactly) {
    write_text("blank.bin", blank_image);
    write_text("meet.vkp", "0100: FFFF 1122\n0101: 22 33\n");
    write_text("large.vkp", "0000: " + hex_run(1600, "FF") + " " + hex_run(1600, "AA") + "\n");
    write_text("empty.vkp", "");
    write_text("comments.vkp", "; nothing here\n/* nor\n   here */\n");
    write_text("away.vkp", "A0000100: FFFF 1122\nA0000200: FF 33\n");
    write_text("flood.vkp", applied_records(60));
    write_text("eleven.vkp", misfits(11));
    write_text("twelve.vkp", misfits(12));
    const check_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

const char every_outside[] =
    "away.vkp: does not fit: every record lies outside the image (the records at A0000100 to A0000200, the image "
    "at 00000000 to 00000FFF); is -b right?";

std::string eleven_listed() {
    std::string text;
    char line[128];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(line, sizeof line,
                      "vkptool: eleven.vkp:%d: %08X: the image holds FF, the patch expects 00\n", i + 1, i);
        text += line;
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckApplyUndo,
    testing::Values(
        // The second record's old data is the first one's new data: apply
        // takes it, and so does check.
        check_case{"OverlappingRecordsFit", {"check", "-v", "blank.bin", "meet.vkp"},
                   "meet.vkp: applicable\n  00000100: applicable\n  00000101: applicable\n", "", 0},
        // A record of 1 to 16 KiB at a patch's start once overran the store.
        check_case{"LargeFirstRecord", {"check", "blank.bin", "large.vkp"}, "large.vkp: applicable\n", "", 0},
        check_case{"NoRecords", {"check", "blank.bin", "empty.vkp", "comments.vkp", "meet.vkp"},
                   "empty.vkp: has no records\ncomments.vkp: has no records\nmeet.vkp: applicable\n",
                   "3 patches: 0 applied, 1 applicable, 0 partly applied, 0 do not fit, 0 with errors or unreadable, 2 "
                   "without records; 0 conflicting ranges\n",
                   1},
        check_case{"NoRecordsPassedOverByApply", {"apply", "-o", "out.bin", "blank.bin", "empty.vkp", "comments.vkp"},
                   "",
                   "vkptool: warning: empty.vkp: has no records: passed over\n"
                   "vkptool: warning: comments.vkp: has no records: passed over\n"
                   "vkptool: 0 patches applied to blank.bin, 0 bytes changed: written to out.bin\n",
                   0},
        check_case{"NoRecordsPassedOverByUndo", {"undo", "-o", "out.bin", "blank.bin", "empty.vkp"}, "",
                   "vkptool: warning: empty.vkp: has no records: passed over\n"
                   "vkptool: 0 patches taken out of blank.bin, 0 bytes changed: written to out.bin\n",
                   0},
        check_case{"EveryRecordOutside", {"check", "blank.bin", "away.vkp", "meet.vkp"},
                   std::string(every_outside) + "\nmeet.vkp: applicable\n",
                   "2 patches: 0 applied, 1 applicable, 0 partly applied, 1 does not fit, 0 with errors or unreadable, 0 "
                   "without records; 0 conflicting ranges\n",
                   1},
        check_case{"EveryRecordOutsideStopsApply", {"apply", "-o", "out.bin", "blank.bin", "meet.vkp", "away.vkp"}, "",
                   "vkptool: " + std::string(every_outside) + "\nvkptool: nothing was written\n", 1},
        check_case{"EveryRecordOutsideStopsUndo", {"undo", "-o", "out.bin", "blank.bin", "away.vkp"}, "",
                   "vkptool: " + std::string(every_outside) + "\nvkptool: nothing was written\n", 1},
        check_case{"OneWarningOfAKind", {"apply", "-o", "out.bin", "blank.bin", "flood.vkp", "flood.vkp"}, "",
                   "vkptool: warning: flood.vkp:1: 00000000: applied already, left as it is\n"
                   "vkptool: warning: flood.vkp: 59 more like the one of line 1\n"
                   "vkptool: warning: flood.vkp:1: 00000000: applied already, left as it is\n"
                   "vkptool: warning: flood.vkp: 59 more like the one of line 1\n"
                   "vkptool: 2 patches applied to blank.bin, 0 bytes changed: written to out.bin\n",
                   0},
        check_case{"OneMoreMisfit", {"apply", "-o", "out.bin", "blank.bin", "eleven.vkp"}, "",
                   eleven_listed() + "vkptool: and 1 more record that does not fit\nvkptool: nothing was written\n",
                   1},
        check_case{"MoreMisfits", {"apply", "-o", "out.bin", "blank.bin", "eleven.vkp", "twelve.vkp"}, "",
                   eleven_listed() + "vkptool: and 13 more records that do not fit\nvkptool: nothing was written\n",
                   1}),
    case_name());

// The patch of records that meet, applied, checked, and undone: check says
// what apply did, and undo gives the image back.
TEST(CheckApplyUndo, OverlappingRecordsRoundTrip) {
    write_text("blank.bin", blank_image);
    write_text("meet.vkp", "0100: FFFF 1122\n0101: 22 33\n");
    const program_result applied = run_program(vkptool_path, {"apply", "-o", "met.bin", "blank.bin", "meet.vkp"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    std::string expected = blank_image;
    expected[0x100] = '\x11';
    expected[0x101] = '\x33';
    EXPECT_EQ(read_whole("met.bin"), expected);
    const program_result checked = run_program(vkptool_path, {"check", "met.bin", "meet.vkp"});
    EXPECT_EQ(checked.out, text_lines("meet.vkp: applied\n"));
    EXPECT_EQ(checked.status, 0);
    const program_result again = run_program(vkptool_path, {"apply", "-o", "again.bin", "met.bin", "meet.vkp"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_whole("again.bin"), expected);
    const program_result undone = run_program(vkptool_path, {"undo", "-o", "back.bin", "met.bin", "meet.vkp"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(read_whole("back.bin"), blank_image);
}

// A record of 1600 bytes at the start of a patch is written whole.
TEST(CheckApplyUndo, LargeFirstRecordApplied) {
    write_text("blank.bin", blank_image);
    write_text("large.vkp", "0000: " + hex_run(1600, "FF") + " " + hex_run(1600, "AA") + "\n");
    const program_result applied = run_program(vkptool_path, {"apply", "-o", "large.bin", "blank.bin", "large.vkp"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read_whole("large.bin"), std::string(1600, '\xAA') + blank_image.substr(1600));
}

// Memory that runs out is a message and status 2, not an abort. The limit
// (48 MiB of address space) is more than twice what vkptool needs to start
// and far below what a patch of one 40 MiB string holds: a run that cannot
// start or that gets through would both fail the test. Linux on x86-64 only:
// a sanitizer reserves terabytes of address space, and an emulator its own.
#ifdef VKPTOOL_TEST_ADDRESS_LIMITS
TEST(CheckApplyUndo, MemoryThatRunsOutIsTrouble) {
    write_text("blank.bin", blank_image);
    write_text("huge.vkp", "0000: \"" + std::string(40 * 1024 * 1024, 'x') + "\"\n");
    for (const char* command : {"check blank.bin huge.vkp", "apply -o huge.bin blank.bin huge.vkp"}) {
        const program_result result = run_within(vkptool_path, 49152, command);
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.err, "vkptool: out of memory\n") << command;
    }
}

// 20,000 patches of one record each, from a folder, within the bound that
// the manual gives (twice the bytes of the records and of the names, 64
// bytes a record, 256 a patch and 8 MiB) and 10 MiB for the program's start,
// of which a check of one patch takes 9.2 MiB. When each patch took 1.1 KiB
// beside its record, check needed 31 MiB of address space and apply 33. The
// lines, 20,000 of them, are compared whole but not shown.
TEST(CheckApplyUndo, ManySmallPatchesStayWithinTheBound) {
    constexpr std::size_t patches = 20000;
    constexpr std::size_t record_bytes = 2, name_bytes = 15;  // 00 7B, crowd/00000.vkp
    constexpr std::size_t bound =
        2 * (record_bytes + name_bytes) * patches + 64 * patches + 256 * patches + 8 * 1024 * 1024;
    const std::size_t limit = (10 * 1024 * 1024 + bound) / 1024;
    std::string zeros(4096, '\0');
    write_text("zeros.bin", zeros);
    ASSERT_EQ(mkdir("crowd", 0755), 0);
    std::string listed, warned;
    char name[32];
    for (std::size_t i = 0; i < patches; ++i) {
        std::snprintf(name, sizeof name, "crowd/%05zu.vkp", i);
        write_text(name, "1EC: 00 7B\n");
        listed += std::string(name) + ": applicable\n";
        if (i > 0) warned += "vkptool: warning: " + std::string(name) + ":1: 000001EC: applied already, left as it is\n";
    }
    const program_result checked = run_within(vkptool_path, limit, "check zeros.bin crowd");
    EXPECT_EQ(checked.status, 0);
    EXPECT_TRUE(checked.out == listed);
    EXPECT_EQ(checked.err, "20000 patches: 0 applied, 20000 applicable, 0 partly applied, 0 do not fit, 0 with errors "
                           "or unreadable, 0 without records; 0 conflicting ranges\n");
    const program_result applied = run_within(vkptool_path, limit, "apply -o out.bin zeros.bin crowd");
    EXPECT_EQ(applied.status, 0);
    EXPECT_EQ(applied.out, "");
    warned += "vkptool: 20,000 patches applied to zeros.bin, 1 byte changed: written to out.bin\n";
    EXPECT_TRUE(applied.err == warned) << applied.err.substr(0, 200);
    zeros[0x1EC] = '\x7B';
    EXPECT_TRUE(read_whole("out.bin") == zeros);
}
#endif

}  // namespace
