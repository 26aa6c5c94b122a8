// What the files of vkptool's end-to-end suite share: the programs under test,
// started from each test's scratch folder (one per test process, the current
// folder while the tests run), and whole files written and read back.
#pragma once

#include <string>

extern std::string vkptool_path;
extern std::string patchcmp1_path;
extern std::string patchcmp2_path;

void write_text(const std::string& name, const std::string& content);
std::string read_whole(const std::string& name);
