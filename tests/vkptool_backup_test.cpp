// `apply --backup` and `undo --backup` as a user runs them: for generated
// images and patches, with and without --force, the backup turns the output
// back into the input byte for byte; its header, a run that changes nothing,
// backups that are not the program's to replace, and failures that leave
// neither a changed output without its backup nor a backup replaced for
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#endif

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

class Backups : public FolderPerTest {};

// A count as vkptool writes it, with a comma between groups of three digits.
std::string grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string hex_of(const std::string& bytes, std::size_t at, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = at; i < at + count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A generated run: an image of `size` bytes from the seed, and patches whose
// records apply in order to the image as the ones before leave it (with old
// data, or without); with `force`, records whose old data the image does not
// hold are among them.
struct generated_case {
    const char* name;
    const char* command;  // "apply" or "undo"
    bool force;
    unsigned seed;
    std::size_t size;
    std::uint32_t base;
    bool again;  // apply to the image with every record in already: no change
};

struct generated_run {
    std::string image;  // what apply reads
    std::string applied;  // the image with every fitting record in: what undo reads
    std::vector<std::string> patches;  // their texts
};

generated_run generate(const generated_case& c) {
    std::mt19937 random(c.seed);
    generated_run run;
    run.image.resize(c.size);
    for (char& byte : run.image) byte = static_cast<char>(random() % 3 == 0 ? random() % 256 : 0xFF);
    std::string current = run.image;
    const int patch_count = 1 + static_cast<int>(random() % 3);
    for (int p = 0; p < patch_count; ++p) {
        std::string text = "; generated\n";
        const int records = 1 + static_cast<int>(random() % 8);
        for (int r = 0; r < records; ++r) {
            // Some records lie at the 1 MiB pieces' edges of a large image, so
            // that a difference goes on from one piece into the next.
            std::size_t at = random() % c.size;
            if (c.size > (1u << 20) && random() % 2 == 0) at = (1u << 20) - 150 + random() % 300;
            const std::size_t length = std::min<std::size_t>(c.size - at, 1 + random() % 600);
            std::string new_data(length, '\0');
            // Some new bytes are the ones that are there.
            for (std::size_t i = 0; i < length; ++i)
                new_data[i] = random() % 4 == 0 ? current[at + i] : static_cast<char>(random() % 256);
            char address[16];
            std::snprintf(address, sizeof address, "%08X: ", static_cast<unsigned>(c.base + at));
            const unsigned kind = random() % 4;
            // Records without old data stop an undo without --force.
            const bool without_old = kind == 0 && (c.force || std::string(c.command) == "apply");
            const bool misfit = kind == 1 && c.force;
            std::string old_data = current.substr(at, length);
            if (misfit) old_data[0] = static_cast<char>(old_data[0] ^ 0x5A);
            text += address;
            if (!without_old) text += hex_of(old_data, 0, length) + " ";
            text += hex_of(new_data, 0, length) + "\n";
            if (!misfit || std::string(c.command) == "apply") current.replace(at, length, new_data);
        }
        run.patches.push_back(text);
    }
    run.applied = current;
    return run;
}

class GeneratedBackups : public Backups, public testing::WithParamInterface<generated_case> {};

// The backup turns the output back into the input: check of the output says
// it is applicable (or applied, when the run changed nothing), and apply of it
// gives the input byte for byte.
TEST_P(GeneratedBackups, TurnTheOutputBackIntoTheInput) {
    const generated_case& c = GetParam();
    const generated_run run = generate(c);
    const bool apply = std::string(c.command) == "apply";
    const std::string input = apply && !c.again ? run.image : run.applied;
    write_text("input.bin", input);
    char base[16];
    std::snprintf(base, sizeof base, "%08X", static_cast<unsigned>(c.base));
    std::vector<std::string> arguments = {c.command, "-b", base, "--backup", "back.vkp", "-o", "output.bin",
                                          "input.bin"};
    if (c.force) arguments.push_back("--force");
    for (std::size_t p = 0; p < run.patches.size(); ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "p%zu.vkp", p);
        write_text(name, run.patches[p]);
        arguments.push_back(name);
    }
    const program_result result = run_program(vkptool, arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string output = read_whole("output.bin");
    if (!c.force) {
        EXPECT_TRUE(output == (apply ? run.applied : run.image));
    }
    const std::string backup = read_whole("back.vkp");

    // A backup of a run that changed nothing has no records, which check
    // says with status 1 and apply passes over with a warning.
    const bool changed = output != input;
    const program_result checked = run_program(vkptool, {"check", "-b", base, "output.bin", "back.vkp"});
    EXPECT_EQ(checked.out, text_lines(changed ? "back.vkp: applicable\n" : "back.vkp: has no records\n"));
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, changed ? 0 : 1);

    // The closing line counts the bytes that differ, which the backup's
    // records turn back one for one.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < output.size(); ++i) differing += output[i] != input[i];
    const program_result restored =
        run_program(vkptool, {"apply", "-b", base, "-o", "restored.bin", "output.bin", "back.vkp"});
    if (changed) {
        EXPECT_EQ(restored.err, text_lines("vkptool: 1 patch applied to output.bin, " + grouped(differing) +
                                           (differing == 1 ? " byte" : " bytes") + " changed: written to restored.bin\n"));
    }
    EXPECT_EQ(restored.status, 0);
    EXPECT_TRUE(read_whole("restored.bin") == input) << backup;
}

