// What the files of vkptool's end-to-end suite share: the programs under test,
// started from each test's scratch folder (one per test process, the current
// folder while the tests run), and whole files written and read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

extern std::string vkptool_path;
extern std::string patchcmp1_path;
extern std::string patchcmp2_path;

void write_text(const std::string& name, const std::string& content);
std::string read_whole(const std::string& name);

// The temporary files (.vkptool-XXXXXX) under the current folder, which no
// run may leave; the lock file may stay.
std::vector<std::string> temporaries();

// vkptool's full name, for tests that run it from a folder of their own.
extern std::string vkptool;

// Each test works in a folder of its own, named after it, in which vkptool
// runs by its full name; at its end the folder holds no temporary file.
class FolderPerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    scratch_folder folder_;
};

// Where a run under `ulimit -v` says what vkptool's memory is: Linux on
// x86-64, and not under a sanitizer, which reserves terabytes of address
// space (as an emulator reserves its own).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VKPTOOL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VKPTOOL_TEST_SANITIZED 1
#endif
#if defined(__linux__) && defined(__x86_64__) && !defined(VKPTOOL_TEST_SANITIZED)
#define VKPTOOL_TEST_ADDRESS_LIMITS 1

// `program` (vkptool by the name that reaches it from the current folder)
// with `arguments` (shell words) under `ulimit -v` of `kib` KiB of address
// space.
program_result run_within(const std::string& program, std::size_t kib, const std::string& arguments);
#endif
