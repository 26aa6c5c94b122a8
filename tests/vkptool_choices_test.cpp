// `vkptool show --settings` as a user runs it: each record that holds
// placeholders with the length of each run and the comments that describe
// the choices, then what fills each name; patches without placeholders, with
// errors, in Windows-1251, with comments that would drive a terminal, and a
// comment of megabytes in little memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// A settings patch as the community writes them: a word chosen from the
// comments, a byte, and a choice whose comment is on its own line.
const std::string ring_patch =
    ";Ring type for the E71\n"
    "; FAE200D1 - Standard\n"
    "; FAE200D2 - Helicopter\n"
    "43F984: FAE200D3 xxxxxxxx\n"
    "\n"
    "; not about the next record: a blank line stands between\n"
    "\n"
    "43F990: 00 NN ; NN: volume, 00 to 07\n"
    "43F994: 0000 NNNN\n"
    "43F998: 00 01 ; a record without a choice\n";

struct choices_case {
    const char* name;
    std::string patch;
    std::vector<std::string> arguments;  // the patch is p.vkp
    std::string out;
    std::string err;
    int status;
};

class ShowSettings : public FolderPerTest, public testing::WithParamInterface<choices_case> {};

TEST_P(ShowSettings, ListsTheChoices) {
    const choices_case& c = GetParam();
    write_text("p.vkp", c.patch);
    write_text("plain.vkp", "0010: 00 11\n");
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShowSettings,
    testing::Values(
        choices_case{"RunsAndTheirComments", ring_patch, {"show", "--settings", "p.vkp"},
                     "p.vkp:4: xx: a run of 4\n"
                     "    ;Ring type for the E71\n"
                     "    ; FAE200D1 - Standard\n"
                     "    ; FAE200D2 - Helicopter\n"
                     "p.vkp:8: NN: a run of 1\n"
                     "    ; NN: volume, 00 to 07\n"
                     "p.vkp:9: NN: a run of 2\n"
                     "p.vkp: xx: 1 run of 4: --set xx=HHHHHHHH\n"
                     "p.vkp: NN: 2 runs of 1 to 2: no one value fills each run with its own bytes; --set NN=HH puts "
                     "that byte in every place\n",
                     "", 0},
        // The settings given change nothing of the listing; one that no
        // patch uses is warned of, as show warns of it.
        choices_case{"SettingsGiven", "0010: 00 NN\n",
                     {"show", "--settings", "--set", "NN=01", "--set", "XX=02", "p.vkp"},
                     "p.vkp:1: NN: a run of 1\np.vkp: NN: 1 run of 1: --set NN=HH\n",
                     "vkptool: warning: --set XX=02 is used by no patch\n", 0},
        choices_case{"SeveralPatches", "0010: 00 ??\n", {"show", "--settings", "plain.vkp", "p.vkp"},
                     "plain.vkp: no placeholders\np.vkp:1: ??: a run of 1\np.vkp: ??: 1 run of 1: --set ?\?=HH\n", "",
                     0},
        // Only the last 16 comment lines right before a record are shown.
        choices_case{"LongBlockOfComments",
                     [] {
                         std::string text;
                         char line[32];
                         for (int i = 0; i < 20; ++i) {
                             std::snprintf(line, sizeof line, "; %02X - choice %d\n", i, i);
                             text += line;
                         }
                         return text + "0010: 00 XX\n";
                     }(),
                     {"show", "--settings", "p.vkp"},
                     [] {
                         std::string text = "p.vkp:21: XX: a run of 1\n    (4 comment lines before these)\n";
                         char line[40];
                         for (int i = 4; i < 20; ++i) {
                             std::snprintf(line, sizeof line, "    ; %02X - choice %d\n", i, i);
                             text += line;
                         }
                         return text + "p.vkp: XX: 1 run of 1: --set XX=HH\n";
                     }(),
                     "", 0},
        // Windows-1251 comments show in UTF-8; a control character is escaped.
        choices_case{"CyrillicAndControls", "; \xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC \x1B[31m\n0010: 00 zz\n",
                     {"show", "--settings", "p.vkp"},
                     "p.vkp:2: zz: a run of 1\n"
                     "    ; \xD0\x93\xD1\x80\xD0\xBE\xD0\xBC\xD0\xBA\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C \\x1B[31m\n"
                     "p.vkp: zz: 1 run of 1: --set zz=HH\n",
                     "", 0},
        // The other errors stay errors, and the status says so.
        choices_case{"ErrorsStillCount", "0010: 00 NN\n0020: 0\n", {"show", "--settings", "p.vkp"},
                     "p.vkp:1: NN: a run of 1\np.vkp: NN: 1 run of 1: --set NN=HH\n",
                     "p.vkp:2:7: error: hex bytes with an odd number of digits\n", 2},
        choices_case{"OnlyForShow", "0010: 00 NN\n", {"check", "--settings", "p.vkp", "p.vkp"}, "",
                     "vkptool: option '--settings' is for show, not check\nTry 'vkptool --help'.\n", 2}),
    case_name());

#ifdef VKPTOOL_TEST_ADDRESS_LIMITS
// A comment of 64 MiB before a record, on one line and on a million lines,
// is listed in the memory of a small patch: a bounded part of it is kept.
TEST_F(ShowSettings, CommentsOfMegabytesTakeLittleMemory) {
    const std::size_t kib = 24 * 1024;
    std::string patch = "; " + std::string(64 * 1024 * 1024, 'c') + "\n0010: 00 NN\n";
    write_text("long.vkp", patch);
    patch = std::string();
    const program_result one_line = run_within(vkptool, kib, "show --settings long.vkp");
    EXPECT_EQ(one_line.status, 0) << one_line.err;
    EXPECT_EQ(one_line.out, "long.vkp:2: NN: a run of 1\n    ; " + std::string(198, 'c') +
                                " ...\nlong.vkp: NN: 1 run of 1: --set NN=HH\n");
    std::string lines;
    for (int i = 0; i < 1024 * 1024; ++i) lines += "; " + std::string(60, 'd') + "\n";
    write_text("long.vkp", lines + "0010: 00 NN\n");
    lines = std::string();
    const program_result many_lines = run_within(vkptool, kib, "show --settings long.vkp");
    EXPECT_EQ(many_lines.status, 0) << many_lines.err;
    EXPECT_EQ(many_lines.out.rfind("long.vkp:1048577: NN: a run of 1\n    (1,048,560 comment lines before these)\n", 0),
              0u)
        << many_lines.out.substr(0, 200);
    std::remove("long.vkp");
}
#endif

}  // namespace