const std::vector<generated_case> generated_cases = {
    {"Apply", "apply", false, 1, 4096, 0, false},
    {"ApplyLarger", "apply", false, 2, 20000, 0, false},
    {"ApplyAtABase", "apply", false, 3, 9000, 0xA0000000, false},
    {"ApplyForced", "apply", true, 4, 4096, 0, false},
    {"ApplyForcedLarger", "apply", true, 5, 30000, 0, false},
    {"ApplyAcrossPieces", "apply", true, 6, 2 * 1024 * 1024 + 77, 0, false},
    {"Undo", "undo", false, 7, 4096, 0, false},
    {"UndoLarger", "undo", false, 8, 20000, 0, false},
    {"UndoAtABase", "undo", false, 9, 9000, 0xA0000000, false},
    {"UndoForced", "undo", true, 10, 4096, 0, false},
    {"UndoForcedLarger", "undo", true, 11, 30000, 0, false},
    {"UndoAcrossPieces", "undo", true, 12, 2 * 1024 * 1024 + 77, 0, false},
    {"ApplyChangingNothing", "apply", false, 13, 4096, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, GeneratedBackups, testing::ValuesIn(generated_cases), case_name{});

// The header names the command, the image, its first address and size, the
// patches (escaped) and the time from SOURCE_DATE_EPOCH; records follow in
// address order, at most 256 bytes each.
TEST_F(Backups, HeaderAndRecordsAreExact) {
#ifdef _WIN32
    // Windows takes no control character in a name.
    const std::string odd = "b.vkp";
    const std::string odd_shown = "b.vkp";
#else
    const std::string odd = "b\x1B.vkp";
    const std::string odd_shown = "b\\x1B.vkp";
#endif
    write_text("ff.bin", std::string(1024, '\xFF'));
    write_text("a.vkp", "A0000010: FFFF 1122\n");
    write_text(odd, "A0000100: " + std::string(2 * 300, 'A') + "\nA0000012: FF 33\n");
    run_options options;
    options.environment = {"SOURCE_DATE_EPOCH=1798160523"};
    const program_result result = run_program(
        vkptool, {"apply", "-b", "A0000000", "--backup=back.vkp", "-o", "out.bin", "ff.bin", "a.vkp", odd},
        options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_whole("back.vkp"),
              "; A backup written by vkptool apply: its records turn the output back into the image as it was.\n"
              "; The image: ff.bin, 1024 bytes from address A0000000 (-b A0000000).\n"
              "; The patches, in order:\n"
              ";   a.vkp\n"
              ";   " + odd_shown + "\n"
              "; Written 2026-12-25T01:02:03Z.\n"
              "A0000010: 112233 FFFFFF\n"
              "A0000100: " +
                  std::string(2 * 256, 'A') + " " + std::string(2 * 256, 'F') +
                  "\n"
                  "A0000200: " +
                  std::string(2 * 44, 'A') + " " + std::string(2 * 44, 'F') + "\n");
}

// A run that writes only what the image holds already: a backup without
// records, which says so, and which changes nothing when it is applied.
TEST_F(Backups, NothingChangedIsSaid) {
    write_text("image.bin", std::string(64, '\x11'));
    write_text("same.vkp", "0010: 11 22\n");
    run_options options;
    options.environment = {"SOURCE_DATE_EPOCH=0"};
    const program_result result =
        run_program(vkptool, {"undo", "--backup", "back.vkp", "-o", "out.bin", "image.bin", "same.vkp"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_whole("back.vkp"),
              "; A backup written by vkptool undo: its records turn the output back into the image as it was.\n"
              "; The image: image.bin, 64 bytes from address 00000000 (-b 00000000).\n"
              "; The patch:\n"
              ";   same.vkp\n"
              "; Written 1970-01-01T00:00:00Z.\n"
              "; The run changed no byte of the image: there is nothing to turn back, and no record.\n");
    EXPECT_EQ(read_whole("out.bin"), std::string(64, '\x11'));
    const program_result checked = run_program(vkptool, {"check", "out.bin", "back.vkp"});
    EXPECT_EQ(checked.out, text_lines("back.vkp: has no records\n"));
    EXPECT_EQ(checked.status, 1);
}

// A backup far longer than the text it gathers before a write (64 KiB), from
// a difference that runs over many stretches and across a piece's end.
TEST_F(Backups, ALongBackupIsWhole) {
    std::string image(3 * 1024 * 1024, '\x11');
    for (std::size_t i = 0; i < image.size(); i += 7) image[i] = '\x22';
    write_text("image.bin", image);
    const std::size_t at = 1024 * 1024 - 100000;
    const std::size_t length = 200001;
    std::string patched = image;
    for (std::size_t i = at; i < at + length; ++i) patched[i] = static_cast<char>(patched[i] ^ 0x0F);
    char address[16];
    std::snprintf(address, sizeof address, "%08X: ", static_cast<unsigned>(at));
    write_text("long.vkp", address + hex_of(image, at, length) + " " + hex_of(patched, at, length) + "\n");
    const program_result result =
        run_program(vkptool, {"apply", "--backup", "back.vkp", "-o", "out.bin", "image.bin", "long.vkp"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(read_whole("out.bin") == patched);
    const program_result restored = run_program(vkptool, {"apply", "-o", "restored.bin", "out.bin", "back.vkp"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(read_whole("restored.bin") == image);
    // 781 records of 256 bytes and one of 65, a line each.
    const std::string backup = read_whole("back.vkp");
    std::size_t records = 0;
    for (std::size_t line = backup.find('\n'); line != std::string::npos && line + 1 < backup.size();
         line = backup.find('\n', line + 1))
        if (backup[line + 1] != ';') ++records;
    EXPECT_EQ(records, 782u);
}

// A record that does not fit stops the run before either file is written.
TEST_F(Backups, AMisfitWritesNeither) {
    write_text("image.bin", std::string(64, '\x11'));
    write_text("a.vkp", "0010: 33 22\n");
    const program_result result =
        run_program(vkptool, {"apply", "--backup", "back.vkp", "-o", "out.bin", "image.bin", "a.vkp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
    EXPECT_FALSE(std::filesystem::exists("back.vkp"));
}

// The output to standard output, the backup to a file in another folder.
TEST_F(Backups, OutputToStandardOutputAndABackupElsewhere) {
    std::filesystem::create_directory("backups");
    write_text("image.bin", std::string(64, '\x11'));
    write_text("a.vkp", "0010: 11 22\n");
    const program_result result =
        run_program(vkptool, {"apply", "--backup", "backups/a.vkp", "-o", "-", "image.bin", "a.vkp"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string patched(64, '\x11');
    patched[0x10] = '\x22';
    EXPECT_TRUE(result.out == patched);
    const std::string backup = read_whole("backups/a.vkp");
    EXPECT_NE(backup.find("\n00000010: 22 11\n"), std::string::npos) << backup;
}

// A backup that vkptool refuses: the message, status 2, and nothing written.
struct backup_refusal {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
};

class RefusedBackup : public Backups, public testing::WithParamInterface<backup_refusal> {};

TEST_P(RefusedBackup, SaysSoAndWritesNothing) {
    write_text("image.bin", std::string(64, '\x11'));
    write_text("out.bin", "the old output");
    write_text("a.vkp", "0010: 11 22\n");
    std::filesystem::create_directory("folder");
    std::filesystem::create_hard_link("out.bin", "alias.bin");
#ifndef _WIN32
    ASSERT_EQ(mkfifo("back.fifo", 0644), 0);
    std::filesystem::create_symlink("image.bin", "link.bin");
#endif
    const program_result result = run_program(vkptool, GetParam().arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, text_lines(GetParam().err));
    EXPECT_FALSE(std::filesystem::exists("b.vkp"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_whole("image.bin"), std::string(64, '\x11'));
    EXPECT_EQ(read_whole("out.bin"), "the old output");
    EXPECT_EQ(read_whole("a.vkp"), "0010: 11 22\n");
    EXPECT_FALSE(std::filesystem::exists("new.bin"));
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_fifo("back.fifo"));
#endif
}

const std::string try_help = "Try 'vkptool --help'.\n";

const std::vector<backup_refusal> backup_refusals = {
    {"TheImage", {"apply", "--backup", "image.bin", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'image.bin': it is the image 'image.bin'; give --backup another file\n"},
    {"TheOutput", {"apply", "--backup", "out.bin", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'out.bin': it is the output 'out.bin'; give --backup another file\n"},
    {"TheOutputByAHardLink", {"undo", "--backup", "alias.bin", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'alias.bin': it is the output 'out.bin'; give --backup another file\n"},
    {"ANewOutput", {"apply", "--backup", "./new.bin", "-o", "new.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over './new.bin': it is the output 'new.bin'; give --backup another file\n"},
    {"APatch", {"apply", "--backup", "a.vkp", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'a.vkp': it is the patch 'a.vkp'\n"},
    {"AFolder", {"apply", "--backup", "folder", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'folder': it is a directory, not a regular file\n"},
    {"StandardOutput", {"apply", "--backup", "-", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup to standard output: --backup takes a file\n"},
#ifndef _WIN32
    {"AFifo", {"apply", "--backup", "back.fifo", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'back.fifo': it is a FIFO, not a regular file\n"},
    {"ADevice", {"apply", "--backup", "/dev/null", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over '/dev/null': it is a character device, not a regular file\n"},
    {"TheImageByASymbolicLink", {"apply", "--backup", "link.bin", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: cannot write the backup over 'link.bin': it is the image 'image.bin'; give --backup another file\n"},
#endif
    {"ForCheck", {"check", "--backup", "b.vkp", "image.bin", "a.vkp"},
     "vkptool: option '--backup' is for apply and undo, not check\n" + try_help},
    {"GivenTwice", {"apply", "--backup", "b.vkp", "--backup=c.vkp", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: option '--backup' is given twice\n" + try_help},
    {"WithoutAName", {"apply", "-o", "out.bin", "image.bin", "a.vkp", "--backup"},
     "vkptool: option '--backup' needs an argument\n" + try_help},
    {"AnEmptyName", {"apply", "--backup=", "-o", "out.bin", "image.bin", "a.vkp"},
     "vkptool: option '--backup' needs a file name\n" + try_help},
};

INSTANTIATE_TEST_SUITE_P(Rows, RefusedBackup, testing::ValuesIn(backup_refusals), case_name{});

// A time that is not a whole number of seconds is refused before anything is
// written.
TEST_F(Backups, ABadTimeIsRefused) {
    write_text("image.bin", std::string(64, '\x11'));
    write_text("a.vkp", "0010: 11 22\n");
    for (const char* time : {"-1", "", "12x", "253402300800"}) {
        run_options options;
        options.environment = {std::string("SOURCE_DATE_EPOCH=") + time};
        const program_result result =
            run_program(vkptool, {"apply", "--backup", "b.vkp", "-o", "out.bin", "image.bin", "a.vkp"}, options);
        EXPECT_EQ(result.err, text_lines("vkptool: SOURCE_DATE_EPOCH takes a whole number of seconds since 1970 up to "
                                         "253402300799, not '" + std::string(time) + "'\n"));
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(std::filesystem::exists("b.vkp"));
        EXPECT_FALSE(std::filesystem::exists("out.bin"));
    }
}

// An allocation that fails once both temporaries exist (the test build's
// vkptool takes that path when VKPTOOL_TEST_OUT_OF_MEMORY is set) ends the run
// as a failure does, and the run leaves no temporary in either folder and
// both files as they were.
TEST_F(Backups, OutOfMemoryLeavesNoTemporary) {
    std::filesystem::create_directory("backups");
    write_text("image.bin", std::string(64, '\x11'));
    write_text("a.vkp", "0010: 11 22\n");
    write_text("out.bin", "the old output");
    write_text("backups/back.vkp", "the old backup");
    run_options starved;
    starved.environment = {"VKPTOOL_TEST_OUT_OF_MEMORY=1"};
    const program_result result = run_program(
        vkptool, {"apply", "--backup", "backups/back.vkp", "-o", "out.bin", "image.bin", "a.vkp"}, starved);
    EXPECT_EQ(result.err, text_lines("vkptool: out of memory\n"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(read_whole("out.bin"), "the old output");
    EXPECT_EQ(read_whole("backups/back.vkp"), "the old backup");
}

#ifndef _WIN32
// The file size limit stops a write: when the output fails, the old backup
// stays; when the backup fails (its text is longer than the image), the old
// output stays. Either way the other file is not replaced.
TEST_F(Backups, AFailedWriteReplacesNeither) {
    write_text("large.bin", std::string(2 * 1024 * 1024, '\x11'));
    write_text("small.bin", std::string(64 * 1024, '\x11'));
    write_text("one.vkp", "1000: 11 22\n");
    write_text("every.vkp", "0000: " + std::string(2 * 64 * 1024, '1') + " " + std::string(2 * 64 * 1024, '2') + "\n");
    write_text("out.bin", "the old output");
    write_text("back.vkp", "the old backup");
    run_options limited;
    limited.file_size_limit = 1024 * 1024;
    const program_result output_failed =
        run_program(vkptool, {"apply", "--backup", "back.vkp", "-o", "out.bin", "large.bin", "one.vkp"}, limited);
    EXPECT_EQ(output_failed.status, 2);
    EXPECT_EQ(output_failed.err.rfind("vkptool: cannot write 'out.bin': ", 0), 0u) << output_failed.err;
    EXPECT_EQ(read_whole("out.bin"), "the old output");
    EXPECT_EQ(read_whole("back.vkp"), "the old backup");

    limited.file_size_limit = 128 * 1024;
    const program_result backup_failed =
        run_program(vkptool, {"apply", "--backup", "back.vkp", "-o", "out.bin", "small.bin", "every.vkp"}, limited);
    EXPECT_EQ(backup_failed.status, 2);
    EXPECT_EQ(backup_failed.err.rfind("vkptool: cannot write 'back.vkp': ", 0), 0u) << backup_failed.err;
    EXPECT_EQ(read_whole("out.bin"), "the old output");
    EXPECT_EQ(read_whole("back.vkp"), "the old backup");
}

// The output and the backup in one folder under two names (a symbolic link
// to it), and in two folders: each lock file is taken once, so that a run
// never waits for itself.
TEST_F(Backups, OneLockAFolderWhateverItsName) {
    std::filesystem::create_directory("other");
    std::filesystem::create_directory_symlink(".", "same");
    write_text("image.bin", std::string(64, '\x11'));
    write_text("a.vkp", "0010: 11 22\n");
    run_options options;
    options.environment = {"VKPTOOL_LOCK_WAIT=1"};
    for (const char* backup : {"same/back.vkp", "other/back.vkp"}) {
        const program_result result =
            run_program(vkptool, {"apply", "--backup", backup, "-o", "out.bin", "image.bin", "a.vkp"}, options);
        EXPECT_EQ(result.err, text_lines(std::string("vkptool: 1 patch applied to image.bin, 1 byte changed: written to "
                                                     "out.bin; backup in ") + backup + "\n"));
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(read_whole(backup).find("\n00000010: 22 11\n"), std::string::npos);
    }
}

// A signal at any moment of a large apply leaves both files as they were, or
// the new backup beside the old output, or both new: never a new output
// beside the old backup.
TEST_F(Backups, ASignalNeverLeavesAChangedOutputWithoutItsBackup) {
    write_text("large.bin", std::string(32 * 1024 * 1024, '\x11'));
    write_text("large.vkp", "1FFF000: 1111 2222\n");
    std::string patched(32 * 1024 * 1024, '\x11');
    patched[0x1FFF000] = patched[0x1FFF001] = '\x22';
    for (int delay_ms : {0, 5, 20, 60, 120}) {
        write_text("out.bin", "the old output");
        write_text("back.vkp", "the old backup");
        const started_program started =
            start_program(vkptool, {"apply", "--backup", "back.vkp", "-o", "out.bin", "large.bin", "large.vkp"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(started.pid, SIGTERM);
        const program_result ended = wait_for(started);
        EXPECT_TRUE(ended.status == 0 || ended.status == 128 + SIGTERM) << ended.status;
        const std::string output = read_whole("out.bin");
        const std::string backup = read_whole("back.vkp");
        EXPECT_TRUE(output == "the old output" || output == patched) << "after " << delay_ms << " ms";
        const bool new_backup = backup.find("\n01FFF000: 2222 1111\n") != std::string::npos;
        EXPECT_TRUE(backup == "the old backup" || new_backup) << "after " << delay_ms << " ms";
        EXPECT_TRUE(output == "the old output" || new_backup) << "after " << delay_ms << " ms";
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// The backup takes the image's permission bits when it is new, and keeps its
// own when it replaces a file.
TEST_F(Backups, ModeOfTheBackup) {
    write_text("image.bin", std::string(64, '\x11'));
    chmod("image.bin", 0640);
    write_text("a.vkp", "0010: 11 22\n");
    ASSERT_EQ(run_program(vkptool, {"apply", "--backup", "new.vkp", "-o", "out.bin", "image.bin", "a.vkp"}).status, 0);
    EXPECT_EQ(std::filesystem::status("new.vkp").permissions(), std::filesystem::perms(0640));
    write_text("old.vkp", "");
    chmod("old.vkp", 0604);
    ASSERT_EQ(run_program(vkptool, {"apply", "--backup", "old.vkp", "-o", "out.bin", "image.bin", "a.vkp"}).status, 0);
    EXPECT_EQ(std::filesystem::status("old.vkp").permissions(), std::filesystem::perms(0604));
}
#endif

}  // namespace
