// vkptool run as a user runs it: patches in, standard output, standard error
// and exit status compared byte for byte; and the editions' listings read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "case_name.h"
#include "run_program.h"

namespace {

std::string vkptool_path;
std::string patchcmp1_path;
std::string patchcmp2_path;

void write_text(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

const std::string usage =
    "Usage:  vkptool show <patch>...\n"
    "        vkptool --help | --version\n"
    "\n";

// Each test process works in a scratch folder of its own.
class Fixtures : public testing::Environment {
  public:
    void SetUp() override {
        folder_ = "vkptool-e2e-" + std::to_string(getpid());
        std::filesystem::create_directory(folder_);
        std::filesystem::current_path(folder_);
        write_text("good.vkp", "; a patch\n#pragma disable undo\n+A0000000\n0100: 11 22\n0200: 0x1234 \"ab\"\n+0\n"
                               "#pragma enable undo\n");
        write_text("warned.vkp", "10: 11\r\n#pragma enable undo\r\n");
        write_text("wrong.vkp", "10: 11 22\n20: 11 2233\n30: 33 44\n");
        write_text("document.rtf.vkp", "{\\rtf1\\ansi 10: 11 22\\par }\n");
        write_text("binary.vkp", std::string("10: 11 22\n\x7F" "ELF\x02\x01\x00\x00", 18));
        std::filesystem::create_directory("folder.vkp");
    }
    void TearDown() override {
        std::filesystem::current_path("..");
        std::filesystem::remove_all(folder_);
    }

  private:
    std::string folder_;
};

struct show_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class Show : public testing::TestWithParam<show_case> {};

TEST_P(Show, WritesExactly) {
    const show_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Show,
    testing::Values(
        show_case{"PlainForm", {"show", "good.vkp"},
                  "#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n", "", 0},
        show_case{"WarningsKeepStatusZero", {"show", "warned.vkp"}, "00000010: 11\n",
                  "warned.vkp:1:5: warning: a record without old data: undo is impossible\n"
                  "warned.vkp:2:1: warning: \"#pragma enable undo\" changes nothing: it is enabled already\n",
                  0},
        show_case{"ErrorGivesStatusTwo", {"show", "wrong.vkp"}, "00000010: 11 22\n00000030: 33 44\n",
                  "wrong.vkp:2:5: error: the old data (1 bytes) are shorter than the new data (2 bytes)\n", 2},
        show_case{"EachPatchInTurn", {"show", "warned.vkp", "missing.vkp", "good.vkp"},
                  "00000010: 11\n#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n",
                  "warned.vkp:1:5: warning: a record without old data: undo is impossible\n"
                  "warned.vkp:2:1: warning: \"#pragma enable undo\" changes nothing: it is enabled already\n"
                  "vkptool: cannot open 'missing.vkp': No such file or directory\n",
                  2},
        show_case{"Directory", {"show", "folder.vkp"}, "", "vkptool: cannot open 'folder.vkp': Is a directory\n", 2},
        show_case{"RtfDocument", {"show", "document.rtf.vkp"}, "",
                  "document.rtf.vkp:1:1: error: an RTF document, not a vkp patch\n", 2},
        show_case{"BinaryFile", {"show", "binary.vkp"}, "00000010: 11 22\n",
                  "binary.vkp:2:7: error: a NUL byte: a binary file, not a vkp patch\n", 2},
        show_case{"NoArguments", {}, "", usage, 2},
        show_case{"NoPatch", {"show"}, "", usage, 2},
        show_case{"UnknownCommand", {"apply-all", "good.vkp"}, "", usage, 2}),
    case_name());

TEST(CommandLine, HelpAndVersion) {
    const program_result help = run_program(vkptool_path, {"--help"});
    EXPECT_EQ(help.out.rfind(text_lines("Usage:  vkptool show <patch>...\n"), 0), 0u) << help.out;
    EXPECT_NE(help.out.find("man vkptool"), std::string::npos);
    EXPECT_EQ(help.status, 0);
    const program_result version = run_program(vkptool_path, {"--version"});
    EXPECT_EQ(version.out.rfind("vkptool (patchcmp) ", 0), 0u) << version.out;
    EXPECT_EQ(version.status, 0);
}

#ifndef _WIN32
TEST(Show, StandardInputIsDash) {
    const int fd = open("good.vkp", O_RDONLY);
    run_options options;
    options.stdin_fd = fd;
    const program_result result = run_program(vkptool_path, {"show", "-"}, options);
    close(fd);
    EXPECT_EQ(result.out, "#pragma disable undo\nA0000100: 11 22\nA0000200: 3412 6162\n#pragma enable undo\n");
    EXPECT_EQ(result.status, 0);
}
#endif

// A patch of one line of megabytes, and one of many records: large input just
// works.
TEST(Show, LargePatches) {
    const std::string bytes(6 * 1024 * 1024, '5');
    write_text("long-line.vkp", "10: " + bytes + " " + bytes + "\n");
    const program_result line = run_program(vkptool_path, {"show", "long-line.vkp"});
    EXPECT_EQ(line.out, text_lines("00000010: " + bytes + " " + bytes + "\n"));
    EXPECT_EQ(line.status, 0);
    std::string many;
    std::string shown;
    char text[64];
    for (std::uint32_t i = 0; i < 200000; ++i) {
        std::snprintf(text, sizeof text, "%X: %02X %02X\n", i * 4, i & 0xFF, ~i & 0xFF);
        many += text;
        std::snprintf(text, sizeof text, "%08X: %02X %02X\n", i * 4, i & 0xFF, ~i & 0xFF);
        shown += text;
    }
    write_text("many.vkp", many);
    const program_result records = run_program(vkptool_path, {"show", "many.vkp"});
    EXPECT_EQ(records.out, text_lines(shown));
    EXPECT_EQ(records.status, 0);
    std::remove("long-line.vkp");
    std::remove("many.vkp");
}

// The listing in eight-digit addresses, as vkptool shows every record.
std::string eight_digit_addresses(const std::string& listing) {
    std::istringstream lines(listing);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        out += std::string(8 - colon, '0') + line + "\n";
    }
    return out;
}

// Every listing of both editions, on randomly patched pairs, read back by
// vkptool: what it shows is the listing itself.
TEST(EditionListings, ReadBackAsThemselves) {
    std::mt19937_64 random(20261224);
    std::vector<char> original(20000);
    for (char& byte : original) byte = static_cast<char>(random());
    for (double share : {0.02, 0.3, 1.0}) {
        std::vector<char> patched = original;
        for (char& byte : patched)
            if (std::uniform_real_distribution<double>(0, 1)(random) < share)
                byte = static_cast<char>(byte ^ static_cast<char>(1 + random() % 255));
        write_text("pair-original.bin", std::string(original.begin(), original.end()));
        write_text("pair-patched.bin", std::string(patched.begin(), patched.end()));
        for (const char* address : {"0", "FFF000", "A0000000"}) {
            std::vector<std::vector<std::string>> runs = {{patchcmp1_path, "-v"}};
            for (const char* block : {"-1", "-3", "-16", "-64"}) runs.push_back({patchcmp2_path, block});
            for (const std::vector<std::string>& run : runs) {
                SCOPED_TRACE(testing::Message() << share << " patched, " << run[1] << ", from " << address);
                const program_result listing = run_program(
                    run[0], {run[1], "pair-original.bin", "pair-patched.bin", address});
                ASSERT_EQ(listing.status, 0);
                write_text("listing.vkp", listing.out);
                const program_result shown = run_program(vkptool_path, {"show", "listing.vkp"});
                ASSERT_EQ(shown.err, "");
                ASSERT_EQ(shown.status, 0);
                ASSERT_EQ(shown.out, text_lines(eight_digit_addresses(listing.out)));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no programs; running them does. Any further
    // arguments are the emulator that starts a cross-built program.
    if (argc >= 4) {
        auto from_scratch = [](const char* path) {
            return std::filesystem::path(path).is_absolute() ? std::string(path) : "../" + std::string(path);
        };
        vkptool_path = from_scratch(argv[1]);
        patchcmp1_path = from_scratch(argv[2]);
        patchcmp2_path = from_scratch(argv[3]);
        run_programs_through(std::vector<std::string>(argv + 4, argv + argc));
    } else if (!testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "usage: vkptool_e2e_tests VKPTOOL PATCHCMP1 PATCHCMP2 [EMULATOR...]\n");
        return 2;
    }
    testing::AddGlobalTestEnvironment(new Fixtures);
    return RUN_ALL_TESTS();
}
