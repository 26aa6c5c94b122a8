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
