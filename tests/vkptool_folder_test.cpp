// Folders among vkptool's patch arguments: which entries of a folder are
// patches and in which order, driven from memory, and the walk as a user meets
// it, with nested folders, names in any case, files passed over, links that
// reach a folder twice or loop back, a FIFO named like a patch and folders
// without a patch or that cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "case_name.h"
#include "patch_folders.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

const std::string try_help = "Try 'vkptool --help'.\n";

// ---- The choice of entries, from memory.

struct name_case {
    const char* name;
    const char* leaf;
    bool patch;
};

class PatchNames : public testing::TestWithParam<name_case> {};

TEST_P(PatchNames, EndInVkpInAnyCase) { EXPECT_EQ(is_patch_name(GetParam().leaf), GetParam().patch); }

INSTANTIATE_TEST_SUITE_P(
    Table, PatchNames,
    testing::Values(name_case{"Small", "a.vkp", true},
                    name_case{"Capitals", "X.VKP", true},
                    name_case{"Mixed", "b.Vkp", true},
                    name_case{"DotBefore", "..vkp", true},
                    name_case{"ExtensionAlone", ".vkp", false},
                    name_case{"NoDot", "vkp", false},
                    name_case{"MoreAfter", "a.vkp.txt", false},
                    name_case{"Shorter", "a.vk", false},
                    name_case{"OtherLetter", "a.vkq", false},
                    name_case{"Underscore", "a_vkp", false},
                    name_case{"ByteThatFoldsNear", "a.v\xCBp", false},
                    name_case{"Empty", "", false}),
    case_name());

folder_entry entry(const char* leaf, entry_kind kind, std::uint64_t index = 0) { return {leaf, kind, {1, index}}; }

std::vector<std::string> leaves(const std::vector<folder_entry>& entries) {
    std::vector<std::string> taken;
    for (const folder_entry& e : entries) taken.push_back(e.leaf);
    return taken;
}

// The order is that of the whole names: "a-b.vkp" < "a.vkp" < "a/z.vkp" <
// "a0.vkp" as bytes ('-' 2D, '.' 2E, '/' 2F, '0' 30), capitals before small
// letters, bytes above 7F last; a folder's entries stand where its name and
// '/' put them, not where its bare name would.
TEST(WalkedEntries, KeepPatchesAndFoldersInByteOrderOfTheWholeNames) {
    const std::vector<folder_entry> found = {
        entry("a0.vkp", entry_kind::regular),   entry("a", entry_kind::folder),
        entry("a.vkp", entry_kind::regular),    entry("\xD0\xB0.vkp", entry_kind::regular),
        entry("a-b.vkp", entry_kind::regular),  entry("B.vkp", entry_kind::regular),
        entry(".git", entry_kind::folder),      entry(".a.vkp", entry_kind::regular),
        entry("notes.txt", entry_kind::regular), entry("x.vkp", entry_kind::other),
        entry("gone.vkp", entry_kind::unknown), entry("gone", entry_kind::unknown),
        entry("Y.VKP", entry_kind::regular),    entry("link.vkp", entry_kind::folder),
    };
    EXPECT_EQ(leaves(walked_entries(found)),
              (std::vector<std::string>{"B.vkp", "Y.VKP", "a-b.vkp", "a.vkp", "a", "a0.vkp", "gone.vkp", "link.vkp",
                                        "\xD0\xB0.vkp"}));
}

TEST(JoinedName, OneSlashBetween) {
    EXPECT_EQ(joined_name("patches", "a.vkp"), "patches/a.vkp");
    EXPECT_EQ(joined_name("patches/", "a.vkp"), "patches/a.vkp");
    EXPECT_EQ(joined_name("/", "a.vkp"), "/a.vkp");
#ifdef _WIN32
    EXPECT_EQ(joined_name("C:\\patches\\", "a.vkp"), "C:\\patches\\a.vkp");
    EXPECT_EQ(joined_name("C:", "a.vkp"), "C:a.vkp");
#else
    EXPECT_EQ(joined_name("odd\\", "a.vkp"), "odd\\/a.vkp");
#endif
}

// The first time counts where a folder brought the file either time; a patch
// given by itself twice stays twice.
TEST(TakenFiles, OnceWhereAFolderBringsIt) {
    taken_files taken;
    const file_key a{1, 10}, b{1, 11}, c{2, 10};
    EXPECT_TRUE(take_given(taken, a));
    EXPECT_TRUE(take_given(taken, a));
    EXPECT_FALSE(take_from_folder(taken, a));
    EXPECT_TRUE(take_from_folder(taken, b));
    EXPECT_FALSE(take_from_folder(taken, b));
    EXPECT_FALSE(take_given(taken, b));
    EXPECT_TRUE(take_from_folder(taken, c));
}

