// vkptool's command line as a user types it, and names that try to drive the
// terminal: standard output, standard error and status compared exactly.
#include <gtest/gtest.h>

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

// The usage errors in both tables end with this line, on standard error and with status 2. A file
// that cannot be opened or parsed also gives 2, but without this line.
const std::string try_help = "Try 'vkptool --help'.\n";

// One run of the program and all that it must produce. CommandLineTable passes the expected texts
// through text_lines before comparing; HostileNames, which is not built on Windows, compares them
// as they stand.
struct cli_case {
    // GoogleTest wants the names within one table unique and free of spaces and punctuation.
    // UnknownCommand may stand in both tables because their suites differ.
    const char* name;
    // The words after the program's path, one element per argument, so a name with spaces, escapes
    // or line feeds needs no quoting.
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

// The image holds 00 01 02 ... 0F; the patches address it from its first byte.
void write_cli_files() {
    // The first byte is a NUL, so the image has to travel as a std::string with its length; as a C
    // string it would be empty.
    std::string image;
    for (int i = 0; i < 16; ++i) image += static_cast<char>(i);
    write_text("cli-image.bin", image);
    // Old data 00 01 at offset 0 match the image without any -b, so check finds this patch
    // applicable at 00000000.
    write_text("cli-fits.vkp", "0000: 0001 AABB\n");
    // Fits only with -b A0000000: A0000002 less the base is offset 2, where the image holds the
    // old data 02 03. The cases that use it thus prove that the value of -b was really taken.
    write_text("cli-high.vkp", "A0000002: 0203 CCDD\n");
    // A name that starts like an option. It can be given only after "--"; before it, the same word
    // is an unrecognized option.
    write_text("-dash.vkp", "0004: 04 EE\n");
}

class CommandLineTable : public testing::TestWithParam<cli_case> {};

// Each case starts the program once and compares both streams whole, so an extra line on either
// one fails as surely as a wrong one.
TEST_P(CommandLineTable, SaysExactly) {
    // Written anew for every case, so that a case can be run alone or in another order.
    write_cli_files();
    const cli_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTable,
    testing::Values(
        cli_case{"UnknownCommand", {"foo"}, "", "vkptool: unknown command 'foo'\n" + try_help, 2},
        cli_case{"UnknownCommandBeforeNames", {"verify", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: unknown command 'verify'\n" + try_help, 2},
        cli_case{"LoneDashIsNoCommand", {"-", "cli-fits.vkp"}, "", "vkptool: unknown command '-'\n" + try_help, 2},
        cli_case{"DoubleDashFirst", {"--", "show", "cli-fits.vkp"}, "",
                 "vkptool: the command comes first, before '--'\n" + try_help, 2},
        cli_case{"UnknownLongOption", {"--bogus"}, "", "vkptool: unrecognized option '--bogus'\n" + try_help, 2},
        cli_case{"UnknownLongOptionWithValue", {"check", "--bogus=1", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: unrecognized option '--bogus=1'\n" + try_help, 2},
        cli_case{"PrefixOfALongOption", {"apply", "--forc", "-o", "out.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: unrecognized option '--forc'\n" + try_help, 2},
        cli_case{"UnknownShortOption", {"check", "-x", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: unrecognized option '-x'\n" + try_help, 2},
        cli_case{"UnknownWordAsOption", {"check", "cli-image.bin", "-verbose", "cli-fits.vkp"}, "",
                 "vkptool: unrecognized option '-e' in '-verbose'\n" + try_help, 2},
        cli_case{"UnknownInAGroup", {"check", "-vx", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: unrecognized option '-x' in '-vx'\n" + try_help, 2},
        cli_case{"OutputNeedsAnArgument", {"apply", "cli-image.bin", "cli-fits.vkp", "-o"}, "",
                 "vkptool: option '-o' needs an argument\n" + try_help, 2},
        cli_case{"BaseNeedsAnArgument", {"check", "cli-image.bin", "cli-fits.vkp", "-b"}, "",
                 "vkptool: option '-b' needs an argument\n" + try_help, 2},
        cli_case{"BaseInAGroupNeedsAnArgument", {"check", "cli-image.bin", "cli-fits.vkp", "-vb"}, "",
                 "vkptool: option '-b' needs an argument\n" + try_help, 2},
        cli_case{"VerboseIsForCheck", {"apply", "-v", "-o", "out.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-v' is for check and port, not apply\n" + try_help, 2},
        cli_case{"ForceIsForApplyAndUndo", {"check", "--force", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '--force' is for apply and undo, not check\n" + try_help, 2},
        cli_case{"OutputIsForApplyAndUndo", {"check", "-o", "out.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-o' is for apply, undo and port, not check\n" + try_help, 2},
        cli_case{"BaseIsNotForShow", {"show", "-b", "0", "cli-fits.vkp"}, "",
                 "vkptool: option '-b' is for check, find, apply, undo and port, not show\n" + try_help, 2},
        cli_case{"OptionOfAnotherCommandAtTheEnd", {"check", "cli-image.bin", "cli-fits.vkp", "-o"}, "",
                 "vkptool: option '-o' is for apply, undo and port, not check\n" + try_help, 2},
        cli_case{"ValueOptionAlone", {"-b"}, "", "vkptool: option '-b' comes after the command\n" + try_help, 2},
        cli_case{"OptionBeforeTheCommand", {"-b", "0", "check", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-b' comes after the command\n" + try_help, 2},
        cli_case{"ForceTakesNoValue", {"apply", "--force=yes", "-o", "out.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '--force' takes no value\n" + try_help, 2},
        cli_case{"BaseGivenTwice", {"check", "-b", "0", "cli-image.bin", "cli-fits.vkp", "-b", "A0000000"}, "",
                 "vkptool: option '-b' is given twice\n" + try_help, 2},
        cli_case{"OutputGivenTwice", {"apply", "-o", "a.bin", "-o", "b.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-o' is given twice\n" + try_help, 2},
        cli_case{"BaseNotHexadecimal", {"check", "-bA000000G", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-b' takes a hexadecimal address of at most 32 bits (A0000000), not "
                 "'A000000G'\n" + try_help, 2},
        cli_case{"OutputMissing", {"undo", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: undo needs -o OUTPUT\n" + try_help, 2},
        cli_case{"ShowWithoutPatches", {"show", "--"}, "",
                 "vkptool: show needs at least one patch ('-' for standard input)\n" + try_help, 2},
        cli_case{"ImageWithoutPatch", {"check", "cli-image.bin", "-v"}, "",
                 "vkptool: check needs an image and at least one patch\n" + try_help, 2},
        cli_case{"ErrorBeforeHelp", {"check", "--bogus", "--help"}, "",
                 "vkptool: unrecognized option '--bogus'\n" + try_help, 2},
        cli_case{"OptionsAfterTheNames", {"check", "cli-image.bin", "cli-fits.vkp", "-v"},
                 "cli-fits.vkp: applicable\n  00000000: applicable\n", "", 0},
        cli_case{"GroupedAndJoined", {"check", "-vbA0000000", "cli-image.bin", "cli-high.vkp"},
                 "cli-high.vkp: applicable\n  A0000002: applicable\n", "", 0},
        cli_case{"GroupedValueNext", {"check", "-vb", "0xA0000000", "cli-image.bin", "cli-high.vkp"},
                 "cli-high.vkp: applicable\n  A0000002: applicable\n", "", 0},
        cli_case{"BetweenTheNames", {"check", "cli-image.bin", "-b", "A0000000", "cli-high.vkp", "-v"},
                 "cli-high.vkp: applicable\n  A0000002: applicable\n", "", 0},
        cli_case{"DashNamesAfterDoubleDash", {"show", "--", "-dash.vkp"}, "00000004: 04 EE\n", "", 0},
        cli_case{"DashNameWithoutDoubleDashIsAnOption", {"show", "-dash.vkp"}, "",
                 "vkptool: unrecognized option '-dash.vkp'\n" + try_help, 2},
        cli_case{"StandardInputTwiceForShow", {"show", "-", "--", "-"}, "",
                 "vkptool: standard input ('-') is given twice: it can be read only once\n" + try_help, 2},
        cli_case{"StandardInputTwiceForCheck", {"check", "cli-image.bin", "-", "-"}, "",
                 "vkptool: standard input ('-') is given twice: it can be read only once\n" + try_help, 2},
        cli_case{"StandardInputTwiceForApply", {"apply", "-o", "out.bin", "cli-image.bin", "-", "cli-fits.vkp", "-"},
                 "", "vkptool: standard input ('-') is given twice: it can be read only once\n" + try_help, 2},
        cli_case{"ImageNamedDashIsNoStandardInput", {"check", "-", "-"}, "",
                 "vkptool: cannot open '-': No such file or directory\n", 2},
        cli_case{"ImageRunningPastTheLastAddress", {"check", "-b", "FFFFFFF8", "cli-image.bin", "cli-fits.vkp"},
                 "cli-fits.vkp: does not fit: every record lies outside the image (the records at 00000000 to "
                 "00000001, the image at FFFFFFF8 running past FFFFFFFF); is -b right?\n",
                 "", 1},
        cli_case{"ImageEndingAtTheLastAddress", {"check", "-b", "FFFFFFF0", "cli-image.bin", "cli-fits.vkp"},
                 "cli-fits.vkp: does not fit: every record lies outside the image (the records at 00000000 to "
                 "00000001, the image at FFFFFFF0 to FFFFFFFF); is -b right?\n",
                 "", 1},
        cli_case{"ApplyToAnImageRunningPastTheLastAddress",
                 {"apply", "-b", "FFFFFFFF", "-o", "cli-out.bin", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: cli-fits.vkp: does not fit: every record lies outside the image (the records at 00000000 "
                 "to 00000001, the image at FFFFFFFF running past FFFFFFFF); is -b right?\n"
                 "vkptool: nothing was written\n",
                 1},
        cli_case{"OptionsStopAtDoubleDash", {"check", "cli-image.bin", "--", "-v"}, "-v: cannot be read\n",
                 "vkptool: cannot open '-v': No such file or directory\n", 2}),
    case_name());

// -h is --help, and either takes effect where it stands: before a later
// error, after the command, in a group of options.
TEST(CommandLine, ShortHelpIsHelp) {
    // The long form is the yardstick for the other spellings. If it fails, comparing with it
    // proves nothing, hence the ASSERT.
    const program_result help = run_program(vkptool_path, {"--help"});
    ASSERT_EQ(help.status, 0);
    // The first element spells out its type because the list's type is deduced from it; bare inner
    // braces have none. "--help --bogus" and "--help -o" stop at the help before the later mistake
    // is seen, while ErrorBeforeHelp in the table above has the opposite order and gets the error.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-h"}, {"--help", "--bogus"}, {"check", "-h"}, {"apply", "cli-image.bin", "--help", "-o"}, {"check", "-vh"}}) {
        // Takes the last argument, so no list here may be empty.
        SCOPED_TRACE(arguments.back());
        const program_result result = run_program(vkptool_path, arguments);
        EXPECT_EQ(result.out, help.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    // An undo without -o, image or patch is a usage error, yet --version is answered first.
    const program_result version = run_program(vkptool_path, {"undo", "--version"});
    // rfind with position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the version number after it open.
    EXPECT_EQ(version.out.rfind("vkptool (patchcmp) ", 0), 0u) << version.out;
    EXPECT_EQ(version.status, 0);
}

// An option after the image and the output's name after it: the run a user
// types first, which the old command line refused.
TEST(CommandLine, ApplyWithOptionsAfterTheImage) {
    write_cli_files();
    const program_result applied =
        run_program(vkptool_path, {"apply", "cli-image.bin", "-o", "cli-out.bin", "cli-fits.vkp", "-oops"});
    EXPECT_EQ(applied.err, text_lines("vkptool: option '-o' is given twice\n" + try_help));
    EXPECT_EQ(applied.status, 2);
    const program_result result = run_program(vkptool_path, {"apply", "cli-image.bin", "-o", "cli-out.bin", "cli-fits.vkp"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text_lines("vkptool: 1 patch applied to cli-image.bin, 2 bytes changed: written to cli-out.bin\n"));
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += static_cast<char>(i);
    expected[0] = '\xAA';
    expected[1] = '\xBB';
    EXPECT_EQ(read_whole("cli-out.bin"), expected);
}

#ifndef _WIN32
// `-` is standard input among the names, after `--` too.
TEST(CommandLine, DashIsStandardInput) {
    write_cli_files();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show", "-"}, {"show", "--", "-"}}) {
        const int fd = open("cli-fits.vkp", O_RDONLY);
        run_options options;
        options.stdin_fd = fd;
        const program_result result = run_program(vkptool_path, arguments, options);
        close(fd);
        EXPECT_EQ(result.out, "00000000: 0001 AABB\n");
        EXPECT_EQ(result.status, 0);
    }
}

// Names with control characters, bidirectional controls and bytes of no
// character, as Linux allows them: escaped wherever they show, in check's
// lines, in diagnostics before ":LINE:COLUMN" and in "cannot open 'NAME'".
const std::string evil = "evil\x1B[31mRED\x1B[0m\nfake.vkp: applied";
const std::string evil_shown = "evil\\x1B[31mRED\\x1B[0m\\nfake.vkp: applied";
const std::string override_name = "\xE2\x80\xAEgpj.vkp";
const std::string no_character = "\xFF\xC0\xAF.vkp";
const std::string cyrillic = "\xD0\xBF\xD0\xB0\xD1\x82\xD1\x87.vkp";
// A backslash and n, which must not show as the escape of a line end.
const std::string backslash_n = "bs\\nfake.vkp";
const std::string marks = "a\xE2\x80\xA8" "b\xE2\x80\x8E" "c\xD8\x9C" "d.vkp";
const std::string marks_shown = "a\\xE2\\x80\\xA8" "b\\xE2\\x80\\x8E" "c\\xD8\\x9C" "d.vkp";

class HostileNames : public testing::TestWithParam<cli_case> {};

TEST_P(HostileNames, AreEscapedWhereverTheyShow) {
    write_cli_files();
    write_text(evil, "0000: 0001 AABB\n");
    write_text(override_name, "0000: 0001 AABB\n");
    write_text(no_character, "0000: 000 11\n");
    write_text(cyrillic, "0002: 0203 0203\n");
    write_text(evil + ".broken", "0000: 0001 AABB\n0002: 020 CC\n");
    write_text(backslash_n, "0004: 04 EE\n");
    write_text(marks, "0000: 0001 AABB\n");
    const cli_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileNames,
    testing::Values(
        cli_case{"CheckLine", {"check", "cli-image.bin", evil}, evil_shown + ": applicable\n", "", 0},
        cli_case{"CheckLineVerbose", {"check", "-v", "cli-image.bin", override_name, cyrillic},
                 "\\xE2\\x80\\xAEgpj.vkp: applicable\n  00000000: applicable\n" + cyrillic +
                     ": applied\n  00000002: applied and applicable (its old and new data are the same)\n",
                 "2 patches: 1 applied, 1 applicable, 0 partly applied, 0 do not fit, 0 with errors or unreadable, 0 "
                 "without records; 0 conflicting ranges\n",
                 0},
        cli_case{"DiagnosticOfTheForgingName", {"show", evil + ".broken"}, "00000000: 0001 AABB\n",
                 evil_shown + ".broken:2:7: error: hex bytes with an odd number of digits\n", 2},
        cli_case{"Diagnostic", {"show", no_character}, "",
                 "\\xFF\\xC0\\xAF.vkp:1:7: error: hex bytes with an odd number of digits\n", 2},
        cli_case{"CheckOfAPatchWithErrors", {"check", "cli-image.bin", no_character},
                 "\\xFF\\xC0\\xAF.vkp: has errors, which are shown above\n",
                 "\\xFF\\xC0\\xAF.vkp:1:7: error: hex bytes with an odd number of digits\n", 2},
        cli_case{"CannotOpenPatch", {"show", evil + ".missing"}, "",
                 "vkptool: cannot open '" + evil_shown + ".missing': No such file or directory\n", 2},
        cli_case{"CannotOpenImage", {"check", evil + ".bin", "cli-fits.vkp"}, "",
                 "vkptool: cannot open '" + evil_shown + ".bin': No such file or directory\n", 2},
        cli_case{"CannotOpenLongNameCutBetweenCharacters",
                 {"show", std::string(59, 'a') + "\xC3\xA9" + "\x1B.vkp"}, "",
                 "vkptool: cannot open '" + std::string(59, 'a') + "': No such file or directory\n", 2},
        cli_case{"BackslashAndNIsNoLineEnd", {"check", "cli-image.bin", backslash_n, evil},
                 "bs\\\\nfake.vkp: applicable\n" + evil_shown + ": applicable\n",
                 "2 patches: 0 applied, 2 applicable, 0 partly applied, 0 do not fit, 0 with errors or unreadable, 0 "
                 "without records; 0 conflicting ranges\n",
                 0},
        cli_case{"SeparatorsAndMarks", {"check", "cli-image.bin", marks}, marks_shown + ": applicable\n", "", 0},
        cli_case{"CannotOpenBackslashes", {"show", "C:\\missing\\x.vkp"}, "",
                 "vkptool: cannot open 'C:\\\\missing\\\\x.vkp': No such file or directory\n", 2},
        cli_case{"UnknownCommand", {"\x1B[2J"}, "", "vkptool: unknown command '\\x1B[2J'\n" + try_help, 2},
        cli_case{"UnknownOption", {"show", "--\xE2\x81\xA6x"}, "",
                 "vkptool: unrecognized option '--\\xE2\\x81\\xA6x'\n" + try_help, 2},
        cli_case{"BadAddress", {"check", "-b", "A0\n", "cli-image.bin", "cli-fits.vkp"}, "",
                 "vkptool: option '-b' takes a hexadecimal address of at most 32 bits (A0000000), not "
                 "'A0\\n'\n" + try_help, 2}),
    case_name());

// Every other line that names a patch, whatever its words: the warnings and
// misfits of apply and undo, check's record lines. No control character but
// the line ends reaches either stream, and the name shows escaped.
TEST(HostileNames, NoLineCarriesARawControl) {
    write_cli_files();
    // One record for each kind of complaint: 55 66 is not what the image holds at 0, CC has no old
    // data, and 0100 lies beyond the sixteen bytes.
    write_text(evil, "0000: 5566 AABB\n0004: CC\n0100: 11 22\n");
    // With and without --force, because a misfit stops one run and is only a warning in the other.
    // The statuses therefore differ and are not compared. Each output goes to cli-out.bin, so the
    // image stays the same for the next run.
    const std::vector<std::vector<std::string>> runs = {
        {"check", "-v", "cli-image.bin", evil},
        {"apply", "-o", "cli-out.bin", "cli-image.bin", evil},
        {"apply", "--force", "-o", "cli-out.bin", "cli-image.bin", evil},
        {"undo", "-o", "cli-out.bin", "cli-image.bin", evil},
        {"undo", "--force", "-o", "cli-out.bin", "cli-image.bin", evil},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const program_result result = run_program(vkptool_path, arguments);
        const std::string both = result.out + result.err;
        // Without this a run that printed nothing, or left out the name, would pass the loop
        // below.
        EXPECT_NE(both.find(evil_shown), std::string::npos) << both;
        // The cast matters where char is signed: bytes from 80 up would be negative and count as
        // below 0x20.
        for (const char c : both)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << both;
    }
}
#endif

}  // namespace
