// The files around an apply or an undo: outputs that are not vkptool's to
// replace, standard output, links, the mode and the name of the file written,
// two runs on one output, and images that are not files or change while they
// are read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#endif

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// 00 01 .. 0F; fits.vkp writes AA BB at 0, later.vkp CC DD at 8.
const std::string image = [] {
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes += static_cast<char>(i);
    return bytes;
}();
std::string with(std::string bytes, std::size_t at, const char* two) {
    bytes[at] = two[0];
    bytes[at + 1] = two[1];
    return bytes;
}
const std::string fitted = with(image, 0, "\xAA\xBB");
const std::string both_fitted = with(fitted, 8, "\xCC\xDD");

// Each test's folder holds the image and three patches.
class Outputs : public FolderPerTest {
  protected:
    void SetUp() override {
        FolderPerTest::SetUp();
        write_text("image.bin", image);
        write_text("fits.vkp", "0000: 0001 AABB\n");
        write_text("later.vkp", "0008: 0809 CCDD\n");
        write_text("broken.vkp", "0000: 000 11\n");
    }
};

// An output that vkptool refuses: the message, status 2, and the file that
// -o names as it was. The message comes before anything is read: the image
// is missing and the patch broken in every row, and neither is named.
struct refusal_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
};

class RefusedOutput : public Outputs, public testing::WithParamInterface<refusal_case> {};