// ---- The walk, as a user meets it.

struct folder_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

void make_folder(const std::string& name) { std::filesystem::create_directories(name); }

// The image holds 00 to 0F; each patch of pf writes one byte of it.
//   pf/B.vkp  pf/Odd.Vkp  pf/a-b.vkp  pf/a.vkp  pf/a/z.vkp  pf/sub/deeper/X.VKP
// and beside them what is passed over: a dot file, a dot folder, other names.
void write_folder_files() {
    std::string image;
    for (int i = 0; i < 16; ++i) image += static_cast<char>(i);
    write_text("fo-image.bin", image);
    make_folder("pf/a");
    make_folder("pf/sub/deeper");
    make_folder("pf/.git");
    make_folder("pf/empty");
    write_text("pf/B.vkp", "0001: 01 B1\n");
    write_text("pf/Odd.Vkp", "0002: 02 C2\n");
    write_text("pf/a-b.vkp", "0003: 03 D3\n");
    write_text("pf/a.vkp", "0004: 04 E4\n");
    write_text("pf/a/z.vkp", "0005: 05 F5\n");
    write_text("pf/sub/deeper/X.VKP", "0006: 06 16\n");
    write_text("pf/.hidden.vkp", "not a patch\n");
    write_text("pf/.git/h.vkp", "not a patch\n");
    write_text("pf/notes.txt", "not a patch\n");
    write_text("pf/a.vkp.orig", "not a patch\n");
    make_folder("empty");
    make_folder("nothing/inner/.x");
    write_text("nothing/readme.txt", "no patch here\n");
    write_text("nothing/inner/.x/a.vkp", "0000: 00 11\n");
}

const std::string pf_checked =
    "pf/B.vkp: applicable\npf/Odd.Vkp: applicable\npf/a-b.vkp: applicable\npf/a.vkp: applicable\n"
    "pf/a/z.vkp: applicable\npf/sub/deeper/X.VKP: applicable\n";

// The summary that check ends with on standard error after several patches.
std::string summary_of(int patches, int applicable, int unreadable) {
    return std::to_string(patches) + " patches: 0 applied, " + std::to_string(applicable) +
           " applicable, 0 partly applied, 0 do not fit, " + std::to_string(unreadable) +
           " with errors or unreadable, 0 without records; 0 conflicting ranges\n";
}

class FolderTable : public testing::TestWithParam<folder_case> {};

TEST_P(FolderTable, SaysExactly) {
    write_folder_files();
    const folder_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderTable,
    testing::Values(
        folder_case{"ShowGivesEachPatchsRecords", {"show", "pf"},
                    "00000001: 01 B1\n00000002: 02 C2\n00000003: 03 D3\n00000004: 04 E4\n00000005: 05 F5\n"
                    "00000006: 06 16\n",
                    "", 0},
        folder_case{"CheckInByteOrder", {"check", "fo-image.bin", "pf"}, pf_checked, summary_of(6, 6, 0), 0},
        folder_case{"TrailingSlashIsNotDoubled", {"check", "fo-image.bin", "pf/"}, pf_checked, summary_of(6, 6, 0), 0},
        folder_case{"SubfolderAlone", {"check", "fo-image.bin", "pf/sub"}, "pf/sub/deeper/X.VKP: applicable\n", "",
                    0},
        folder_case{"GivenThenInTheFolder", {"check", "fo-image.bin", "pf/a.vkp", "pf/sub"},
                    "pf/a.vkp: applicable\npf/sub/deeper/X.VKP: applicable\n", summary_of(2, 2, 0), 0},
        folder_case{"GivenFirstIsTakenOnce", {"check", "fo-image.bin", "pf/sub/deeper/X.VKP", "pf/sub/"},
                    "pf/sub/deeper/X.VKP: applicable\n", "", 0},
        folder_case{"FolderFirstIsTakenOnce", {"check", "fo-image.bin", "pf/sub", "pf/sub/deeper/X.VKP"},
                    "pf/sub/deeper/X.VKP: applicable\n", "", 0},
        folder_case{"FolderTwice", {"check", "fo-image.bin", "pf/sub", "pf/sub/deeper"},
                    "pf/sub/deeper/X.VKP: applicable\n", "", 0},
        folder_case{"GivenTwiceStaysTwice", {"check", "fo-image.bin", "pf/a.vkp", "pf/a.vkp"},
                    "pf/a.vkp: applicable\npf/a.vkp: applicable\n", summary_of(2, 2, 0), 0},
        folder_case{"AmongOtherNames", {"check", "fo-image.bin", "pf/a", "missing.vkp", "pf/sub"},
                    "pf/a/z.vkp: applicable\nmissing.vkp: cannot be read\npf/sub/deeper/X.VKP: applicable\n",
                    "vkptool: cannot open 'missing.vkp': No such file or directory\n" + summary_of(3, 2, 1), 2},
        folder_case{"EmptyFolder", {"check", "fo-image.bin", "pf/a.vkp", "empty"}, "",
                    "vkptool: no patch in folder 'empty'\n" + try_help, 2},
        folder_case{"EmptyFolderInShow", {"show", "empty/"}, "", "vkptool: no patch in folder 'empty/'\n" + try_help,
                    2},
        folder_case{"OnlyWhatIsPassedOver", {"apply", "-o", "fo-out.bin", "fo-image.bin", "nothing"}, "",
                    "vkptool: no patch in folder 'nothing'\n" + try_help, 2},
        folder_case{"EmptySubfolderOnly", {"undo", "-o", "fo-out.bin", "fo-image.bin", "pf/empty"}, "",
                    "vkptool: no patch in folder 'pf/empty'\n" + try_help, 2}),
    case_name());

