// vkptool reading patches of hostile shapes under `ulimit -v`: what a line
// costs must not follow its length. Each patch is generated into the test's
// folder and removed after it. Linux on x86-64 only, and not under a
// sanitizer: a sanitizer reserves terabytes of address space, and an emulator
// its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

#ifdef VKPTOOL_TEST_ADDRESS_LIMITS

namespace {

// vkptool starts in about 10 MiB of address space; the manual grants `check`
// 8 MiB more than twice its records' bytes. 24 MiB leaves a margin for
// patches of two bytes of records, far below their 64 MiB line; a patch of
// 16 MiB of records is granted 32 MiB more.
constexpr std::size_t small_records_kib = 24 * 1024;
constexpr std::size_t large_records_kib = small_records_kib + 32 * 1024;

// The patch is `before`, `middle` `times` over and `after`, made only when
// its test runs.
struct memory_case {
    const char* name;
    std::string before;
    std::string middle;
    std::size_t times;
    std::string after;
    std::string command;  // run with the patch's name last
    std::size_t address_space_kib;
    int status;
    std::string out;
    std::string err = "";
};

class LongLines : public FolderPerTest, public testing::WithParamInterface<memory_case> {};

TEST_P(LongLines, TakeNoMemoryOfTheirLength) {
    const memory_case& c = GetParam();
    write_text("blank.bin", std::string(4096, '\xFF'));
    write_text("large.bin", std::string(16 * 1024 * 1024, '\xFF'));
    std::string patch = c.before;
    patch.reserve(c.before.size() + c.middle.size() * c.times + c.after.size());
    for (std::size_t k = 0; k < c.times; ++k) patch += c.middle;
    patch += c.after;
    write_text("long.vkp", patch);
    patch = std::string();
    const program_result result = run_within(vkptool, c.address_space_kib, c.command + " long.vkp");
    std::remove("long.vkp");
    std::remove("large.bin");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

constexpr std::size_t comment_bytes = 64 * 1024 * 1024;
constexpr std::size_t joined_lines = 16 * 1024 * 1024;
constexpr std::size_t record_bytes = 16 * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Table, LongLines,
    testing::Values(
        memory_case{"CommentShown", "; ", "x", comment_bytes, "\n0000: FF 11\n", "show", small_records_kib, 0,
                    "00000000: FF 11\n"},
        memory_case{"CommentChecked", "// ", "x", comment_bytes, "\r\n0000: FF 11\n", "check blank.bin",
                    small_records_kib, 0, "long.vkp: applicable\n"},
        memory_case{"CommentThatEndsTheFile", "0000: FF 11\n#", "x", comment_bytes, "", "show", small_records_kib, 0,
                    "00000000: FF 11\n"},
        // 16 MiB of new data, a byte on each of 16 million lines joined by
        // a backslash.
        memory_case{"RecordJoinedOverLines", "#pragma disable warn_no_old_on_apply\n0: \\\n", "11\\\n",
                    joined_lines - 1, "11\n#pragma enable warn_no_old_on_apply\n", "check large.bin",
                    large_records_kib, 0, "long.vkp: applicable, 1 record without old data\n"},
        // 16 MiB of old data on one line, in hex and in a string.
        memory_case{"RecordOnOneLineInHex", "0: ", "FFFF", record_bytes / 2, " 11\n", "check large.bin",
                    large_records_kib, 0, "long.vkp: applicable\n"},
        // A line that is an error from its start or after a record's data,
        // and a comment after a record's data, each of 64 MiB.
        memory_case{"BadLine", "!", "x", comment_bytes, "\n0000: FF 11\n", "show", small_records_kib, 2,
                    "00000000: FF 11\n",
                    "long.vkp:1:1: error: a line holds a record (\"ADDRESS: OLD NEW\"), a pragma, an offset or a "
                    "comment\n"},
        memory_case{"BadAfterARecord", "0: 11 22 !", "x", comment_bytes, "\n1: FF 11\n", "show",
                    small_records_kib, 2, "00000001: FF 11\n",
                    "long.vkp:1:10: error: a record has at most two data fields, the old data and the new\n"},
        memory_case{"CommentAfterARecord", "0: FF 11 ;", "x", comment_bytes, "\n", "check blank.bin",
                    small_records_kib, 0, "long.vkp: applicable\n"},
        memory_case{"RecordOnOneLineInAString", "0: \"", "\xFF\xFF", record_bytes / 2, "\" 11\n", "check large.bin",
                    large_records_kib, 0, "long.vkp: applicable\n"}),
    case_name());

}  // namespace

#endif
