// vkptool and the firmware a patch was written for: the firmware its header
// names in check's lines and JSON, one warning when the patches name several,
// --force refusing a patch none of whose records fit, and check keeping to
// what matters: the conflicts of patches that can be in the image, the
// diagnostics of the patches --only shows, and a summary in one unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

void write_firmware_files() {
    write_text("blank.bin", std::string(4096, '\xFF'));
    // Another phone's patch: neither record holds its old data or its new.
    write_text("s75.vkp", ";S75v47: clock on the left\n0100: 0011 2233\n0200: 0011 2233\n");
    write_text("e71.vkp", "; Louder ring tone, E71v45\n0300: FFFF 4455\n");
    // The same firmware in the other spelling, and a variant of e71.vkp.
    write_text("e71-sw.vkp", "; Louder still, E71 sw45\n0300: FFFF 4466\n");
    write_text("plain.vkp", "; Nothing about a phone\n0400: FF 11\n");
    // One record fits and one does not: --force writes it.
    write_text("half.vkp", ";S75v47\n0100: FFFF 6677\n0600: 00 11\n");
    // One record with old data, which differs: not enough to tell.
    write_text("one.vkp", ";S75v47\n0500: 00 11\n");
    write_text("nameless.vkp", "; Clock on the left\n0100: 0011 2233\n0200: 0011 2233\n");
    // Fits nowhere, and leaves other bytes than e71.vkp where they meet.
    write_text("unfit-e71.vkp", "0300: 0000 9999\n0A00: 00 11\n");
    write_text("errors.vkp", "; SL65sw53\n0700: 0 11\n0701: 0 11\n");
    write_text("warns.vkp", "0800: 22\n");
    write_text("warns-unfit.vkp", "0900: 00 11\n0901: 33\n");
}

struct firmware_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
    std::string written;  // what out.bin holds afterwards; empty: there is none
};