TEST_P(RefusedOutput, SaysSoAndLeavesItAsItWas) {
    std::filesystem::create_directory("folder");
    std::filesystem::create_hard_link("broken.vkp", "alias.vkp");
#ifndef _WIN32
    ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
    std::filesystem::create_symlink("broken.vkp", "link.vkp");
    std::filesystem::create_symlink("out.fifo", "link.fifo");
    std::filesystem::create_symlink("loop.bin", "loop.bin");
#endif
    const refusal_case& c = GetParam();
    const program_result result = run_program(vkptool, c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_whole("broken.vkp"), "0000: 000 11\n");
    EXPECT_TRUE(std::filesystem::is_directory("folder"));
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_fifo("out.fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink("link.fifo"));
    EXPECT_TRUE(std::filesystem::is_symlink("link.vkp"));
#endif
}

const std::vector<refusal_case> refusals = {
    {"Directory", {"apply", "-o", "folder", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'folder': it is a directory, not a regular file\n"},
    {"OneOfThePatches", {"apply", "-o", "broken.vkp", "missing.bin", "fits.vkp", "broken.vkp"},
     "vkptool: cannot replace 'broken.vkp': it is the patch 'broken.vkp'\n"},
    {"APatchByAHardLink", {"undo", "-o", "alias.vkp", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'alias.vkp': it is the patch 'broken.vkp'\n"},
#ifdef _WIN32
    // Windows locks a folder by a file in it, which no run may replace.
    {"TheLockFile", {"apply", "-o", "folder/.vkptool.lock", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'folder/.vkptool.lock': it is the lock file by which runs that write into its "
     "folder take turns\n"},
    {"TheLockFileInAnotherCase", {"apply", "--backup", ".VKPTOOL.LOCK", "-o", "out.bin", "missing.bin",
                                  "broken.vkp"},
     "vkptool: cannot write the backup over '.VKPTOOL.LOCK': it is the lock file by which runs that write into "
     "its folder take turns\n"},
#else
    {"Fifo", {"apply", "-o", "out.fifo", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'out.fifo': it is a FIFO, not a regular file\n"},
    {"LinkToAFifo", {"apply", "-o", "link.fifo", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'link.fifo': it is a FIFO, not a regular file\n"},
    {"Device", {"apply", "-o", "/dev/null", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace '/dev/null': it is a character device, not a regular file\n"},
    {"APatchByASymbolicLink", {"apply", "-o", "link.vkp", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'link.vkp': it is the patch 'broken.vkp'\n"},
    {"LinkToItself", {"apply", "-o", "loop.bin", "missing.bin", "broken.vkp"},
     "vkptool: cannot replace 'loop.bin': Too many levels of symbolic links\n"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedOutput, testing::ValuesIn(refusals), case_name());

// -o - writes the image to standard output, byte for byte (line ends and all
// on Windows, where standard output is made binary).
TEST_F(Outputs, DashIsStandardOutput) {
    const std::string lines = "\n\r\n\x1A" + image;
    write_text("lines.bin", lines);
    write_text("lines.vkp", "0004: 0001 0A0A\n");
    const program_result result = run_program(vkptool, {"apply", "-o", "-", "lines.bin", "lines.vkp"});
    EXPECT_EQ(result.err, text_lines("vkptool: 1 patch applied to lines.bin, 2 bytes changed: written to standard output\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, with(lines, 4, "\n\n"));
    EXPECT_FALSE(std::filesystem::exists("-"));
}

#ifndef _WIN32
// Through a pipe too, and never to a terminal.
TEST_F(Outputs, DashThroughAPipeButNotToATerminal) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    run_options piped;
    piped.stdout_fd = ends[1];
    const started_program started = start_program(vkptool, {"apply", "-o", "-", "image.bin", "fits.vkp"}, piped);
    close(ends[1]);
    std::string out;
    char piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;) out.append(piece, static_cast<std::size_t>(got));
    close(ends[0]);
    const program_result result = wait_for(started);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(out, fitted);

    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int console = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(console, 0);
    run_options on_terminal;
    on_terminal.stdout_fd = console;
    const program_result refused = run_program(vkptool, {"apply", "-o", "-", "image.bin", "fits.vkp"}, on_terminal);
    close(console);
    close(terminal);
    EXPECT_EQ(refused.err, "vkptool: cannot write the image to standard output: it is a terminal\n");
    EXPECT_EQ(refused.status, 2);
}

// A symbolic link is followed, through a chain and relative links from their
// own folders, and the file it leads to is replaced; the links stay. A link
// that leads nowhere yet makes its file.
struct link_case {
    const char* name;
    std::string output;
    std::string replaced;
};

class LinkedOutput : public Outputs, public testing::WithParamInterface<link_case> {};

TEST_P(LinkedOutput, ReplacesWhatItLeadsTo) {
    std::filesystem::create_directories("data");
    std::filesystem::create_directories("links");
    write_text("data/target.bin", "the old target");
    std::filesystem::create_symlink("data/target.bin", "direct.bin");
    std::filesystem::create_symlink(std::filesystem::absolute("data/target.bin"), "absolute.bin");
    std::filesystem::create_symlink("../data/target.bin", "links/relative.bin");
    std::filesystem::create_symlink("links/relative.bin", "chain.bin");
    std::filesystem::create_symlink("../data/new.bin", "links/nowhere.bin");
    const link_case& c = GetParam();
    const program_result result = run_program(vkptool, {"apply", "-o", c.output, "image.bin", "fits.vkp"});
    EXPECT_EQ(result.err, text_lines(std::string("vkptool: 1 patch applied to image.bin, 2 bytes changed: written to ") +
                                     c.output + "\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(c.output));
    EXPECT_EQ(read_whole(c.replaced), fitted);
    for (const char* link : {"direct.bin", "absolute.bin", "links/relative.bin", "chain.bin", "links/nowhere.bin"})
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
}

INSTANTIATE_TEST_SUITE_P(Table, LinkedOutput,
                         testing::Values(link_case{"Direct", "direct.bin", "data/target.bin"},
                                         link_case{"Absolute", "absolute.bin", "data/target.bin"},
                                         link_case{"RelativeFromItsFolder", "links/relative.bin", "data/target.bin"},
                                         link_case{"Chain", "chain.bin", "data/target.bin"},
                                         link_case{"LeadingNowhereYet", "links/nowhere.bin", "data/new.bin"}),
                         case_name());

// A hard-linked output is replaced under its own name; its other names keep
// the old content.
TEST_F(Outputs, HardLinkKeepsTheOldContentUnderItsOtherName) {
    write_text("out.bin", "the old output");
    std::filesystem::create_hard_link("out.bin", "other.bin");
    const program_result result = run_program(vkptool, {"apply", "-o", "out.bin", "image.bin", "fits.vkp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_whole("out.bin"), fitted);
    EXPECT_EQ(read_whole("other.bin"), "the old output");
}

// An existing output keeps its own mode; a new one takes the image's.
TEST_F(Outputs, ModeOfTheReplacedFileOrTheImage) {
    std::filesystem::permissions("image.bin", std::filesystem::perms(0640));
    write_text("kept.bin", "the old output");
    std::filesystem::permissions("kept.bin", std::filesystem::perms(0604));
    ASSERT_EQ(run_program(vkptool, {"apply", "-o", "kept.bin", "image.bin", "fits.vkp"}).status, 0);
    EXPECT_EQ(std::filesystem::status("kept.bin").permissions(), std::filesystem::perms(0604));
    ASSERT_EQ(run_program(vkptool, {"apply", "-o", "new.bin", "image.bin", "fits.vkp"}).status, 0);
    EXPECT_EQ(std::filesystem::status("new.bin").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(read_whole("new.bin"), fitted);
}

// A name as long as a file name may be (255 bytes on most file systems):
// the temporary's name is short whatever the output's is.
TEST_F(Outputs, LongestNames) {
    for (std::size_t length : {250u, 255u}) {
        const std::string name(length, 'o');
        const program_result result = run_program(vkptool, {"apply", "-o", name, "image.bin", "fits.vkp"});
        EXPECT_EQ(result.err, text_lines("vkptool: 1 patch applied to image.bin, 2 bytes changed: written to " + name + "\n"))
            << length;
        EXPECT_EQ(result.status, 0) << length;
        EXPECT_EQ(read_whole(name), fitted) << length;
    }
}

// The standard input as a patch, when it is the output.
TEST_F(Outputs, StandardInputPatchIsNotReplaced) {
    const int fd = open("fits.vkp", O_RDONLY);
    run_options options;
    options.stdin_fd = fd;
    const program_result result = run_program(vkptool, {"apply", "-o", "fits.vkp", "image.bin", "-"}, options);
    close(fd);
    EXPECT_EQ(result.err, "vkptool: cannot replace 'fits.vkp': it is the patch '-'\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_whole("fits.vkp"), "0000: 0001 AABB\n");
}

// ---- Runs held at a known point: the test build's vkptool waits, with its
// lock held and its image open, until the test has opened and closed the FIFO
// that VKPTOOL_TEST_HOLD_FIFO names.

struct held_run {
    started_program started;
    int hold = -1;  // the FIFO's writing end, while the run waits
};

held_run start_held(const std::vector<std::string>& arguments) {
    static int held = 0;
    const std::string fifo = "hold-" + std::to_string(++held) + ".fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run_options options;
    options.environment = {"VKPTOOL_TEST_HOLD_FIFO=" + fifo};
    held_run run;
    run.started = start_program(vkptool, arguments, options);
    // The FIFO opens for writing once the run has opened it for reading: at
    // the point where it waits; no other run may inherit it, or the held one
    // would wait for that one too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.hold < 0 && std::chrono::steady_clock::now() < deadline) {
        run.hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (run.hold < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(run.hold, 0) << "the run did not reach the point where it waits";
    std::remove(fifo.c_str());
    return run;
}

program_result release(held_run& run) {
    close(run.hold);
    return wait_for(run.started);
}

// Waits until the started run's standard error holds `text`.
bool says(const started_program& started, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_whole(started.err_path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Two runs on one output take turns: the second waits for the first and reads
// what it wrote, so that both patches are in. The second names the output
// through a link from another folder: the same file, the same lock.
TEST_F(Outputs, SecondRunWaitsForTheFirst) {
    write_text("k.bin", image);
    std::filesystem::create_directory("elsewhere");
    std::filesystem::create_symlink("../k.bin", "elsewhere/k.bin");
    held_run first = start_held({"apply", "-o", "k.bin", "k.bin", "fits.vkp"});
    const started_program second =
        start_program(vkptool, {"apply", "-o", "elsewhere/k.bin", "elsewhere/k.bin", "later.vkp"});
    EXPECT_TRUE(says(second, "waiting for another run"));
    const program_result first_ended = release(first);
    EXPECT_EQ(first_ended.err, "vkptool: 1 patch applied to k.bin, 2 bytes changed: written to k.bin\n");
    EXPECT_EQ(first_ended.status, 0);
    const program_result second_ended = wait_for(second);
    EXPECT_EQ(second_ended.err, "vkptool: waiting for another run that writes beside 'elsewhere/k.bin'\n"
                                "vkptool: 1 patch applied to elsewhere/k.bin, 2 bytes changed: written to elsewhere/k.bin\n");
    EXPECT_EQ(second_ended.status, 0);
    EXPECT_EQ(read_whole("k.bin"), both_fitted);
}

// The wait has a bound (VKPTOOL_LOCK_WAIT seconds): past it the second run
// writes nothing, and the first one's update stands.
TEST_F(Outputs, WaitBeyondTheBoundWritesNothing) {
    write_text("k.bin", image);
    held_run first = start_held({"apply", "-o", "k.bin", "k.bin", "fits.vkp"});
    run_options impatient;
    impatient.environment = {"VKPTOOL_LOCK_WAIT=0"};
    const program_result second =
        run_program(vkptool, {"apply", "-o", "k.bin", "k.bin", "later.vkp"}, impatient);
    EXPECT_EQ(second.err, "vkptool: another run has held the lock on '.' for 0 seconds: nothing was written\n");
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(release(first).status, 0);
    EXPECT_EQ(read_whole("k.bin"), fitted);
    impatient.environment = {"VKPTOOL_LOCK_WAIT=soon"};
    const program_result wrong = run_program(vkptool, {"apply", "-o", "k.bin", "k.bin", "later.vkp"}, impatient);
    EXPECT_EQ(wrong.err, "vkptool: VKPTOOL_LOCK_WAIT takes a whole number of seconds up to 86400, not 'soon'\n");
    EXPECT_EQ(wrong.status, 2);
}

// A run killed while it holds the lock holds it no more.
TEST_F(Outputs, KilledRunLeavesNoLockHeld) {
    write_text("k.bin", image);
    held_run first = start_held({"apply", "-o", "k.bin", "k.bin", "fits.vkp"});
    kill(first.started.pid, SIGKILL);
    EXPECT_EQ(release(first).status, 128 + SIGKILL);
    run_options impatient;
    impatient.environment = {"VKPTOOL_LOCK_WAIT=0"};
    const program_result second =
        run_program(vkptool, {"apply", "-q", "-o", "k.bin", "k.bin", "later.vkp"}, impatient);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(read_whole("k.bin"), with(image, 8, "\xCC\xDD"));
}

// ---- The lock is the folder itself, which keeps nothing of it.

// Show that a run leaves nothing in the folders it wrote into but its files,
// and that a file named as the lock file once was, of any kind, is none of
// its business.
TEST_F(Outputs, FoldersKeepNothingOfTheLock) {
    std::filesystem::create_directory("L1");
    std::filesystem::create_directory("L2");
    const program_result result =
        run_program(vkptool, {"apply", "-q", "--backup", "L2/back.vkp", "-o", "L1/out.bin", "image.bin", "fits.vkp"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    for (const char* folder : {"L1", "L2"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{folder == std::string("L1") ? "out.bin" : "back.vkp"}) << folder;
    }
}

struct old_lock_case {
    const char* name;
    void (*make)(const char* lock);
};

class OldLockFile : public Outputs, public testing::WithParamInterface<old_lock_case> {};

TEST_P(OldLockFile, IsLeftAlone) {
    std::filesystem::create_directory("L1");
    write_text("L1/out.bin", "the old output");
    GetParam().make("L1/.vkptool.lock");
    const auto kind = std::filesystem::symlink_status("L1/.vkptool.lock").type();
    const program_result result = run_program(vkptool, {"apply", "-q", "-o", "L1/out.bin", "image.bin", "fits.vkp"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_whole("L1/out.bin"), fitted);
    EXPECT_EQ(std::filesystem::symlink_status("L1/.vkptool.lock").type(), kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OldLockFile,
    testing::Values(
        old_lock_case{"SymbolicLinkToNothing", [](const char* lock) { std::filesystem::create_symlink("nowhere", lock); }},
        old_lock_case{"Directory", [](const char* lock) { std::filesystem::create_directory(lock); }},
        old_lock_case{"Fifo", [](const char* lock) { ASSERT_EQ(mkfifo(lock, 0644), 0); }}),
    case_name());

// A folder that the run's user may not write: locked all the same, then the
// file beside the output that cannot be made, and the real reason. Root may write into any folder, so as root the run is another
// user's (65534, nobody on most systems): a child gives up its rights and
// runs vkptool from a folder of its own, beside the one it may not write.
// Where that user cannot reach the test's folder or the program, the test
// is skipped.
TEST_F(Outputs, FolderWithoutWritePermissionSaysWhy) {
    std::filesystem::create_directory("locked");
    write_text("locked/out.bin", "the old output");
    std::filesystem::create_directory("own");
    ASSERT_EQ(chmod("own", 0777), 0);
    ASSERT_EQ(chmod("locked", 0555), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        std::string report;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            report = "skip: cannot become another user";
        else if (chdir("own") != 0 || access(vkptool.c_str(), X_OK) != 0)
            report = "skip: the user cannot reach the test's folder or the program";
        else {
            const program_result result =
                run_program(vkptool, {"apply", "-o", "../locked/out.bin", "../image.bin", "../fits.vkp"});
            report = std::to_string(result.status) + "\n" + result.out + "|" + result.err;
        }
        const ssize_t written = write(ends[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string report;
    char piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) != 0;)
        if (got > 0) report.append(piece, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
    close(ends[0]);
    int child_status = 0;
    ASSERT_EQ(waitpid(child, &child_status, 0), child);
    ASSERT_EQ(chmod("locked", 0755), 0);
    EXPECT_EQ(child_status, 0);
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "2\n|vkptool: cannot create a file beside '../locked/out.bin': Permission denied\n");
    EXPECT_EQ(read_whole("locked/out.bin"), "the old output");
}

// ---- Images that are not files, or that change while they are read.

TEST_F(Outputs, FifoImageIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo("image.fifo", 0644), 0);
    for (const char* command : {"check", "apply"}) {
        std::vector<std::string> arguments = {command, "image.fifo", "fits.vkp"};
        if (arguments[0] == "apply") arguments.insert(arguments.begin() + 1, {"-o", "out.bin"});
        const program_result result = run_program(vkptool, arguments);
        EXPECT_EQ(result.err, "vkptool: cannot read 'image.fifo': it is a FIFO, not a regular file\n") << command;
        EXPECT_EQ(result.status, 2);
    }
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
}

// The image changed between its opening and the end of the run: cut short,
// grown, or written over in place (a new modification time, the same size).
struct change_case {
    const char* name;
    void (*change)(const char* name);
};

class ChangedImage : public Outputs, public testing::WithParamInterface<change_case> {};

TEST_P(ChangedImage, WritesNothing) {
    // Larger than a piece of the copy, so that the copy reads past the cut.
    std::string large(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < 16; ++i) large[i] = static_cast<char>(i);
    struct run {
        std::vector<std::string> arguments;
        std::string outcome;
    };
    const run runs[] = {
        {{"check", "large.bin", "fits.vkp"}, "nothing was written"},
        {{"apply", "-o", "out.bin", "large.bin", "fits.vkp"}, "nothing was written"},
        {{"apply", "-o", "-", "large.bin", "fits.vkp"}, "what standard output got may mix two versions of it"},
    };
    for (const run& r : runs) {
        SCOPED_TRACE(r.arguments[0] + " " + r.arguments[1] + " " + r.arguments[2]);
        write_text("large.bin", large);
        write_text("out.bin", "the old output");
        held_run held = start_held(r.arguments);
        GetParam().change("large.bin");
        const program_result result = release(held);
        if (r.arguments[0] == "check") {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(result.err, "vkptool: 'large.bin' changed while it was read: " + r.outcome + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_whole("out.bin"), "the old output");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedImage,
    testing::Values(change_case{"CutShort", [](const char* name) { std::filesystem::resize_file(name, 1024 * 1024 + 5); }},
                    change_case{"Grown", [](const char* name) { std::filesystem::resize_file(name, 4 * 1024 * 1024); }},
                    change_case{"WrittenOver",
                                [](const char* name) {
                                    const int fd = open(name, O_WRONLY);
                                    EXPECT_EQ(pwrite(fd, "\x01", 1, 2 * 1024 * 1024), 1);
                                    // A time of its own, whatever the clock's grain.
                                    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
                                    EXPECT_EQ(futimens(fd, times), 0);
                                    close(fd);
                                }}),
    case_name());
#endif

}  // namespace
