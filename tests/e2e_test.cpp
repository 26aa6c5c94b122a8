// The built programs run as a user runs them: arguments and files in; standard
// output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"

namespace {

std::string patchcmp1_path;
std::string fault_library_path;

void write_file(const std::string& name, const std::vector<unsigned char>& content) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::vector<unsigned char> counting(std::size_t length) {
    std::vector<unsigned char> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(i);
    return out;
}

// Each test process works in a scratch folder of its own, filled with the pairs
// and the names that cannot be opened.
class Fixtures : public testing::Environment {
  public:
    void SetUp() override {
        folder_ = "e2e-" + std::to_string(getpid());
        mkdir(folder_.c_str(), 0755);
        if (chdir(folder_.c_str()) != 0) std::abort();
        std::vector<unsigned char> original = counting(24);
        std::vector<unsigned char> patched = original;
        for (std::size_t at : {1, 6, 7, 8, 9, 20}) patched[at] ^= 0xFF;
        write_file("original.bin", original);
        write_file("patched.bin", patched);
        write_file("-v", patched);
        write_file("empty.bin", {});
        mkdir("folder", 0755);
        // A socket cannot be opened for reading, not even by root.
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "socket");
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(listener);

        // Two inputs longer than one read, with differences on both sides of the
        // place where a read will be made to fail.
        std::vector<unsigned char> big = counting(300 * 1024);
        std::vector<unsigned char> big_patched = big;
        big_patched[10] ^= 0xFF;
        big_patched[200 * 1024] ^= 0xFF;
        write_file("big-original.bin", big);
        write_file("big-patched.bin", big_patched);
    }
    void TearDown() override {
        for (const char* name : {"original.bin", "patched.bin", "-v", "empty.bin", "socket",
                                 "big-original.bin", "big-patched.bin"})
            std::remove(name);
        rmdir("folder");
        if (chdir("..") == 0) rmdir(folder_.c_str());
    }

  private:
    std::string folder_;
};

const std::string usage1 = text_lines(
    "Usage:  patchcmp [-v] <original file> <patched file> [block address]\n\n"
    "        -v   generate vkp patch\n\n\n");

const std::string arrow_listing = text_lines(
    "000001: 01  -> FE \n"
    "000006: 06 07  -> F9 F8 \n"
    "000008: 08 09  -> F7 F6 \n"
    "000014: 14  -> EB \n");

const std::string vkp_listing = text_lines(
    "000001: 01 FE\n"
    "000006: 0607 F9F8\n"
    "000008: 0809 F7F6\n"
    "000014: 14 EB\n");

std::string message(const char* text) { return text_lines(std::string(text) + "\n"); }

struct program_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class Patchcmp1 : public testing::TestWithParam<program_case> {};