bool file_exists(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

class FirmwareRun : public FolderPerTest, public testing::WithParamInterface<firmware_case> {};

TEST_P(FirmwareRun, SaysAndWritesExactly) {
    write_firmware_files();
    const firmware_case& c = GetParam();
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
    if (c.written.empty())
        EXPECT_FALSE(file_exists("out.bin"));
    else
        EXPECT_EQ(read_whole("out.bin"), c.written);
}

// "N patches: ..." as check ends it.
std::string summary(const std::string& counts, const std::string& conflicts) {
    return counts + ", 0 with errors or unreadable, 0 without records; " + conflicts + "\n";
}

// The blank image with `bytes` written from `offset` on.
std::string blank_with(std::initializer_list<std::pair<std::size_t, std::string>> writes) {
    std::string image(4096, '\xFF');
    for (const auto& [offset, bytes] : writes) image.replace(offset, bytes.size(), bytes);
    return image;
}

const std::string refused_s75 =
    "vkptool: s75.vkp: none of its 2 records fit this image: it was written for S75v47: port it to this firmware "
    "with vkptool port\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareRun,
    testing::Values(
        firmware_case{"CheckNamesEachFirmware", {"check", "blank.bin", "s75.vkp", "e71.vkp", "plain.vkp"},
                      "s75.vkp [S75v47]: does not fit: none of its 2 records match this image\n"
                      "e71.vkp [E71v45]: applicable\nplain.vkp: applicable\n",
                      "vkptool: warning: the patches name 2 firmwares: S75v47 (1 patch), E71v45 (1)\n" +
                          summary("3 patches: 0 applied, 2 applicable, 0 partly applied, 1 does not fit",
                                  "0 conflicting ranges"),
                      1, ""},
        // v and sw name one firmware; the variants conflict, as both fit.
        firmware_case{"OneFirmwareTwoSpellings", {"check", "blank.bin", "e71.vkp", "e71-sw.vkp", "plain.vkp"},
                      "e71.vkp [E71v45]: applicable\ne71-sw.vkp [E71sw45]: applicable\nplain.vkp: applicable\n"
                      "conflict: 00000300 to 00000301: e71.vkp, e71-sw.vkp\n",
                      summary("3 patches: 0 applied, 3 applicable, 0 partly applied, 0 do not fit",
                              "1 conflicting range"),
                      1, ""},
        firmware_case{"ManyFirmwaresByCount",
                      {"check", "blank.bin", "plain.vkp", "errors.vkp", "s75.vkp", "e71.vkp", "s75.vkp", "s75.vkp"},
                      "plain.vkp: applicable\nerrors.vkp [SL65sw53]: has errors, which are shown above\n"
                      "s75.vkp [S75v47]: does not fit: none of its 2 records match this image\n"
                      "e71.vkp [E71v45]: applicable\n"
                      "s75.vkp [S75v47]: does not fit: none of its 2 records match this image\n"
                      "s75.vkp [S75v47]: does not fit: none of its 2 records match this image\n",
                      "errors.vkp:2:7: error: hex bytes with an odd number of digits\n"
                      "errors.vkp:3:7: error: hex bytes with an odd number of digits\n"
                      "vkptool: warning: the patches name 3 firmwares: S75v47 (3 patches), SL65sw53 (1), E71v45 (1)\n"
                      "6 patches: 0 applied, 2 applicable, 0 partly applied, 3 do not fit, 1 with errors or "
                      "unreadable, 0 without records; 0 conflicting ranges\n",
                      2, ""},
        // A patch that cannot be in the image makes no conflict with one
        // that can, unless every pair is asked for.
        firmware_case{"ConflictsOfPatchesThatFit", {"check", "blank.bin", "e71.vkp", "unfit-e71.vkp"},
                      "e71.vkp [E71v45]: applicable\n"
                      "unfit-e71.vkp: does not fit: none of its 2 records match this image\n",
                      summary("2 patches: 0 applied, 1 applicable, 0 partly applied, 1 does not fit",
                              "0 conflicting ranges"),
                      1, ""},
        firmware_case{"AllConflicts", {"check", "--all-conflicts", "blank.bin", "e71.vkp", "unfit-e71.vkp"},
                      "e71.vkp [E71v45]: applicable\n"
                      "unfit-e71.vkp: does not fit: none of its 2 records match this image\n"
                      "conflict: 00000300 to 00000301: e71.vkp, unfit-e71.vkp\n",
                      summary("2 patches: 0 applied, 1 applicable, 0 partly applied, 1 does not fit",
                              "1 conflicting range"),
                      1, ""},
        firmware_case{"AllConflictsIsForCheck", {"apply", "--all-conflicts", "-o", "out.bin", "blank.bin", "e71.vkp"},
                      "", "vkptool: option '--all-conflicts' is for check, not apply\nTry 'vkptool --help'.\n", 2, ""},
        // The summary counts the ranges, and says how many --only shows.
        firmware_case{"SummaryOfRangesShown",
                      {"check", "--only", "unfit", "blank.bin", "e71.vkp", "e71-sw.vkp", "unfit-e71.vkp"},
                      "unfit-e71.vkp: does not fit: none of its 2 records match this image\n",
                      summary("3 patches: 0 applied, 2 applicable, 0 partly applied, 1 does not fit",
                              "1 conflicting range, 0 of them shown"),
                      1, ""},
        // The diagnostics of the patches shown, and a count of the others.
        firmware_case{"OnlyLeavesOutTheDiagnosticsOfWhatItHides",
                      {"check", "--only", "applicable", "blank.bin", "errors.vkp", "warns-unfit.vkp", "warns.vkp",
                       "plain.vkp"},
                      "warns.vkp: applicable, 1 record without old data\nplain.vkp: applicable\n",
                      "warns.vkp:1:7: warning: a record without old data: undo is impossible\n"
                      "vkptool: 3 diagnostics of 2 patches that --only does not show were left out\n"
                      "4 patches: 0 applied, 2 applicable, 0 partly applied, 1 does not fit, 1 with errors or "
                      "unreadable, 0 without records; 0 conflicting ranges\n",
                      2, ""},
        firmware_case{"OnlyErrorsShowsThemAsRead", {"check", "--only", "errors", "blank.bin", "errors.vkp", "warns.vkp"},
                      "errors.vkp [SL65sw53]: has errors, which are shown above\n",
                      "errors.vkp:2:7: error: hex bytes with an odd number of digits\n"
                      "errors.vkp:3:7: error: hex bytes with an odd number of digits\n"
                      "vkptool: 1 diagnostic of 1 patch that --only does not show was left out\n"
                      "2 patches: 0 applied, 1 applicable, 0 partly applied, 0 do not fit, 1 with errors or "
                      "unreadable, 0 without records; 0 conflicting ranges\n",
                      2, ""},
        firmware_case{"ForceRefusesAPatchThatFitsNowhere",
                      {"apply", "--force", "-o", "out.bin", "blank.bin", "e71.vkp", "s75.vkp"}, "",
                      "vkptool: warning: the patches name 2 firmwares: E71v45 (1 patch), S75v47 (1)\n" + refused_s75 +
                          "vkptool: nothing was written: --force-unfit writes such a patch all the same\n",
                      1, ""},
        firmware_case{"ForceRefusalWithoutAFirmware", {"apply", "--force", "-o", "out.bin", "blank.bin", "nameless.vkp"},
                      "",
                      "vkptool: nameless.vkp: none of its 2 records fit this image, most likely a patch for another "
                      "firmware: port it to this firmware with vkptool port\n"
                      "vkptool: nothing was written: --force-unfit writes such a patch all the same\n",
                      1, ""},
        firmware_case{"ForceUnfitWritesIt", {"apply", "--force-unfit", "-o", "out.bin", "blank.bin", "s75.vkp"}, "",
                      "vkptool: warning: s75.vkp:2: 00000100: written although it does not fit: the image holds FF FF, "
                      "the patch expects 00 11\nvkptool: warning: s75.vkp: 1 more like the one of line 2\n"
                      "vkptool: 1 patch applied to blank.bin, 4 bytes changed: written to out.bin\n",
                      0, blank_with({{0x100, "\x22\x33"}, {0x200, "\x22\x33"}})},
        firmware_case{"ForceWritesAPatchThatFitsInPart", {"apply", "--force", "-o", "out.bin", "blank.bin", "half.vkp"},
                      "",
                      "vkptool: warning: half.vkp:3: 00000600: written although it does not fit: the image holds FF, "
                      "the patch expects 00\nvkptool: 1 patch applied to blank.bin, 3 bytes changed: written to out.bin\n",
                      0, blank_with({{0x100, "\x66\x77"}, {0x600, "\x11"}})},
        firmware_case{"ForceWritesOneRecordThatDiffers", {"apply", "--force", "-o", "out.bin", "blank.bin", "one.vkp"},
                      "",
                      "vkptool: warning: one.vkp:2: 00000500: written although it does not fit: the image holds FF, "
                      "the patch expects 00\nvkptool: 1 patch applied to blank.bin, 1 byte changed: written to out.bin\n",
                      0, blank_with({{0x500, "\x11"}})},
        firmware_case{"UndoForceRefusesAPatchThatFitsNowhere",
                      {"undo", "--force", "-o", "out.bin", "blank.bin", "s75.vkp"}, "",
                      refused_s75 + "vkptool: nothing was written: --force-unfit leaves such a patch as it is all the "
                                    "same\n",
                      1, ""},
        firmware_case{"UndoForceUnfitLeavesIt", {"undo", "--force-unfit", "-o", "out.bin", "blank.bin", "s75.vkp"}, "",
                      "vkptool: warning: s75.vkp:2: 00000100: left as it is: the image holds FF FF, the patch expects "
                      "22 33\nvkptool: warning: s75.vkp: 1 more like the one of line 2\n"
                      "vkptool: 1 patch taken out of blank.bin, 0 bytes changed: written to out.bin\n",
                      0, std::string(4096, '\xFF')}),
    case_name{});

class FirmwareJson : public FolderPerTest {};

// check --json: the firmware of each patch, null where its header names none.
TEST_F(FirmwareJson, NamesTheFirmwareOrNull) {
    write_firmware_files();
    const program_result result = run_program(vkptool, {"check", "--json", "blank.bin", "e71-sw.vkp", "plain.vkp"});
    EXPECT_EQ(result.status, 0);
    const std::string applicable =
        R"("verdict":"applicable","records":1,"applied":0,"applicable":1,"unchecked":0,"differ":0,"outside":0,)";
    EXPECT_EQ(result.out, text_lines(R"({"name":"e71-sw.vkp",)" + applicable +
                                     R"("header":"; Louder still, E71 sw45","firmware":"E71sw45"})" "\n" +
                                     R"({"name":"plain.vkp",)" + applicable +
                                     R"("header":"; Nothing about a phone","firmware":null})" "\n"));
}

}  // namespace
