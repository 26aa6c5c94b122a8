// What the vkp reader tells a sink that lists a patch's choices: each comment
// that runs to its line's end, with its line, whether it stands alone there,
// in UTF-8 and cut to vkp_comment_room characters; and each record's runs of
// placeholders, where a run without a value is then no error. Read whole and
// again a byte at a time, as a piece's end may fall anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "case_name.h"
#include "vkp_reader.h"

namespace {

// A line for each event: "c LINE alone|after TEXT[ (cut)]", "p LINE-END NAME*COUNT ...",
// "r ADDRESS", "e LINE:COLUMN MESSAGE" or "w ...".
struct listening {
    std::string events;
};

void on_record(void* context, const vkp_record& record) {
    static_cast<listening*>(context)->events += "r " + std::to_string(record.address) + "\n";
}

void on_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                   const char* message) {
    static_cast<listening*>(context)->events += std::string(severity == vkp_severity::error ? "e " : "w ") +
                                                std::to_string(line) + ":" + std::to_string(column) + " " + message +
                                                "\n";
}

void on_comment(void* context, std::uint64_t line, const char* text, std::size_t length, bool alone, bool cut) {
    static_cast<listening*>(context)->events += "c " + std::to_string(line) + (alone ? " alone " : " after ") +
                                                std::string(text, length) + (cut ? " (cut)" : "") + "\n";
}

void on_placeholders(void* context, std::uint64_t line, std::uint64_t end_line, const vkp_placeholder_run* runs,
                     std::size_t count) {
    std::string& events = static_cast<listening*>(context)->events;
    events += "p " + std::to_string(line) + "-" + std::to_string(end_line);
    for (std::size_t i = 0; i < count; ++i)
        events += std::string(" ") + vkp_placeholder_names[runs[i].name] + "*" + std::to_string(runs[i].count);
    events += "\n";
}

std::string listen(const std::string& text, std::size_t piece, vkp_encoding encoding, const vkp_settings* settings) {
    listening l;
    vkp_sink sink{on_record, on_diagnostic, &l};
    sink.comment = on_comment;
    sink.placeholders = on_placeholders;
    static vkp_reader reader;
    start_vkp(reader, sink, encoding, settings);
    if (piece == 0) piece = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += piece)
        read_vkp(reader, text.data() + at, std::min(piece, text.size() - at));
    end_vkp(reader);
    return l.events;
}

struct choice_case {
    const char* name;
    std::string text;
    std::string events;
    vkp_encoding encoding = vkp_encoding::windows_1251;
};

class Choices : public testing::TestWithParam<choice_case> {};

TEST_P(Choices, AreToldAsTheyStand) {
    const choice_case& c = GetParam();
    EXPECT_EQ(listen(c.text, 0, c.encoding, nullptr), c.events);
    EXPECT_EQ(listen(c.text, 1, c.encoding, nullptr), c.events);
}

const std::string long_comment = "; " + std::string(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, Choices,
    testing::Values(
        // A run without a value is no error: the runs, then the comment on
        // the record's line, and no record.
        choice_case{"CommentsAroundARun",
                    "; Ring type\n; 00 - Standard, 01 - Helicopter\n43F984: FAE200D3 xxxxxxxx ; the word\n",
                    "c 1 alone ; Ring type\nc 2 alone ; 00 - Standard, 01 - Helicopter\np 3-3 xx*4\n"
                    "c 3 after ; the word\n"},
        choice_case{"EveryMarker", "// two\n# hash\n  ;indented\n#pragma disable undo\n#pragma enable undo\n",
                    "c 1 alone // two\nc 2 alone # hash\nc 3 alone ;indented\n"},
        choice_case{"AfterARecordAPragmaAndAnOffset", "0010: 00 11 // r\n+10 ; o\n+0\n#pragma disable undo ; p\n"
                    "#pragma enable undo\n",
                    "c 1 after // r\nr 16\nc 2 after ; o\nc 4 after ; p\n"},
        // Several runs, a comma parting two of one name, and runs of two names.
        choice_case{"RunsInOrder", "0100: 00000000000000 NN,NNXXXXyy\n",
                    "p 1-1 NN*1 NN*1 XX*2 yy*1\n"},
        // A record joined over lines ends on its last line, where its comment
        // stands.
        choice_case{"JoinedRecord", "0010: 0000\\\n  NN\\\nNN ; last\n", "p 1-3 NN*1 NN*1\nc 3 after ; last\n"},
        choice_case{"WindowsCyrillicAsUtf8", "; \xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC\n",
                    "c 1 alone ; \xD0\x93\xD1\x80\xD0\xBE\xD0\xBC\xD0\xBA\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C\n"},
        choice_case{"Utf8AsItStands", "; \xD0\x93\xD1\x80\xD0\xBE\xD0\xBC\n",
                    "c 1 alone ; \xD0\x93\xD1\x80\xD0\xBE\xD0\xBC\n", vkp_encoding::utf8},
        // 200 characters at most, whole ones: a cut falls between two.
        choice_case{"CutAtTheRoom", long_comment + "\n", "c 1 alone " + long_comment.substr(0, 200) + " (cut)\n"},
        // 200 characters of four bytes each.
        choice_case{"FourByteCharacters", "; " + [] {
                        std::string emoji;
                        for (int i = 0; i < 210; ++i) emoji += "\xF0\x9F\x98\x80";
                        return emoji;
                    }() + "\n",
                    "c 1 alone ; " + [] {
                        std::string emoji;
                        for (int i = 0; i < 198; ++i) emoji += "\xF0\x9F\x98\x80";
                        return emoji;
                    }() + " (cut)\n",
                    vkp_encoding::utf8},
        choice_case{"CutBetweenCharacters", "; " + std::string(197, 'y') + "\xD0\x96\xD0\x96\n",
                    "c 1 alone ; " + std::string(197, 'y') + "\xD0\x96 (cut)\n", vkp_encoding::utf8},
        // A comment inside /* */ is none of these.
        choice_case{"BlockCommentIsNotTold", "/* ; no */ ; yes\n/*\n; inside\n*/\n", "c 1 alone ; yes\n"}),
    case_name());

// A value of the wrong length is still an error, told after the runs; a
// value that fits fills the record, which follows its comment.
TEST(Choices, SettingsStillFill) {
    vkp_settings settings{};
    settings.of[vkp_placeholder_index("NN", 2)].length = 2;
    settings.of[vkp_placeholder_index("NN", 2)].bytes[0] = 1;
    settings.of[vkp_placeholder_index("NN", 2)].bytes[1] = 2;
    EXPECT_EQ(listen("0010: 00 NN ; one\n0020: 0000 NNNN ; two\n", 0, vkp_encoding::windows_1251, &settings),
              "p 1-1 NN*1\n"
              "e 1:10 a placeholder NN alone, where --set NN=0102 gives 2 bytes: give its byte with --set NN=HH\n"
              "c 1 after ; one\n"
              "p 2-2 NN*2\nc 2 after ; two\nr 32\n");
}

// A comment line longer than the reader's window is passed over as it comes:
// the sink is told its start, once.
TEST(Choices, LongCommentLineIsToldOnce) {
    const std::string text = "; " + std::string(200000, 'z') + "\n0010: 00 NN\n";
    const std::string events = "c 1 alone ; " + std::string(198, 'z') + " (cut)\np 2-2 NN*1\n";
    EXPECT_EQ(listen(text, 0, vkp_encoding::windows_1251, nullptr), events);
    EXPECT_EQ(listen(text, 4096, vkp_encoding::windows_1251, nullptr), events);
}

}  // namespace