TEST_P(Patchcmp1, WritesExactly) {
    const program_case& c = GetParam();
    program_result result = run_program(patchcmp1_path, c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Patchcmp1,
    testing::Values(
        program_case{"NoArguments", {}, "", usage1, 1},
        program_case{"OneName", {"original.bin"}, "", usage1, 1},
        program_case{"VkpOptionAlone", {"-v"}, "", usage1, 1},
        program_case{"ArrowStyle", {"original.bin", "patched.bin"}, arrow_listing, "", 0},
        program_case{"VkpStyle", {"-v", "original.bin", "patched.bin"}, vkp_listing, "", 0},
        program_case{"VkpStyleUpperCase", {"-V", "original.bin", "patched.bin"}, vkp_listing, "", 0},
        program_case{"HighBlockAddress",
                     {"-v", "original.bin", "patched.bin", "A0000000"},
                     text_lines("A0000001: 01 FE\nA0000006: 0607 F9F8\nA0000008: 0809 F7F6\n"
                                "A0000014: 14 EB\n"),
                     "",
                     0},
        // Block address 4 moves the cut: offsets 6 to 9 are addresses A to D.
        program_case{"BlockAddressMovesTheCut",
                     {"original.bin", "patched.bin", "4"},
                     text_lines("000005: 01  -> FE \n00000A: 06 07 08 09  -> F9 F8 F7 F6 \n"
                                "000018: 14  -> EB \n"),
                     "",
                     0},
        program_case{"ArgumentsAfterBlockAddressIgnored",
                     {"original.bin", "patched.bin", "0", "extra"}, arrow_listing, "", 0},
        // Only a first argument of exactly -v or -V is the option.
        program_case{"DoubleVIsAName", {"-vv", "original.bin", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"VInPatchedPlaceIsAName", {"original.bin", "-v"}, arrow_listing, "", 0},
        program_case{"VInBlockAddressPlaceGivesZero", {"original.bin", "patched.bin", "-v"},
                     arrow_listing, "", 0},
        program_case{"VkpWithOneName", {"-v", "original.bin"}, "", message("cannot open patched file"), 1},
        program_case{"VkpWithOneMissingName", {"-v", "missing.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"MissingOriginal", {"missing.bin", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"MissingPatched", {"original.bin", "missing.bin"}, "",
                     message("cannot open patched file"), 1},
        program_case{"BothMissing", {"missing.bin", "missing.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"EmptyName", {"", "patched.bin"}, "", message("cannot open original file"), 1},
        program_case{"DirectoryAsOriginal", {"folder", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"DirectoryAsPatched", {"original.bin", "folder"}, "",
                     message("cannot open patched file"), 1},
        program_case{"UnopenableOriginal", {"socket", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"UnopenablePatched", {"original.bin", "socket"}, "",
                     message("cannot open patched file"), 1},
        program_case{"SameFileTwice", {"original.bin", "original.bin"}, "", "", 0},
        program_case{"EmptyAgainstLonger", {"empty.bin", "original.bin"}, "", "", 0}),
    case_name());

// A read that fails part way keeps the lines before it, then says which input
// failed; a failure at the very first byte is the same case.
struct read_fault_case {
    const char* name;
    const char* file;
    const char* after;
    std::string out;
    std::string err;
};

// A sanitized build refuses a library loaded ahead of its runtime unless told.
std::string asan_options_with_preload() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (inherited ? std::string(inherited) + ":" : "") +
           "verify_asan_link_order=0";
}

class Patchcmp1ReadFault : public testing::TestWithParam<read_fault_case> {};

TEST_P(Patchcmp1ReadFault, FailsAndKeepsEarlierLines) {
    const read_fault_case& c = GetParam();
    run_options options;
    options.environment = {"LD_PRELOAD=" + fault_library_path, std::string("FAULT_READ_FILE=") + c.file,
                           std::string("FAULT_READ_AFTER=") + c.after,
                           asan_options_with_preload()};
    program_result result = run_program(patchcmp1_path, {"big-original.bin", "big-patched.bin"}, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Patchcmp1ReadFault,
    testing::Values(
        read_fault_case{"OriginalMidway", "/big-original.bin", "153600", text_lines("00000A: 0A  -> F5 \n"),
                        message("cannot read original file")},
        read_fault_case{"PatchedMidway", "/big-patched.bin", "153600", text_lines("00000A: 0A  -> F5 \n"),
                        message("cannot read patched file")},
        read_fault_case{"OriginalAtFirstByte", "/big-original.bin", "0", "",
                        message("cannot read original file")},
        read_fault_case{"PatchedAtFirstByte", "/big-patched.bin", "0", "",
                        message("cannot read patched file")}),
    case_name());

TEST(Patchcmp1Output, FullDeviceIsAFailure) {
    run_options options;
    options.stdout_path = "/dev/full";
    program_result result = run_program(patchcmp1_path, {"original.bin", "patched.bin"}, options);
    EXPECT_EQ(result.err, message("cannot write standard output"));
    EXPECT_EQ(result.status, 1);
}

TEST(Patchcmp1Output, ClosedPipeNeverReportsSuccess) {
    run_options options;
    options.stdout_to_closed_pipe = true;
    program_result result = run_program(patchcmp1_path, {"original.bin", "patched.bin"}, options);
    EXPECT_NE(result.status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no programs; running them does.
    if (argc == 3) {
        // The programs are found from the scratch folder, one level down.
        auto from_scratch = [](const char* path) {
            return path[0] == '/' ? std::string(path) : "../" + std::string(path);
        };
        patchcmp1_path = from_scratch(argv[1]);
        fault_library_path = from_scratch(argv[2]);
    } else if (!testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "usage: e2e_tests PATCHCMP1 FAULT_LIBRARY\n");
        return 2;
    }
    testing::AddGlobalTestEnvironment(new Fixtures);
    return RUN_ALL_TESTS();
}