TEST(Folders, HelpSaysSo) {
    const program_result help = run_program(vkptool_path, {"--help"});
    EXPECT_NE(help.out.find("A patch may be a folder: every *.vkp file under it"), std::string::npos) << help.out;
}

// apply takes the folder's patches in turn, undo takes them out again.
TEST(Folders, ApplyAndUndo) {
    write_folder_files();
    const program_result applied = run_program(vkptool_path, {"apply", "-o", "fo-out.bin", "fo-image.bin", "pf"});
    EXPECT_EQ(applied.err, text_lines("vkptool: 6 patches applied to fo-image.bin, 6 bytes changed: written to fo-out.bin\n"));
    EXPECT_EQ(applied.status, 0);
    const std::string image = read_whole("fo-image.bin");
    std::string expected = image;
    const char written[] = {'\xB1', '\xC2', '\xD3', '\xE4', '\xF5', '\x16'};
    for (int i = 0; i < 6; ++i) expected[static_cast<std::size_t>(i) + 1] = written[i];
    EXPECT_EQ(read_whole("fo-out.bin"), expected);
    const program_result undone = run_program(vkptool_path, {"undo", "-o", "fo-back.bin", "fo-out.bin", "pf/"});
    EXPECT_EQ(undone.err, text_lines("vkptool: 6 patches taken out of fo-out.bin, 6 bytes changed: written to fo-back.bin\n"));
    EXPECT_EQ(undone.status, 0);
    EXPECT_EQ(read_whole("fo-back.bin"), image);
}

#ifndef _WIN32
// Links and special files, as POSIX has them:
//   pl/real/p.vkp, pl/again -> real (the folder reached twice),
//   pl/p-link.vkp -> real/p.vkp, pl/self -> self, pl/gone -> nothing,
//   ploop/q.vkp, ploop/sub/back -> .., ploop/sub/here -> .,
//   pfifo/x.vkp a FIFO, pdangling/gone.vkp -> nothing.
void write_linked_files() {
    write_folder_files();
    make_folder("pl/real");
    write_text("pl/real/p.vkp", "0007: 07 27\n");
    ASSERT_EQ(symlink("real", "pl/again"), 0);
    ASSERT_EQ(symlink("self", "pl/self"), 0);
    ASSERT_EQ(symlink("nowhere", "pl/gone"), 0);
    ASSERT_EQ(symlink("real/p.vkp", "pl/p-link.vkp"), 0);
    make_folder("ploop/sub");
    write_text("ploop/q.vkp", "0007: 07 27\n");
    ASSERT_EQ(symlink("..", "ploop/sub/back"), 0);
    ASSERT_EQ(symlink(".", "ploop/sub/here"), 0);
    make_folder("pfifo");
    ASSERT_EQ(mkfifo("pfifo/x.vkp", 0600), 0);
    write_text("pfifo/y.vkp", "0008: 08 38\n");
    make_folder("pdangling");
    ASSERT_EQ(symlink("nowhere.vkp", "pdangling/gone.vkp"), 0);
    write_text("pdangling/z.vkp", "0009: 09 49\n");
    ASSERT_EQ(symlink("pl/real", "top-link"), 0);
    make_folder("ponly");
    ASSERT_EQ(mkfifo("ponly/x.vkp", 0600), 0);
}

