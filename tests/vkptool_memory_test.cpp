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

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VKPTOOL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VKPTOOL_TEST_SANITIZED 1
#endif

#if defined(__linux__) && defined(__x86_64__) && !defined(VKPTOOL_TEST_SANITIZED)

namespace {

// vkptool starts in about 10 MiB of address space; the manual grants `check`
// 8 MiB more than its records' bytes, and these patches hold two bytes of
// records. 24 MiB leaves a margin, and is far below the 64 MiB line.
constexpr const char* address_space_kib = "24576";

// The patch is `before`, 64 MiB of x and `after`, made only when its test runs.
struct memory_case {
    const char* name;
    std::string before;
    std::string after;
    std::string command;  // run with the patch's name last
    int status;
    std::string out;
};

class LongLines : public FolderPerTest, public testing::WithParamInterface<memory_case> {};

TEST_P(LongLines, TakeNoMemoryOfTheirLength) {
    const memory_case& c = GetParam();
    write_text("blank.bin", std::string(4096, '\xFF'));
    write_text("long.vkp", c.before + std::string(64 * 1024 * 1024, 'x') + c.after);
    const program_result result = run_program(
        "/bin/sh", {"-c", "ulimit -v " + std::string(address_space_kib) + " && exec \"$0\" " + c.command + " long.vkp",
                    vkptool});
    std::remove("long.vkp");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongLines,
    testing::Values(
        memory_case{"CommentShown", "; ", "\n0000: FF 11\n", "show", 0, "00000000: FF 11\n"},
        memory_case{"CommentChecked", "// ", "\r\n0000: FF 11\n", "check blank.bin", 0, "long.vkp: applicable\n"},
        memory_case{"CommentThatEndsTheFile", "0000: FF 11\n#", "", "show", 0, "00000000: FF 11\n"}),
    case_name());

}  // namespace

#endif
