// The built programs run as a user runs them: arguments and files in; standard
// output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "case_name.h"
#include "levels.h"
#include "models.h"
#include "run_program.h"

namespace {

std::string patchcmp1_path;
std::string patchcmp2_path;
std::string fault_library_path;

// Both editions by path and by the name in their messages.
const std::pair<const std::string*, const char*> editions[] = {{&patchcmp1_path, "patchcmp1"},
                                                               {&patchcmp2_path, "patchcmp2"}};

// A file name given as UTF-8 text, as the programs take it on every platform.
std::filesystem::path file_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

void write_file(const std::string& name, const std::vector<unsigned char>& content) {
    std::ofstream out(file_path(name), std::ios::binary);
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
        enter_scratch_folder(folder_, "e2e-" + std::to_string(getpid()));
        std::vector<unsigned char> original = counting(24);
        std::vector<unsigned char> patched = original;
        for (std::size_t at : {1u, 6u, 7u, 8u, 9u, 20u}) patched[at] ^= 0xFF;
        write_file("original.bin", original);
        write_file("patched.bin", patched);
        write_file("-v", patched);
        write_file("empty.bin", {});
        std::vector<unsigned char> ten = counting(10);
        write_file("ten-a.bin", ten);
        for (unsigned char& byte : ten) byte ^= 0xFF;
        write_file("ten-b.bin", ten);
        std::filesystem::create_directory("folder");

        // Two different files of the same size and time stamps, which no check of
        // the inputs' identity may take for one.
        write_file("twin-original.bin", original);
        write_file("twin-patched.bin", patched);
        std::filesystem::last_write_time("twin-patched.bin",
                                         std::filesystem::last_write_time("twin-original.bin"));

        // Names in scripts outside any one ANSI code page, and with blanks.
        for (const char* name : {"прошивка.bin", "Ωmega файл.bin"}) write_file(name, original);
        for (const char* name : {"固件.bin", "café déjà vu.bin"}) write_file(name, patched);

        // Every byte differs, so the listing is far larger than a pipe's buffer.
        std::vector<unsigned char> dense = counting(64 * 1024);
        write_file("dense-original.bin", dense);
        for (unsigned char& byte : dense) byte ^= 0xFF;
        write_file("dense-patched.bin", dense);
#ifndef _WIN32
        // A socket cannot be opened for reading, not even by root.
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "socket");
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(listener);
#endif

        // Two inputs longer than one read, with differences on both sides of the
        // place where a read will be made to fail.
        std::vector<unsigned char> big = counting(300 * 1024);
        std::vector<unsigned char> big_patched = big;
        big_patched[10] ^= 0xFF;
        big_patched[200 * 1024] ^= 0xFF;
        write_file("big-original.bin", big);
        write_file("big-patched.bin", big_patched);
    }
    void TearDown() override { leave_scratch_folder(folder_); }

  private:
    scratch_folder folder_;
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

// The same at every level that runs here.
void expect_exactly(const std::string& program, const program_case& c) {
    for (isa_level level : levels_here()) {
        SCOPED_TRACE(isa_setting(level));
        run_options options;
        options.environment = {isa_setting(level)};
        program_result result = run_program(program, c.arguments, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
    }
}

class Patchcmp1 : public testing::TestWithParam<program_case> {};

TEST_P(Patchcmp1, WritesExactly) { expect_exactly(patchcmp1_path, GetParam()); }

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
                     {"original.bin", "patched.bin", "0", "extra"}, arrow_listing,
                     message("patchcmp1: warning: the argument after the block address is ignored: 'extra'"), 0},
        program_case{"OptionAfterBlockAddressIgnored",
                     {"original.bin", "patched.bin", "0", "-v", "x"}, arrow_listing,
                     message("patchcmp1: warning: the 2 arguments after the block address are ignored, from '-v' "
                             "on; options go before the file names"), 0},
        // Only a first argument of exactly -v or -V is the option.
        program_case{"DoubleVIsAName", {"-vv", "original.bin", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"VInPatchedPlaceIsAName", {"original.bin", "-v"}, arrow_listing, "", 0},
        program_case{"VInBlockAddressPlaceGivesZero", {"original.bin", "patched.bin", "-v"},
                     arrow_listing,
                     message("patchcmp1: warning: block address '-v' has no hexadecimal digits: 00000000 is used; "
                             "options go before the file names"), 0},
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
        program_case{"SameFileTwice", {"original.bin", "original.bin"}, "", "", 0},
        program_case{"TwinFilesAreTwoFiles", {"twin-original.bin", "twin-patched.bin"}, arrow_listing,
                     "", 0},
        program_case{"CyrillicAndChineseNames", {"прошивка.bin", "固件.bin"}, arrow_listing, "", 0},
        program_case{"AccentedNamesWithBlanks", {"-v", "Ωmega файл.bin", "café déjà vu.bin"},
                     vkp_listing, "", 0},
        program_case{"MissingCyrillicName", {"прошивка.bin", "файл.bin"}, "",
                     message("cannot open patched file"), 1},
        program_case{"EmptyAgainstLonger", {"empty.bin", "original.bin"}, "",
                     message("patchcmp1: warning: patched file is longer: 0 bytes of each were compared, and the last "
                             "24 bytes of the patched file were left out"), 0}),
    case_name());

const std::string usage2 = text_lines(
    "Usage:  patchcmp [-NN] <original file> <patched file> [block address]\n\n"
    "        -NN  output NN bytes at line (NN>=4)\n\n\n");

const std::string unknown_parameter = message("Unknown parameter\n");
const std::string block_size_range = message("NN must be from 1 to 256");

const std::string listing16 = text_lines(
    "00000001: 010203040506070809 FE02030405F9F8F7F6\n"
    "00000014: 14 EB\n");

// Offsets 1 and 6 to 9 fall into blocks 0 to 2; the gaps of 4 and 0 are carried.
const std::string listing4 = text_lines(
    "00000001: 010203 FE0203\n"
    "00000004: 04050607 0405F9F8\n"
    "00000008: 0809 F7F6\n"
    "00000014: 14 EB\n");

