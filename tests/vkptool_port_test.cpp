// vkptool port as a user runs it: a patch ported from the image it fits to
// another, its text written anew with every record either moved or left as a
// comment that says why, the report on standard error or as JSON Lines, the
// outputs (standard output, a file, a folder) and the statuses, compared
// byte for byte; and check of the ported patch against the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

// 64 KiB of bytes that repeat nowhere, from a seed.
std::string noise(std::uint32_t seed, std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// OLD, and NEW with 0x300 bytes put in at 0x4000 and the bytes at 0xC000
// changed: a record at 0x2000 stays, one at 0x8000 moves by +300, one at
// 0xC000 finds other bytes.
class Port : public FolderPerTest {
  protected:
    void SetUp() override {
        FolderPerTest::SetUp();
        old_image = noise(1, 0x10000);
        new_image = old_image.substr(0, 0x4000) + noise(2, 0x300) + old_image.substr(0x4000);
        new_image[0xC000 + 0x300] = static_cast<char>(new_image[0xC000 + 0x300] ^ 0x55);
        write_text("old.bin", old_image);
        write_text("new.bin", new_image);
        write_text("p.vkp", "; a patch\r\n"
                            "0x2000: " + hex_of(old_image.substr(0x2000, 4)) + " 11223344 ; stays\r\n"
                            "+8000\r\n"
                            "0000: " + hex_of(old_image.substr(0x8000, 2)) + " aabb\r\n"
                            "+0\r\n"
                            "0000C000: " + hex_of(old_image.substr(0xC000, 4)) + " 55667788\r\n");
    }
    std::string old_image;
    std::string new_image;
};

// Show that the text is the author's, with the moved address in its form
// under the offset line, the record whose old data changed left as a comment
// with its reason, the report on standard error and status 1.
TEST_F(Port, WritesTheAuthorsTextWithEachRecordMovedOrLeft) {
    const program_result r = run_program(vkptool, {"port", "--from", "old.bin", "new.bin", "p.vkp"});
    EXPECT_EQ(r.out, "; ported by vkptool from old.bin to new.bin\r\n"
                     "; a patch\r\n"
                     "0x2000: " + hex_of(old_image.substr(0x2000, 4)) + " 11223344 ; stays\r\n"
                     "+8000\r\n"
                     "0300: " + hex_of(old_image.substr(0x8000, 2)) + " aabb\r\n"
                     "+0\r\n"
                     "; not ported: old data differs at 0000C300\r\n"
                     "; 0000C000: " + hex_of(old_image.substr(0xC000, 4)) + " 55667788\r\n");
    EXPECT_EQ(r.err, text_lines("p.vkp: 2 of 3 records ported\n"
                     "p.vkp:6: 0000C000 not ported: old data differs at 0000C300\n"));
    EXPECT_EQ(r.status, 1);
}

// Show that -v names each ported record with its shift and how it was
// placed, and that --json gives a line a record on standard output.
TEST_F(Port, VerboseAndJsonNameEveryRecord) {
    program_result r = run_program(vkptool, {"port", "-v", "--from", "old.bin", "-o", "out.vkp", "new.bin", "p.vkp"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, text_lines("p.vkp: 2 of 3 records ported\n"
                     "p.vkp:2: 00002000 -> 00002000 (+0, context)\n"
                     "p.vkp:4: 00008000 -> 00008300 (+300, context)\n"
                     "p.vkp:6: 0000C000 not ported: old data differs at 0000C300\n"));
    EXPECT_EQ(r.status, 1);
    r = run_program(vkptool, {"port", "--json", "--from", "old.bin", "new.bin", "p.vkp"});
    EXPECT_EQ(r.out, text_lines("{\"name\": \"p.vkp\", \"line\": 2, \"from\": 8192, \"to\": 8192, \"how\": \"context\", \"already\": "
              "false, \"retargeted\": [], \"reason\": null}\n"
              "{\"name\": \"p.vkp\", \"line\": 4, \"from\": 32768, \"to\": 33536, \"how\": \"context\", \"already\": "
              "false, \"retargeted\": [], \"reason\": null}\n"
              "{\"name\": \"p.vkp\", \"line\": 6, \"from\": 49152, \"to\": null, \"how\": null, \"already\": false, "
              "\"retargeted\": [], \"reason\": \"old data differs at 0000C300\"}\n"));
    EXPECT_EQ(r.err, text_lines(""));
    EXPECT_EQ(r.status, 1);
}

// Show that check takes the ported patch as applicable to the image it was
// ported to, and that a patch whose records all port gives status 0.
TEST_F(Port, CheckFindsThePortedPatchApplicable) {
    write_text("all.vkp", "2000: " + hex_of(old_image.substr(0x2000, 4)) + " 11223344\n"
                          "8000: " + hex_of(old_image.substr(0x8000, 8)) + " 0102030405060708\n");
    program_result r = run_program(vkptool, {"port", "--from", "old.bin", "-o", "ported.vkp", "new.bin", "all.vkp"});
    EXPECT_EQ(r.err, text_lines("all.vkp: 2 of 2 records ported\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_whole("ported.vkp"), "; ported by vkptool from old.bin to new.bin\n"
                                        "2000: " + hex_of(old_image.substr(0x2000, 4)) + " 11223344\n"
                                        "8300: " + hex_of(old_image.substr(0x8000, 8)) + " 0102030405060708\n");
    r = run_program(vkptool, {"check", "new.bin", "ported.vkp"});
    EXPECT_EQ(r.out, text_lines("ported.vkp: applicable\n"));
    EXPECT_EQ(r.status, 0);
}

// Show that a folder of patches is ported under -o FOLDER by the names
// relative to it, a patch given by itself by its file name, and that several
// patches need -o.
TEST_F(Port, WritesAFolderUnderItsNames) {
    std::filesystem::create_directories("in/sub");
    write_text("in/sub/a.vkp", "8000: " + hex_of(old_image.substr(0x8000, 4)) + " 11223344\n");
    write_text("b.vkp", "2000: " + hex_of(old_image.substr(0x2000, 4)) + " 11223344\n");
    program_result r = run_program(vkptool, {"port", "--from", "old.bin", "new.bin", "in", "b.vkp"});
    EXPECT_EQ(r.err, text_lines("vkptool: port of several patches or a folder needs -o FOLDER\n"));
    EXPECT_EQ(r.status, 2);
    r = run_program(vkptool, {"port", "--from", "old.bin", "-o", "out", "new.bin", "in", "b.vkp"});
    EXPECT_EQ(r.err, text_lines("in/sub/a.vkp: 1 of 1 records ported\nb.vkp: 1 of 1 records ported\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_whole("out/sub/a.vkp"), "; ported by vkptool from old.bin to new.bin\n8300: " +
                                               hex_of(old_image.substr(0x8000, 4)) + " 11223344\n");
    EXPECT_EQ(read_whole("out/b.vkp"), "; ported by vkptool from old.bin to new.bin\n2000: " +
                                           hex_of(old_image.substr(0x2000, 4)) + " 11223344\n");
}

// Show that without --from a record is placed by its old data and the shift
// it shares with its neighbours, and that one with too little evidence is
// left.
TEST_F(Port, WithoutFromPlacesByOldDataAndNeighbours) {
    write_text("n.vkp", "8000: " + hex_of(old_image.substr(0x8000, 8)) + " 0102030405060708\n"
                        "8010: " + hex_of(old_image.substr(0x8010, 8)) + " 0102030405060708\n"
                        "8020: " + hex_of(old_image.substr(0x8020, 2)) + " 0102\n");
    const program_result r = run_program(vkptool, {"port", "-v", "new.bin", "n.vkp"});
    EXPECT_EQ(r.out, "; ported by vkptool to new.bin by the records' old data\n"
                     "8300: " + hex_of(old_image.substr(0x8000, 8)) + " 0102030405060708\n"
                     "8310: " + hex_of(old_image.substr(0x8010, 8)) + " 0102030405060708\n"
                     "8320: " + hex_of(old_image.substr(0x8020, 2)) + " 0102\n");
    EXPECT_EQ(r.err, text_lines("n.vkp: 3 of 3 records ported\n"
                     "n.vkp:1: 00008000 -> 00008300 (+300, old data)\n"
                     "n.vkp:2: 00008010 -> 00008310 (+300, old data)\n"
                     "n.vkp:3: 00008020 -> 00008320 (+300, neighbours)\n"));
    EXPECT_EQ(r.status, 0);
}

// Show that a branch to code that moved is written anew and named in the
// report and in the JSON line, and that -o never replaces an image.
TEST_F(Port, NamesEveryRetargetedReference) {
    const std::uint32_t bl = 0xEB000000u | ((0x8300u - 0x2000u - 8u) >> 2);
    std::string was(4, '\0');
    std::string now(4, '\0');
    for (int k = 0; k < 4; ++k) {
        was[static_cast<std::size_t>(k)] = static_cast<char>((0xEB000000u | ((0x8000u - 0x2000u - 8u) >> 2)) >> (8 * k));
        now[static_cast<std::size_t>(k)] = static_cast<char>(bl >> (8 * k));
    }
    write_text("hook.vkp", "2000: " + hex_of(old_image.substr(0x2000, 4)) + " " + hex_of(was) + "\n");
    program_result r = run_program(vkptool, {"port", "--from", "old.bin", "new.bin", "hook.vkp"});
    EXPECT_EQ(r.out, "; ported by vkptool from old.bin to new.bin\n2000: " + hex_of(old_image.substr(0x2000, 4)) + " " +
                         hex_of(now) + "\n");
    EXPECT_EQ(r.err, text_lines("hook.vkp: 1 of 1 records ported\n"
                     "hook.vkp:1: 00002000: reference at +0 retargeted from 00008000 to 00008300\n"));
    EXPECT_EQ(r.status, 0);
    r = run_program(vkptool, {"port", "--json", "--from", "old.bin", "new.bin", "hook.vkp"});
    EXPECT_EQ(r.out, text_lines("{\"name\": \"hook.vkp\", \"line\": 1, \"from\": 8192, \"to\": 8192, \"how\": \"context\", "
                     "\"already\": false, \"retargeted\": [[0, 32768, 33536]], \"reason\": null}\n"));
    r = run_program(vkptool, {"port", "--from", "old.bin", "-o", "new.bin", "new.bin", "hook.vkp"});
    EXPECT_EQ(r.err, text_lines("vkptool: refusing to write the ported patch over the image 'new.bin'\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_whole("new.bin"), new_image);
}

// Show that a patch with errors is trouble and nothing is written for it.
TEST_F(Port, APatchWithErrorsIsTrouble) {
    write_text("bad.vkp", "2000: 11 2\n");
    const program_result r = run_program(vkptool, {"port", "--from", "old.bin", "-o", "x.vkp", "new.bin", "bad.vkp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("bad.vkp:1:"), std::string::npos) << r.err;
    EXPECT_EQ(read_whole("x.vkp"), "");
}

}  // namespace
