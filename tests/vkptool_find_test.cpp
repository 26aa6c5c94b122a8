// vkptool find as a user runs it: patterns of every form, matches across the
// read buffer's edge and at the image's end, shifts and -b, text and JSON
// Lines, the statuses, warnings and usage errors, compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "run_program.h"
#include "vkptool_e2e.h"

namespace {

const std::string try_help = "Try 'vkptool --help'.\n";

void put(std::string& image, std::size_t at, const std::string& bytes) { image.replace(at, bytes.size(), bytes); }

// 2 MiB and 16 bytes of zeros holding: DEADBEEF01020304 at 10; CAFEBABE11223344
// across the first 1 MiB edge, where vkptool's reads meet, at FFFFC;
// 55AA repeated 24 times from 1000; A1B2C3D4E5 at 2000, 3000 and 4000; and
// 12345678 as the last four bytes, at 20000C. And 2,000 bytes FF.
void write_find_images() {
    std::string image(0x200010, '\0');
    put(image, 0x10, "\xDE\xAD\xBE\xEF\x01\x02\x03\x04");
    put(image, 0xFFFFC, "\xCA\xFE\xBA\xBE\x11\x22\x33\x44");
    for (std::size_t k = 0; k < 24; ++k) put(image, 0x1000 + 2 * k, "\x55\xAA");
    for (const std::size_t at : {0x2000u, 0x3000u, 0x4000u}) put(image, at, "\xA1\xB2\xC3\xD4\xE5");
    put(image, 0x20000C, "\x12\x34\x56\x78");
    write_text("find.bin", image);
    write_text("find-ff.bin", std::string(2000, '\xFF'));
}

struct find_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

class FindTable : public testing::TestWithParam<find_case> {};

TEST_P(FindTable, SaysExactly) {
    write_find_images();
    const find_case& c = GetParam();
    const program_result result = run_program(vkptool_path, c.arguments);
    EXPECT_EQ(result.out, text_lines(c.out));
    EXPECT_EQ(result.err, text_lines(c.err));
    EXPECT_EQ(result.status, c.status);
}

const std::string thin = "vkptool: warning: pattern 'DE AD' has fewer than 4 fixed bytes: it may match in many places\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FindTable,
    testing::Values(
        find_case{"OneMatch", {"find", "find.bin", "DEADBEEF01020304"}, "DEADBEEF01020304: 00000010\n", "", 0},
        find_case{"AcrossTheReadBuffersEdge", {"find", "find.bin", "ca fe ba be 11 22 33 44"},
                  "ca fe ba be 11 22 33 44: 000FFFFC\n", "", 0},
        find_case{"AtTheImagesEnd", {"find", "find.bin", "12345678", "12345678 ??", "?? 12345678"},
                  "12345678: 0020000C\n12345678 ??: no match\n?? 12345678: 0020000B\n", "", 1},
        find_case{"WildcardsAndNibbles", {"find", "find.bin", "DE ?? B? ?F 01 02"}, "DE ?? B? ?F 01 02: 00000010\n", "", 0},
        find_case{"ShiftsFromTheBase", {"find", "-b", "A0000000", "find.bin", "DEADBEEF+4", "CAFEBABE-0x10"},
                  "DEADBEEF+4: A0000014\nCAFEBABE-0x10: A00FFFEC\n", "", 0},
        find_case{"ShiftBelowTheFirstAddressWraps", {"find", "find.bin", "DEADBEEF-20"},
                  "DEADBEEF-20: FFFFFFF0\n", "", 0},
        find_case{"SeveralMatches", {"find", "find.bin", "A1 B2 C3 D4 E5"},
                  "A1 B2 C3 D4 E5: 3 matches: 00002000 00003000 00004000\n", "", 1},
        find_case{"OverlappingMatchesAndMore", {"find", "find.bin", "55 AA 55 AA"},
                  "55 AA 55 AA: 23 matches: 00001000 00001002 00001004 00001006 00001008 0000100A 0000100C "
                  "0000100E 00001010 00001012 and 13 more\n",
                  "", 1},
        find_case{"NoMatch", {"find", "find.bin", "FE DC BA 98"}, "FE DC BA 98: no match\n", "", 1},
        find_case{"InTheOrderGiven", {"find", "find.bin", "FEDCBA98", "DEADBEEF", "DEADBEEF"},
                  "FEDCBA98: no match\nDEADBEEF: 00000010\nDEADBEEF: 00000010\n", "", 1},
        find_case{"OptionsAnywhere", {"find", "find.bin", "DEADBEEF", "--json", "-bA0000000"},
                  "{\"pattern\":\"DEADBEEF\",\"matches\":[2684354576]}\n", "", 0},
        find_case{"Json", {"find", "--json", "find.bin", "DEADBEEF", "A1B2C3D4E5+1", "FEDCBA98", "01\t02"},
                  "{\"pattern\":\"DEADBEEF\",\"matches\":[16]}\n"
                  "{\"pattern\":\"A1B2C3D4E5+1\",\"matches\":[8193,12289,16385]}\n"
                  "{\"pattern\":\"FEDCBA98\",\"matches\":[]}\n"
                  "{\"pattern\":\"01\\u000902\",\"matches\":[20]}\n",
                  "vkptool: warning: pattern '01\\t02' has fewer than 4 fixed bytes: it may match in many places\n",
                  1},
        find_case{"FewFixedBytesWarned", {"find", "find.bin", "DE AD"}, "DE AD: 00000010\n", thin, 0},
        find_case{"HalfAByteCountsHalf", {"find", "find.bin", "DE AD BE E?"}, "DE AD BE E?: 00000010\n",
                  "vkptool: warning: pattern 'DE AD BE E?' has fewer than 4 fixed bytes: it may match in many "
                  "places\n",
                  0},
        find_case{"OddDigits", {"find", "find.bin", "DEADBEEF", "ABC"}, "",
                  "vkptool: pattern 'ABC' has one digit in its byte 2: a byte is two hex digits, '?' for any "
                  "nibble\n" + try_help,
                  2},
        find_case{"OnlyWildcards", {"find", "find.bin", "?? ?? ??"}, "",
                  "vkptool: pattern '?\? ?\? ?\?' has only wildcards: it would match everywhere\n" + try_help, 2},
        find_case{"BadPatternBeforeTheImage", {"find", "missing.bin", "DEADBEE"}, "",
                  "vkptool: pattern 'DEADBEE' has one digit in its byte 4: a byte is two hex digits, '?' for "
                  "any nibble\n" + try_help,
                  2},
        find_case{"NoPattern", {"find", "find.bin"}, "",
                  "vkptool: find needs an image and at least one pattern\n" + try_help, 2},
        find_case{"AnOptionOfAnotherCommand", {"find", "-v", "find.bin", "DEADBEEF"}, "",
                  "vkptool: option '-v' is for check and port, not find\n" + try_help, 2},
        find_case{"MissingImage", {"find", "missing.bin", "DEADBEEF"}, "",
                  "vkptool: cannot open 'missing.bin': No such file or directory\n", 2}),
    case_name{});

// Shows that a pattern that matches everywhere names the first thousand
// matches in JSON and the first ten in text, and counts the rest.
TEST(FindLimits, NamesTheFirstAndCountsTheRest) {
    write_find_images();
    const program_result text = run_program(vkptool_path, {"find", "find-ff.bin", "FFFFFFFF"});
    EXPECT_EQ(text.out, text_lines("FFFFFFFF: 1997 matches: 00000000 00000001 00000002 00000003 00000004 00000005 "
                                   "00000006 00000007 00000008 00000009 and 1987 more\n"));
    EXPECT_EQ(text.status, 1);
    std::string json = "{\"pattern\":\"FFFFFFFF\",\"matches\":[0";
    for (int k = 1; k < 1000; ++k) {
        json += ',';
        json += std::to_string(k);
    }
    json += "],\"more\":997}\n";
    const program_result lines = run_program(vkptool_path, {"find", "--json", "find-ff.bin", "FFFFFFFF"});
    EXPECT_EQ(lines.out, text_lines(json));
    EXPECT_EQ(lines.err, "");
    EXPECT_EQ(lines.status, 1);
}

}  // namespace