class LinkedFolderTable : public testing::TestWithParam<folder_case> {};

TEST_P(LinkedFolderTable, SaysExactly) {
    write_linked_files();
    const folder_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkedFolderTable,
    testing::Values(
        // "again/" comes before "p-link.vkp" and "real/" in byte order, so the
        // patch is named by its way through the link, once.
        folder_case{"LinkedFolderTakenOnce", {"check", "fo-image.bin", "pl"}, "pl/again/p.vkp: applicable\n", "", 0},
        folder_case{"LinkGivenThenTheFolder", {"check", "fo-image.bin", "top-link", "pl/real"},
                    "top-link/p.vkp: applicable\n", "", 0},
        folder_case{"LinkedFileGivenFirst", {"check", "fo-image.bin", "pl/p-link.vkp", "pl"},
                    "pl/p-link.vkp: applicable\n", "", 0},
        folder_case{"LoopIsNoHang", {"show", "ploop"}, "00000007: 07 27\n", "", 0},
        folder_case{"FifoIsPassedOver", {"check", "fo-image.bin", "pfifo"}, "pfifo/y.vkp: applicable\n", "", 0},
        folder_case{"FifoAloneIsNoPatch", {"check", "fo-image.bin", "ponly"}, "",
                    "vkptool: no patch in folder 'ponly'\n" + try_help, 2},
        folder_case{"DanglingPatchLinkSaysWhy", {"check", "fo-image.bin", "pdangling"},
                    "pdangling/gone.vkp: cannot be read\npdangling/z.vkp: applicable\n",
                    "vkptool: cannot open 'pdangling/gone.vkp': No such file or directory\n" + summary_of(2, 1, 1),
                    2}),
    case_name());

// A folder whose name is longer than the system takes (PATH_MAX), under
// "deep", as a folder that cannot be read even by root: 17 levels of 250
// characters, made and removed beside each open level, since no whole name
// reaches them.
struct deep_folders {
    static constexpr int levels = 17;
    const std::string level = std::string(250, 'd');
    deep_folders() {
        make_folder("deep");
        write_text("deep/a.vkp", "0000: 00 A0\n");
        int fd = open("deep", O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            mkdirat(fd, level.c_str(), 0700);
            const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        if (fd >= 0) close(fd);
    }
    ~deep_folders() {
        std::vector<int> fds{open("deep", O_RDONLY | O_DIRECTORY)};
        while (fds.size() <= levels && fds.back() >= 0)
            fds.push_back(openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
        for (std::size_t i = fds.size() - 1; i-- > 0;) {
            if (fds[i + 1] >= 0) close(fds[i + 1]);
            if (fds[i] >= 0) unlinkat(fds[i], level.c_str(), AT_REMOVEDIR);
        }
        if (fds[0] >= 0) close(fds[0]);
    }
};

// The folder is named, as far as a quoted name goes, with the reason; check
// and show go on with the rest and end with status 2, apply and undo write
// nothing.
TEST(Folders, UnreadableFolderIsNamed) {
    write_folder_files();
    const deep_folders deep;
    const std::string told = "vkptool: cannot read folder 'deep/" + std::string(55, 'd') +
                             "': " + std::strerror(ENAMETOOLONG) + "\n";
    const program_result checked = run_program(vkptool_path, {"check", "fo-image.bin", "deep", "pf/a"});
    EXPECT_EQ(checked.out, "deep/a.vkp: applicable\npf/a/z.vkp: applicable\n");
    EXPECT_EQ(checked.err, told + summary_of(2, 2, 0));
    EXPECT_EQ(checked.status, 2);
    const program_result shown = run_program(vkptool_path, {"show", "deep"});
    EXPECT_EQ(shown.out, "00000000: 00 A0\n");
    EXPECT_EQ(shown.status, 2);
    for (const char* command : {"apply", "undo"}) {
        const program_result written = run_program(vkptool_path, {command, "-o", "fo-out.bin", "fo-image.bin", "deep"});
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, told + "vkptool: a folder cannot be read: nothing was written\n");
        EXPECT_EQ(written.status, 2);
        EXPECT_FALSE(std::filesystem::exists("fo-out.bin"));
    }
}
#endif

}  // namespace