const std::string listing8 = text_lines(
    "00000001: 01020304050607 FE02030405F9F8\n"
    "00000008: 0809 F7F6\n"
    "00000014: 14 EB\n");

class Patchcmp2 : public testing::TestWithParam<program_case> {};

TEST_P(Patchcmp2, WritesExactly) { expect_exactly(patchcmp2_path, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, Patchcmp2,
    testing::Values(
        program_case{"NoArguments", {}, "", usage2, 1},
        program_case{"OptionsOnly", {"-v"}, "", usage2, 1},
        program_case{"OptionsAndOneName", {"-8", "original.bin"}, "", usage2, 1},
        program_case{"OneName", {"original.bin"}, "", usage2, 1},
        // Unknown options end the run before the names are counted or opened.
        program_case{"UnknownOption", {"-x", "original.bin", "patched.bin"}, "", unknown_parameter, 1},
        program_case{"UnknownOptionAlone", {"-x"}, "", unknown_parameter, 1},
        program_case{"LoneMinus", {"-", "original.bin", "patched.bin"}, "", unknown_parameter, 1},
        program_case{"UnknownAfterKnown", {"-8", "-q", "missing.bin", "missing.bin"}, "",
                     unknown_parameter, 1},
        program_case{"DefaultBlocksOf16", {"original.bin", "patched.bin"}, listing16, "", 0},
        program_case{"VkpOptionIgnored", {"-v", "original.bin", "patched.bin"}, listing16, "", 0},
        program_case{"AnythingAfterVIgnored", {"-Vkp", "original.bin", "patched.bin"}, listing16, "", 0},
        program_case{"VBetweenBlockSizes", {"-v", "-4", "-vkp", "original.bin", "patched.bin"}, listing4,
                     "", 0},
        program_case{"BlockSize8", {"-8", "original.bin", "patched.bin"}, listing8, "", 0},
        program_case{"LeadingZero", {"-08", "original.bin", "patched.bin"}, listing8, "", 0},
        program_case{"TextAfterDigits", {"-16x", "original.bin", "patched.bin"}, listing16, "", 0},
        program_case{"LaterBlockSizeReplaces", {"-4", "-16", "original.bin", "patched.bin"}, listing16,
                     "", 0},
        program_case{"ZeroReplacedLater", {"-0", "-8", "original.bin", "patched.bin"}, listing8, "", 0},
        program_case{"BlockSize1",
                     {"-1", "original.bin", "patched.bin"},
                     text_lines("00000001: 01 FE\n00000006: 06 F9\n00000007: 07 F8\n00000008: 08 F7\n"
                                "00000009: 09 F6\n00000014: 14 EB\n"),
                     "",
                     0},
        program_case{"BlockSize256",
                     {"-256", "original.bin", "patched.bin"},
                     text_lines("00000001: 0102030405060708090A0B0C0D0E0F1011121314 "
                                "FE02030405F9F8F7F60A0B0C0D0E0F10111213EB\n"),
                     "",
                     0},
        program_case{"BlockSize0", {"-0", "original.bin", "patched.bin"}, "", block_size_range, 1},
        program_case{"BlockSize257", {"-257", "original.bin", "patched.bin"}, "", block_size_range, 1},
        program_case{"BlockSizeBeyondInt", {"-99999999999", "original.bin", "patched.bin"}, "",
                     block_size_range, 1},
        program_case{"BlockSizeCheckedBeforeFiles", {"-0", "missing.bin", "missing.bin"}, "",
                     block_size_range, 1},
        // A minus sign in the second place starts a name, not an option.
        program_case{"MinusNameSecond", {"original.bin", "-v"}, listing16, "", 0},
        program_case{"HighBlockAddress",
                     {"original.bin", "patched.bin", "A0000000"},
                     text_lines("A0000001: 010203040506070809 FE02030405F9F8F7F6\nA0000014: 14 EB\n"),
                     "",
                     0},
        program_case{"BlocksOf4OverTenBytes",
                     {"-4", "ten-a.bin", "ten-b.bin", "10"},
                     text_lines("00000010: 00010203 FFFEFDFC\n00000014: 04050607 FBFAF9F8\n"
                                "00000018: 0809 F7F6\n"),
                     "",
                     0},
        program_case{"DifferentLengths",
                     {"original.bin", "ten-b.bin"},
                     text_lines("00000000: 00010203040506070809 FFFEFDFCFBFAF9F8F7F6\n"),
                     message("patchcmp2: warning: original file is longer: 10 bytes of each were compared, and the last "
                             "14 bytes of the original file were left out"),
                     0},
        program_case{"MissingOriginal", {"missing.bin", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"MissingPatched", {"original.bin", "missing.bin"}, "",
                     message("cannot open patched file"), 1},
        program_case{"DirectoryAsOriginal", {"folder", "patched.bin"}, "",
                     message("cannot open original file"), 1},
        program_case{"SameFileTwice", {"original.bin", "original.bin"}, "", "", 0},
        program_case{"TwinFilesAreTwoFiles", {"twin-original.bin", "twin-patched.bin"}, listing16, "",
                     0},
        program_case{"ChineseAndAccentedNames", {"Ωmega файл.bin", "固件.bin"}, listing16, "", 0}),
    case_name());

// A read that fails part way keeps the lines before it, then says which input
// failed; a failure at the very first byte is the same case.
#ifndef _WIN32

// Names that exist but cannot be opened for reading.
INSTANTIATE_TEST_SUITE_P(
    Unopenable, Patchcmp1,
    testing::Values(program_case{"SocketAsOriginal", {"socket", "patched.bin"}, "",
                                 message("cannot open original file"), 1},
                    program_case{"SocketAsPatched", {"original.bin", "socket"}, "",
                                 message("cannot open patched file"), 1}),
    case_name());

INSTANTIATE_TEST_SUITE_P(Unopenable, Patchcmp2,
                         testing::Values(program_case{"SocketAsPatched", {"original.bin", "socket"}, "",
                                                      message("cannot open patched file"), 1}),
                         case_name());

struct read_fault_case {
    const char* name;
    const std::string* program;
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

class ReadFault : public testing::TestWithParam<read_fault_case> {};

TEST_P(ReadFault, FailsAndKeepsEarlierLines) {
    const read_fault_case& c = GetParam();
    run_options options;
    options.environment = {"LD_PRELOAD=" + fault_library_path, std::string("FAULT_READ_FILE=") + c.file,
                           std::string("FAULT_READ_AFTER=") + c.after, asan_options_with_preload()};
    program_result result = run_program(*c.program, {"big-original.bin", "big-patched.bin"}, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
}

// The fault comes at 150 KiB, between the differences at 10 and at 200 KiB.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFault,
    testing::Values(
        read_fault_case{"Patchcmp1OriginalMidway", &patchcmp1_path, "/big-original.bin", "153600",
                        text_lines("00000A: 0A  -> F5 \n"), message("cannot read original file")},
        read_fault_case{"Patchcmp1PatchedMidway", &patchcmp1_path, "/big-patched.bin", "153600",
                        text_lines("00000A: 0A  -> F5 \n"), message("cannot read patched file")},
        read_fault_case{"Patchcmp1OriginalAtFirstByte", &patchcmp1_path, "/big-original.bin", "0", "",
                        message("cannot read original file")},
        read_fault_case{"Patchcmp1PatchedAtFirstByte", &patchcmp1_path, "/big-patched.bin", "0", "",
                        message("cannot read patched file")},
        read_fault_case{"Patchcmp2OriginalMidway", &patchcmp2_path, "/big-original.bin", "153600",
                        text_lines("0000000A: 0A F5\n"), message("cannot read original file")},
        read_fault_case{"Patchcmp2PatchedMidway", &patchcmp2_path, "/big-patched.bin", "153600",
                        text_lines("0000000A: 0A F5\n"), message("cannot read patched file")},
        read_fault_case{"Patchcmp2OriginalAtFirstByte", &patchcmp2_path, "/big-original.bin", "0", "",
                        message("cannot read original file")},
        read_fault_case{"Patchcmp2PatchedAtFirstByte", &patchcmp2_path, "/big-patched.bin", "0", "",
                        message("cannot read patched file")}),
    case_name());

struct program_name {
    const char* name;
    const std::string* path;
};

// Both editions, for the suites that hold for either.
auto both_programs() {
    return testing::Values(program_name{"Patchcmp1", &patchcmp1_path},
                           program_name{"Patchcmp2", &patchcmp2_path});
}

class LostOutput : public testing::TestWithParam<program_name> {};

TEST_P(LostOutput, FullDeviceIsAFailure) {
    run_options options;
    options.stdout_path = "/dev/full";
    program_result result = run_program(*GetParam().path, {"original.bin", "patched.bin"}, options);
    EXPECT_EQ(result.err, message("cannot write standard output"));
    EXPECT_EQ(result.status, 1);
}

TEST_P(LostOutput, ClosedPipeNeverReportsSuccess) {
    run_options options;
    options.stdout_to_closed_pipe = true;
    program_result result = run_program(*GetParam().path, {"dense-original.bin", "dense-patched.bin"}, options);
    EXPECT_NE(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, LostOutput, both_programs(), case_name());

// Pipes deliver what the writer has written so far, in pieces of any size. Fed in
// small uneven bursts, each side differently, the inputs must still be compared
// in step and give the listing of the same bytes on disk.
void feed_in_bursts(const std::string& fifo, const std::vector<unsigned char>& content, std::size_t seed) {
    // Opening waits for the program to open its end, so that nothing written is
    // lost; close-on-exec, so that the program holds no writer of its own and
    // sees the end of its input.
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::size_t bursts[] = {1, 7, 300, 2, 1500, 13, 64, 999, 5};
    std::size_t at = 0;
    for (std::size_t turn = seed; at < content.size(); ++turn) {
        std::size_t size = std::min(bursts[turn % std::size(bursts)], content.size() - at);
        if (write(fd, content.data() + at, size) != static_cast<ssize_t>(size)) break;
        at += size;
        if (turn % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    close(fd);
}

class Pipes : public testing::TestWithParam<program_name> {};

TEST_P(Pipes, BurstsGiveTheListingOfDiskFiles) {
    std::vector<unsigned char> original = counting(20000);
    std::vector<unsigned char> patched = original;
    for (std::size_t at = 3; at < patched.size(); at += at % 5 == 0 ? 3 : 37) patched[at] ^= 0x5A;
    write_file("disk-original.bin", original);
    write_file("disk-patched.bin", patched);
    program_result from_disk = run_program(*GetParam().path, {"disk-original.bin", "disk-patched.bin"});
    ASSERT_EQ(from_disk.status, 0);
    ASSERT_GT(from_disk.out.size(), 1000u);

    for (isa_level level : levels_here()) {
        SCOPED_TRACE(isa_setting(level));
        mkfifo("fifo-original", 0644);
        mkfifo("fifo-patched", 0644);
        std::thread original_writer(feed_in_bursts, "fifo-original", std::cref(original), 0);
        std::thread patched_writer(feed_in_bursts, "fifo-patched", std::cref(patched), 4);
        run_options options;
        options.environment = {isa_setting(level)};
        program_result from_pipes = run_program(*GetParam().path, {"fifo-original", "fifo-patched"}, options);
        original_writer.join();
        patched_writer.join();
        std::remove("fifo-original");
        std::remove("fifo-patched");

        EXPECT_EQ(from_pipes.out, from_disk.out);
        EXPECT_EQ(from_pipes.err, "");
        EXPECT_EQ(from_pipes.status, 0);
    }
    std::remove("disk-original.bin");
    std::remove("disk-patched.bin");
}

INSTANTIATE_TEST_SUITE_P(Programs, Pipes, both_programs(), case_name());

// One input named twice, by one name or by two, is one input: it equals itself,
// so nothing is listed and nothing is read. For a pipe or a device that is the
// only right answer, since two descriptors of one stream would each get other
// bytes of it.
class OneInput : public testing::TestWithParam<program_name> {};

void expect_nothing_listed(const program_result& result) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// Every read of a file whose name ends in ".bin" fails, so a program that read
// one would say so.
TEST_P(OneInput, DiskFileIsNotRead) {
    std::filesystem::create_hard_link("original.bin", "original-link.bin");
    struct names {
        const char* original;
        const char* patched;
    };
    for (names both : {names{"original.bin", "original.bin"}, names{"original.bin", "original-link.bin"},
                       names{"/dev/stdin", "original.bin"}}) {
        SCOPED_TRACE(std::string(both.original) + " and " + both.patched);
        run_options options;
        options.environment = {"LD_PRELOAD=" + fault_library_path, "FAULT_READ_FILE=.bin",
                               "FAULT_READ_AFTER=0", asan_options_with_preload()};
        options.stdin_fd = open("original.bin", O_RDONLY | O_CLOEXEC);
        program_result result = run_program(*GetParam().path, {both.original, both.patched}, options);
        close(options.stdin_fd);
        expect_nothing_listed(result);
    }
}

// Never ends if read.
TEST_P(OneInput, DeviceIsNotRead) {
    program_result result = run_program(*GetParam().path, {"/dev/zero", "/dev/zero"});
    expect_nothing_listed(result);
}

// Writes a stream far larger than a pipe's buffer, until the readers have gone.
// No stretch of it repeats another, so two readers of it never see equal bytes.
void feed_until_closed(int fd) {
    std::vector<unsigned char> content(4 << 20);
    std::minstd_rand random(20261222);
    for (unsigned char& byte : content) byte = static_cast<unsigned char>(random() >> 8);
    for (std::size_t at = 0; at < content.size();) {
        ssize_t written = write(fd, content.data() + at, content.size() - at);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
    close(fd);
}

TEST_P(OneInput, StandardInputByTwoNames) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    for (int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
    std::thread writer(feed_until_closed, ends[1]);
    run_options options;
    options.stdin_fd = ends[0];
    program_result result = run_program(*GetParam().path, {"/dev/stdin", "/dev/fd/0"}, options);
    close(ends[0]);
    writer.join();
    expect_nothing_listed(result);
}

// The writer cannot finish before the program has opened both names: the pipe's
// buffer fills long before the stream ends.
TEST_P(OneInput, FifoNamedTwice) {
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    std::thread writer([] { feed_until_closed(open("fifo", O_WRONLY | O_CLOEXEC)); });
    program_result result = run_program(*GetParam().path, {"fifo", "fifo"});
    writer.join();
    std::remove("fifo");
    expect_nothing_listed(result);
}

INSTANTIATE_TEST_SUITE_P(Programs, OneInput, both_programs(), case_name());


std::string read_file(const std::string& name) {
    std::ifstream in(file_path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inputs of different length: the comparison ends with the shorter one, and a
// warning at the end says which is longer and how much was compared, found by
// one byte more of the longer one; an input that never ends is no different.
// Where the longer one is a regular file, the warning says how much of it the
// listing leaves out.
TEST(Warnings, InputsOfDifferentLength) {
    for (const auto& [program, name] : editions) {
        SCOPED_TRACE(name);
        program_result longer_patched = run_program(*program, {"original.bin", "/dev/zero"});
        EXPECT_EQ(longer_patched.err,
                  message((std::string(name) + ": warning: patched file is longer: 24 bytes of each were compared").c_str()));
        EXPECT_EQ(longer_patched.status, 0);
        program_result longer_original = run_program(*program, {"/dev/zero", "ten-a.bin"});
        EXPECT_EQ(longer_original.err,
                  message((std::string(name) + ": warning: original file is longer: 10 bytes of each were compared").c_str()));
        EXPECT_EQ(longer_original.status, 0);
        // A regular file's size says how much of it was left out.
        EXPECT_EQ(run_program(*program, {"ten-a.bin", "original.bin"}).err,
                  message((std::string(name) + ": warning: patched file is longer: 10 bytes of each were compared, "
                                               "and the last 14 bytes of the patched file were left out").c_str()));
        EXPECT_EQ(run_program(*program, {"ten-a.bin", "ten-b.bin"}).err, "");
    }
}

// A listing cut short is a prefix of the whole listing that ends at a line
// end: what a patch tool reads from it is true, if incomplete.
void expect_whole_lines_of(const std::string& captured, const std::string& whole) {
    ASSERT_LE(captured.size(), whole.size());
    EXPECT_EQ(whole.compare(0, captured.size(), captured), 0) << "not a prefix of the whole listing";
    if (!captured.empty()) {
        EXPECT_EQ(captured.back(), '\n') << "ends in a torn line";
    }
}

// A pair in which every byte differs, whose listing takes many pieces.
void write_dense_pair(const std::string& stem, std::size_t length) {
    std::vector<unsigned char> original = counting(length);
    write_file(stem + "-original.bin", original);
    for (unsigned char& byte : original) byte ^= 0xA5;
    write_file(stem + "-patched.bin", original);
}

// A pseudo-terminal in raw mode: `terminal` is the side the test reads,
// `console` the side a program writes to.
void open_terminal(int& terminal, int& console) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    console = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(console, 0);
    termios raw{};
    tcgetattr(console, &raw);
    cfmakeraw(&raw);
    tcsetattr(console, TCSANOW, &raw);
}

// The signals that end a program from outside, each by its default action
// (SIGQUIT and SIGXCPU with a core dump, which the tests' limit of 0 keeps off
// the disk).
struct stopping_signal {
    int number;
    const char* name;
};
const stopping_signal stopping_signals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

// Waits for the started program at most `bound`; one that is still running
// then is ended by SIGKILL, which the status shows.
program_result wait_at_most(const started_program& started, std::chrono::seconds bound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < give_up) {
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(started.pid, SIGKILL);
    return wait_for(started);
}

// Starts the program with standard output on a new pipe, of which the test
// keeps the reading end.
void start_into_pipe(const std::string& program, const std::vector<std::string>& arguments,
                     started_program& started, int& reading_end) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    run_options options;
    options.stdout_fd = ends[1];
    started = start_program(program, arguments, options);
    close(ends[1]);
    reading_end = ends[0];
}

// Stopped by each of these signals at a random moment while it writes a dense
// listing, each program ends by the signal and leaves only whole lines: to a
// regular file and to a slowly read pipe. To a pipe that is never read and to a
// terminal that is never read it ends within a moment, as it waits for nothing
// (10 s is a bound that only a failure reaches). A signal that comes after the
// program has ended is no case; on a pipe the program cannot end before the
// reader has read most of the listing, so every pipe case counts.
class Interrupted : public testing::TestWithParam<program_name> {};

TEST_P(Interrupted, EveryStoppingSignalLeavesOnlyWholeLines) {
    const std::string& program = *GetParam().path;
    write_dense_pair("interrupted", 4 << 20);
    const std::vector<std::string> names = {"interrupted-original.bin", "interrupted-patched.bin"};
    const program_result full = run_program(program, names);
    ASSERT_EQ(full.status, 0);
    ASSERT_GT(full.out.size(), 4u << 20);

    std::mt19937 random(20261224);
    int interrupted_files = 0;
    int runs = 0;
    for (const stopping_signal& signal : stopping_signals) {
        SCOPED_TRACE(signal.name);
        for (int round = 0; round < 2; ++round) {
            ++runs;
            // To a regular file, after a random wait of up to about the time the
            // whole listing takes.
            {
                int out = open("interrupted.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                run_options options;
                options.stdout_fd = out;
                started_program started = start_program(program, names, options);
                close(out);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
                kill(started.pid, signal.number);
                program_result result = wait_for(started);
                const std::string captured = read_file("interrupted.out");
                if (result.status == 0) {
                    EXPECT_EQ(captured, full.out);
                } else {
                    ++interrupted_files;
                    EXPECT_EQ(result.status, 128 + signal.number);
                    expect_whole_lines_of(captured, full.out);
                }
            }
            // To a pipe read a few kilobytes at a time, stopped after a random
            // share of the listing; what follows is read at once to the end.
            {
                int reading_end = -1;
                started_program started;
                ASSERT_NO_FATAL_FAILURE(start_into_pipe(program, names, started, reading_end));
                const std::size_t stop_after = random() % (full.out.size() / 2);
                std::string captured;
                char piece[4096];
                while (captured.size() < stop_after) {
                    const ssize_t got = read(reading_end, piece, sizeof piece);
                    if (got <= 0) break;
                    captured.append(piece, static_cast<std::size_t>(got));
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                kill(started.pid, signal.number);
                for (ssize_t got; (got = read(reading_end, piece, sizeof piece)) > 0;)
                    captured.append(piece, static_cast<std::size_t>(got));
                close(reading_end);
                program_result result = wait_for(started);
                EXPECT_EQ(result.status, 128 + signal.number);
                expect_whole_lines_of(captured, full.out);
            }
            // To a pipe that is never read: the program stops in a write that
            // nobody takes. The reading end stays open until it has ended.
            {
                int reading_end = -1;
                started_program started;
                ASSERT_NO_FATAL_FAILURE(start_into_pipe(program, names, started, reading_end));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
                kill(started.pid, signal.number);
                program_result result = wait_at_most(started, std::chrono::seconds(10));
                close(reading_end);
                EXPECT_EQ(result.status, 128 + signal.number);
            }
        }
        // To a terminal that is never read, as one paused by Ctrl-S.
        {
            int terminal = -1;
            int console = -1;
            ASSERT_NO_FATAL_FAILURE(open_terminal(terminal, console));
            run_options options;
            options.stdout_fd = console;
            started_program started = start_program(program, names, options);
            close(console);
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 30));
            kill(started.pid, signal.number);
            program_result result = wait_at_most(started, std::chrono::seconds(10));
            close(terminal);
            EXPECT_EQ(result.status, 128 + signal.number);
        }
    }
    std::remove("interrupted.out");
    for (const std::string& name : names) std::remove(name.c_str());
    std::printf("interrupted: %d of %d runs to a file\n", interrupted_files, runs);
}

// A listing that overwrites a longer file in place (1<>) and fails part way
// leaves the bytes after it as they were: only what the program appended to a
// file is its to cut back.
TEST_P(LostOutput, FileSizeLimitKeepsTheBytesAfterAnOverwrite) {
    const std::vector<std::string> names = {"dense-original.bin", "dense-patched.bin"};
    const std::string before(140000, 'x');
    write_file("overwritten.txt", std::vector<unsigned char>(before.begin(), before.end()));
    int out = open("overwritten.txt", O_RDWR);
    ASSERT_GE(out, 0);
    run_options options;
    options.stdout_fd = out;
    options.file_size_limit = 50000;
    program_result result = run_program(*GetParam().path, names, options);
    close(out);
    const std::string after = read_file("overwritten.txt");
    std::remove("overwritten.txt");
    EXPECT_EQ(result.err, message("cannot write standard output"));
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.compare(50000, std::string::npos, before, 50000, std::string::npos), 0);
    const program_result full = run_program(*GetParam().path, names);
    EXPECT_EQ(after.compare(0, 50000, full.out, 0, 50000), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, Interrupted, both_programs(), case_name());

// A file that may grow no further (a full disk, a file size limit) fails the
// write: the listing ends at its last whole line, with the message and status
// of a failed write.
TEST_P(LostOutput, FileSizeLimitLeavesWholeLines) {
    const std::vector<std::string> names = {"dense-original.bin", "dense-patched.bin"};
    const program_result full = run_program(*GetParam().path, names);
    ASSERT_GT(full.out.size(), 100000u);
    run_options options;
    options.stdout_path = "limited.out";
    options.file_size_limit = 100000;
    program_result result = run_program(*GetParam().path, names, options);
    const std::string captured = read_file("limited.out");
    std::remove("limited.out");
    EXPECT_EQ(result.err, message("cannot write standard output"));
    EXPECT_EQ(result.status, 1);
    expect_whole_lines_of(captured, full.out);
    EXPECT_GT(captured.size(), 100000u - max_patch_line);
}

// On a console a line appears as soon as both inputs hold its bytes, while
// they are still open: from slow pipes, with a pseudo-terminal as standard
// output. The program's own writes wait for nothing else.
class Console : public testing::TestWithParam<program_name> {};

TEST_P(Console, LineAppearsBeforeTheInputsClose) {
    int terminal = -1;
    int console = -1;
    ASSERT_NO_FATAL_FAILURE(open_terminal(terminal, console));

    mkfifo("slow-original", 0644);
    mkfifo("slow-patched", 0644);
    run_options options;
    options.stdout_fd = console;
    started_program started = start_program(*GetParam().path, {"slow-original", "slow-patched"}, options);
    close(console);
    // Two blocks of the second edition, the first with a difference at offset
    // 1; the pipes stay open until the line has been read.
    std::vector<unsigned char> original = counting(32);
    std::vector<unsigned char> patched = original;
    patched[1] ^= 0xFF;
    int original_pipe = open("slow-original", O_WRONLY);
    int patched_pipe = open("slow-patched", O_WRONLY);
    ASSERT_EQ(write(original_pipe, original.data(), original.size()), 32);
    ASSERT_EQ(write(patched_pipe, patched.data(), patched.size()), 32);

    std::string shown;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        char piece[256];
        const ssize_t got = read(terminal, piece, sizeof piece);
        if (got > 0) shown.append(piece, static_cast<std::size_t>(got));
    }
    close(original_pipe);
    close(patched_pipe);
    program_result result = wait_for(started);
    close(terminal);
    std::remove("slow-original");
    std::remove("slow-patched");
    const std::string expected = GetParam().path == &patchcmp1_path ? "000001: 01  -> FE \n" : "00000001: 01 FE\n";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(result.status, 0);
}

// A run whose listing goes to a file and that takes more than a second shows
// its progress on standard error where that is a terminal, on one line that it
// rewrites and erases at the end; with standard error on a file, nothing is
// shown. The inputs are slow pipes, which give the run its length.
TEST_P(Console, ProgressLineOnALongRun) {
    const std::string name = GetParam().path == &patchcmp1_path ? "patchcmp1" : "patchcmp2";
    for (bool to_terminal : {true, false}) {
        SCOPED_TRACE(to_terminal ? "standard error on a terminal" : "standard error on a file");
        int terminal = -1;
        int console = -1;
        ASSERT_NO_FATAL_FAILURE(open_terminal(terminal, console));
        mkfifo("slow-original", 0644);
        mkfifo("slow-patched", 0644);
        run_options options;
        options.stdout_path = "progress.out";
        if (to_terminal) options.stderr_fd = console;
        started_program started = start_program(*GetParam().path, {"slow-original", "slow-patched"}, options);
        close(console);
        int original_pipe = open("slow-original", O_WRONLY);
        int patched_pipe = open("slow-patched", O_WRONLY);
        std::vector<unsigned char> original = counting(32 * 1024);
        std::vector<unsigned char> patched = original;
        patched[1] ^= 0xFF;
        for (int part = 0; part < 2; ++part) {
            ASSERT_EQ(write(original_pipe, original.data(), original.size()), 32 * 1024);
            ASSERT_EQ(write(patched_pipe, patched.data(), patched.size()), 32 * 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            patched[1] = original[1];
        }
        close(original_pipe);
        close(patched_pipe);
        program_result result = wait_for(started);
        std::string shown;
        char piece[256];
        for (;;) {
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) break;
            const ssize_t got = read(terminal, piece, sizeof piece);
            if (got <= 0) break;
            shown.append(piece, static_cast<std::size_t>(got));
        }
        close(terminal);
        std::remove("slow-original");
        std::remove("slow-patched");
        EXPECT_EQ(read_file("progress.out"), GetParam().path == &patchcmp1_path ? "000001: 01  -> FE \n"
                                                                              : "00000001: 01 FE\n");
        std::remove("progress.out");
        EXPECT_EQ(result.status, 0);
        if (!to_terminal) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(shown, "");
            continue;
        }
        // How much has arrived when the line first appears depends on the pipes.
        const std::string start = "\r" + name + ": compared ";
        EXPECT_EQ(shown.compare(0, start.size(), start), 0) << shown;
        EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
        // The end: the line covered by spaces, and the cursor back at its start.
        const std::size_t erased = shown.rfind('\r', shown.size() - 2);
        ASSERT_NE(erased, std::string::npos) << shown;
        EXPECT_EQ(shown.back(), '\r');
        EXPECT_EQ(shown.find_first_not_of(' ', erased + 1), shown.size() - 1) << shown;
        EXPECT_GE(shown.size() - erased - 2, start.size()) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Console, both_programs(), case_name());

#endif

// --help and --version as a user types them: on standard output, status 0.
// Anywhere else on patchcmp1's command line, and after patchcmp2's options,
// they are file names as before.
TEST(CommandLine, HelpAndVersion) {
    const std::string usage2_text = "Usage:  patchcmp [-NN] <original file> <patched file> [block address]\n";
    for (const auto& [program, arguments, usage] :
         std::vector<std::tuple<const std::string*, std::vector<std::string>, std::string>>{
             {&patchcmp1_path, {"--help"}, "Usage:  patchcmp [-v] <original file> <patched file> [block address]\n"},
             {&patchcmp2_path, {"--help"}, usage2_text},
             {&patchcmp2_path, {"-8", "-v", "--help", "original.bin"}, usage2_text}}) {
        program_result result = run_program(*program, arguments);
        EXPECT_EQ(result.out.rfind(text_lines(usage), 0), 0u) << result.out;
        EXPECT_NE(result.out.find("PATCHCMP_ISA"), std::string::npos);
        // Windows has no man: the zip holds the pages as text.
#ifdef _WIN32
        EXPECT_NE(result.out.find(".txt, beside the program"), std::string::npos) << result.out;
#else
        EXPECT_NE(result.out.find("man patchcmp"), std::string::npos) << result.out;
#endif
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    for (const auto& [program, name] : editions) {
        program_result result = run_program(*program, {"--version"});
        EXPECT_EQ(result.out.rfind(std::string(name) + " (patchcmp) ", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("MIT licence"), std::string::npos);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_EQ(run_program(patchcmp1_path, {"--help", "patched.bin"}).err, message("cannot open original file"));
    EXPECT_EQ(run_program(patchcmp1_path, {"original.bin", "--version"}).err, message("cannot open patched file"));
    EXPECT_EQ(run_program(patchcmp2_path, {"original.bin", "--help"}).err, message("cannot open patched file"));
}

// A block address not read as written is taken as before, with a warning that
// says what was read (control characters escaped) and what was taken, in eight
// digits; a minus sign, most likely an option in the wrong place, says where
// options go. The listing is that of the value taken.
TEST(Warnings, BlockAddressNotReadAsWritten) {
    struct address_case {
        const char* text;
        const char* taken;
        const char* why;    // nullptr when read as written
        const char* shown;  // the text as the warning quotes it, when not as it stands
    };
    const char options_first[] = "; options go before the file names";
    const address_case cases[] = {
        {"1234567890", "FFFFFFFF", "does not fit in 32 bits", nullptr},
        {"A000O000", "0000A000", "has characters after its hexadecimal digits", nullptr},
        {"G1", "00000000", "has no hexadecimal digits", nullptr},
        {"0x", "00000000", "has no hexadecimal digits", nullptr},
        {"-100", "FFFFFF00", "is negative", nullptr},
        {"-8x", "FFFFFFF8", "has characters after its hexadecimal digits", nullptr},
        {"\x1B[2J\n", "00000000", "has no hexadecimal digits", "\\x1B[2J\\n"},
        {"7\x7F\t\xC2\x9B", "00000007", "has characters after its hexadecimal digits", "7\\x7F\\t\\xC2\\x9B"},
        {"10\xC3\xA9", "00000010", "has characters after its hexadecimal digits", nullptr},
        {"-0", "00000000", nullptr, nullptr},
        {"A0000000", "A0000000", nullptr, nullptr},
        {"0x10", "00000010", nullptr, nullptr}};
    for (const auto& [program, name] : editions) {
        for (const address_case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            program_result as_typed = run_program(*program, {"ten-a.bin", "ten-b.bin", c.text});
            program_result as_taken = run_program(*program, {"ten-a.bin", "ten-b.bin", c.taken});
            EXPECT_EQ(as_typed.out, as_taken.out);
            const std::string shown = c.shown ? c.shown : c.text;
            std::string expected =
                c.why ? message((std::string(name) + ": warning: block address '" + shown + "' " + c.why + ": " +
                                 c.taken + " is used" + (c.text[0] == '-' ? options_first : "")).c_str())
                      : "";
            // FFFFFFFF is the address of the first byte only.
            if (std::string(c.taken) == "FFFFFFFF")
                expected += message((std::string(name) + ": warning: the addresses pass FFFFFFFF and start again "
                                                         "at 0 from offset 1 (hex 1)").c_str());
            if (std::string(c.taken) == "FFFFFFF8")
                expected += message((std::string(name) + ": warning: the addresses pass FFFFFFFF and start again "
                                                         "at 0 from offset 8 (hex 8)").c_str());
            EXPECT_EQ(as_typed.err, expected);
            EXPECT_EQ(as_typed.status, 0);
        }
    }
}

// Addresses that pass FFFFFFFF start again at 0, where a vkp patch would write
// over the start: said once, after the listing, with the offset from which
// the addresses repeat.
TEST(Warnings, AddressesThatStartAgainAtZero) {
    for (const auto& [program, name] : editions) {
        SCOPED_TRACE(name);
        program_result wrapped = run_program(*program, {"original.bin", "patched.bin", "FFFFFFF8"});
        EXPECT_EQ(wrapped.err, message((std::string(name) + ": warning: the addresses pass FFFFFFFF and start again at 0 "
                                                            "from offset 8 (hex 8)").c_str()));
        EXPECT_EQ(wrapped.status, 0);
        // The last byte at FFFFFFFF: nothing repeats.
        EXPECT_EQ(run_program(*program, {"original.bin", "patched.bin", "FFFFFFE8"}).err, "");
    }
}

// PATCHCMP_ISA names the level; a value that is not a level, or a level that
// does not run here, ends the run before any input is opened, with a message
// that names the variable and, for a level, the ones that do run.
TEST(Isa, BadValuesFailBeforeAnyInputIsOpened) {
    std::string runnable;
    for (isa_level level : levels_here()) runnable += std::string(" ") + isa_level_name(level);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"PATCHCMP_ISA=avx512", "PATCHCMP_ISA='avx512' must be portable, sse2, ssse3 or avx2"},
        {"PATCHCMP_ISA=AVX2", "PATCHCMP_ISA='AVX2' must be portable, sse2, ssse3 or avx2"},
        {"PATCHCMP_ISA=sse2\x1B[2J", "PATCHCMP_ISA='sse2\\x1B[2J' must be portable, sse2, ssse3 or avx2"},
        // An empty value is no choice: the run goes on and finds no input.
        {"PATCHCMP_ISA=", "cannot open original file"}};
    for (isa_level level : isa_levels)
        if (!isa_level_runs_here(level))
            cases.push_back({isa_setting(level), isa_setting(level) + " does not run here; levels that do:" + runnable});
    for (const std::string* program : {&patchcmp1_path, &patchcmp2_path}) {
        for (const auto& [setting, text] : cases) {
            SCOPED_TRACE(*program + " with " + setting);
            run_options options;
            options.environment = {setting};
            program_result result = run_program(*program, {"missing.bin", "patched.bin"}, options);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, message(text.c_str()));
            EXPECT_EQ(result.status, 1);
        }
    }
}

// Randomly patched pairs, long enough for the engines' window paths and the
// listing's window lines, against the models: a few per cent of the bytes, half
// of them and every one, in both editions' styles and every block size that
// tiles a window of 64 bytes, one that does not, and addresses of six to eight
// digits, at every level that runs here.
class RandomPairs : public testing::TestWithParam<isa_level> {};

TEST_P(RandomPairs, ListingsMatchTheModels) {
    run_options options;
    options.environment = {isa_setting(GetParam())};
    std::mt19937_64 random(20261222);
    std::vector<unsigned char> original(30000);
    for (unsigned char& byte : original) byte = static_cast<unsigned char>(random());
    for (double share : {0.05, 0.5, 1.0}) {
        std::vector<unsigned char> patched = original;
        for (unsigned char& byte : patched)
            if (std::uniform_real_distribution<double>(0, 1)(random) < share)
                byte = static_cast<unsigned char>(byte ^ (1 + random() % 255));
        write_file("random-original.bin", original);
        write_file("random-patched.bin", patched);
        const std::vector<std::string> names = {"random-original.bin", "random-patched.bin"};
        for (const char* address : {"0", "FFF000", "FFFFA000"}) {
            const std::uint32_t base = parse_block_address(address);
            SCOPED_TRACE(testing::Message() << share << " patched, from " << address);
            for (const char* block_option : {"-1", "-2", "-4", "-8", "-16", "-32", "-64", "-5"}) {
                const int block = std::atoi(block_option + 1);
                std::vector<std::string> arguments = {block_option};
                arguments.insert(arguments.end(), names.begin(), names.end());
                arguments.push_back(address);
                program_result result = run_program(patchcmp2_path, arguments, options);
                ASSERT_EQ(result.out, text_lines(model_block_listing(original, patched, block, base)))
                    << "blocks of " << block;
                ASSERT_EQ(result.status, 0);
            }
            for (line_style style : {line_style::arrow, line_style::vkp6}) {
                std::vector<std::string> arguments = names;
                arguments.push_back(address);
                if (style == line_style::vkp6) arguments.insert(arguments.begin(), "-v");
                program_result result = run_program(patchcmp1_path, arguments, options);
                ASSERT_EQ(result.out, text_lines(model_byte_listing(original, patched, base, style)))
                    << (style == line_style::vkp6 ? "-v" : "arrow style");
                ASSERT_EQ(result.status, 0);
            }
        }
    }
    std::remove("random-original.bin");
    std::remove("random-patched.bin");
}

std::string level_name(const testing::TestParamInfo<isa_level>& level) { return isa_level_name(level.param); }

INSTANTIATE_TEST_SUITE_P(Levels, RandomPairs, testing::ValuesIn(levels_here()), level_name);

// A sparse file of `length` zero bytes but for the given ones; it costs next to
// no disk however long it is.
void write_sparse_file(const std::string& name, std::uint64_t length,
                       const std::vector<std::pair<std::uint64_t, unsigned char>>& bytes) {
    { std::ofstream create(file_path(name), std::ios::binary); }
    std::filesystem::resize_file(file_path(name), length);
    std::fstream out(file_path(name), std::ios::binary | std::ios::in | std::ios::out);
    for (auto [offset, value] : bytes) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.put(static_cast<char>(value));
    }
    ASSERT_TRUE(out.good()) << name;
}

// Offsets are 64-bit on every target, 32-bit ones included, so inputs past 4 GiB
// are compared to their end; only the printed address wraps past FFFFFFFF. The
// differences lie before the 4 GiB mark, across it and in the very last byte.
TEST(LargeInputs, PastFourGiBToTheLastByte) {
    const std::uint64_t four_gib = std::uint64_t{1} << 32;
    const std::uint64_t length = four_gib + 100;
    write_sparse_file("large-original.bin", length, {});
    write_sparse_file("large-patched.bin", length,
                      {{four_gib - 100, 0xAA}, {four_gib - 1, 0x11}, {four_gib, 0x22},
                       {four_gib + 1, 0x33}, {length - 1, 0x44}});
    const std::vector<std::string> names = {"large-original.bin", "large-patched.bin"};

    program_result arrow = run_program(patchcmp1_path, names);
    EXPECT_EQ(arrow.out, text_lines("FFFFFF9C: 00  -> AA \nFFFFFFFF: 00 00 00  -> 11 22 33 \n"
                                    "000063: 00  -> 44 \n"));
    const std::string wrapped = ": warning: the addresses pass FFFFFFFF and start again at 0 from offset "
                                "4294967296 (hex 100000000)";
    EXPECT_EQ(arrow.err, message(("patchcmp1" + wrapped).c_str()));
    EXPECT_EQ(arrow.status, 0);

    program_result blocks = run_program(patchcmp2_path, names);
    EXPECT_EQ(blocks.out, text_lines("FFFFFF9C: 00 AA\nFFFFFFFF: 00 11\n00000000: 0000 2233\n"
                                     "00000063: 00 44\n"));
    EXPECT_EQ(blocks.err, message(("patchcmp2" + wrapped).c_str()));
    EXPECT_EQ(blocks.status, 0);

    for (const std::string& name : names) std::filesystem::remove(file_path(name));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    // A writer of a pipe whose reader has gone learns it from the failed write.
    std::signal(SIGPIPE, SIG_IGN);
    // The programs ended by SIGQUIT or SIGXCPU leave no core files.
    rlimit no_core{};
    getrlimit(RLIMIT_CORE, &no_core);
    no_core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &no_core);
#endif
    // Listing the tests needs no programs; running them does. Any further
    // arguments are the emulator that starts a cross-built program.
    if (argc >= 4) {
        // The programs are found from the scratch folder, one level down.
        auto from_scratch = [](const char* path) {
            return std::filesystem::path(path).is_absolute() ? std::string(path) : "../" + std::string(path);
        };
        patchcmp1_path = from_scratch(argv[1]);
        patchcmp2_path = from_scratch(argv[2]);
        fault_library_path = from_scratch(argv[3]);
        run_programs_through(std::vector<std::string>(argv + 4, argv + argc));
    } else if (!testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "usage: e2e_tests PATCHCMP1 PATCHCMP2 FAULT_LIBRARY|-\n");
        return 2;
    }
    testing::AddGlobalTestEnvironment(new Fixtures);
    return RUN_ALL_TESTS();
}
