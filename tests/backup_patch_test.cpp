// The backup patch driven from memory: its header and times, the records it
// makes of the differences in pieces (lengths at and around a record's limit,
// differences across pieces), and, for generated images and writes, the
// backup read back by the vkp reader turning the output into the input. It
// takes the library as another program would, through its one header.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "vkp.h"

namespace {

struct time_case {
    const char* name;
    std::int64_t seconds;
    const char* text;
};

class BackupTime : public testing::TestWithParam<time_case> {};

TEST_P(BackupTime, IsInUtc) { EXPECT_EQ(utc_time_text(GetParam().seconds), GetParam().text); }

// The rows sit at the edges of the calendar rules: 2000 has a leap day and 2100 has none, so one
// second leads from its February 28 to March 1. 951782400 seconds are 11016 days, which is 10957
// to the start of 2000 and 59 more to February 29.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupTime,
    testing::Values(time_case{"TheEpoch", 0, "1970-01-01T00:00:00Z"},
                    time_case{"ALeapDay", 951782400, "2000-02-29T00:00:00Z"},
                    time_case{"TheLastSecondOfALeapDay", 1709251199, "2024-02-29T23:59:59Z"},
                    time_case{"Christmas", 1798160523, "2026-12-25T01:02:03Z"},
                    time_case{"ACenturyWithoutALeapDay", 4107542399, "2100-02-28T23:59:59Z"},
                    time_case{"AfterIt", 4107542400, "2100-03-01T00:00:00Z"},
                    time_case{"TheLatest", latest_backup_time, "9999-12-31T23:59:59Z"}),
    case_name{});

// Only the patches and the base vary between tests. The time is that of the Christmas row above,
// and the image size is a fixed 4096 that the header repeats, whatever length of pieces a test
// then gives.
backup_source source_of(std::vector<std::string> patches, std::uint32_t base = 0) {
    backup_source source;
    source.command = "apply";
    source.patches = std::move(patches);
    source.image = "ff.bin";
    source.image_size = 4096;
    source.base = base;
    source.time = 1798160523;
    return source;
}

const std::string header_of_one =
    "; A backup written by vkptool apply: its records turn the output back into the image as it was.\n"
    "; The image: ff.bin, 4096 bytes from address 00000000 (-b 00000000).\n"
    "; The patch:\n"
    ";   a.vkp\n"
    "; Written 2026-12-25T01:02:03Z.\n";

TEST(BackupPatch, NamesTheRunAndSaysWhenNothingChanged) {
    backup_writer w;
    // The doubled backslash puts the four characters \x1B into the name, not an escape byte, and
    // the header is expected to show them unchanged. Two names also bring out the plural heading.
    backup_source source = source_of({"a.vkp", "b c\\x1B.vkp"}, 0xA0000000);
    source.command = "undo";
    start_backup(w, source);
    const std::string input(100, '\x11');
    // The same bytes serve as input and output, so the piece holds no difference and the closing
    // remark must take the place of records.
    note_piece(w, 0, reinterpret_cast<const unsigned char*>(input.data()),
               reinterpret_cast<const unsigned char*>(input.data()), input.size());
    end_backup(w);
    EXPECT_EQ(w.text,
              "; A backup written by vkptool undo: its records turn the output back into the image as it was.\n"
              "; The image: ff.bin, 4096 bytes from address A0000000 (-b A0000000).\n"
              "; The patches, in order:\n"
              ";   a.vkp\n"
              ";   b c\\x1B.vkp\n"
              "; Written 2026-12-25T01:02:03Z.\n"
              "; The run changed no byte of the image: there is nothing to turn back, and no record.\n");
    EXPECT_EQ(w.records, 0u);
}

// The text of one record of `count` bytes at `address`, the output holding
// `after` there and the input `before`.
std::string record_line(std::uint32_t address, std::size_t count, const char* after, const char* before) {
    // Eight hex digits, a colon, a space and the NUL take 11 of these characters.
    char text[16];
    std::snprintf(text, sizeof text, "%08X: ", static_cast<unsigned>(address));
    std::string line = text;
    // The output's bytes come first because the record is applied to the output: they are its old
    // data, and the input's bytes are the new data that replaces them.
    for (std::size_t i = 0; i < count; ++i) line += after;
    line += ' ';
    for (std::size_t i = 0; i < count; ++i) line += before;
    return line + "\n";
}

// Differences of given lengths, the output's bytes 22 over the input's 11,
// given in pieces that end at `cut` (none when 0).
struct run_case {
    const char* name;
    // An offset into the image; the expected records show it with the base 0x1000 added, so 5
    // becomes 00001005.
    std::size_t at;
    std::size_t length;
    std::size_t cut;
    std::string records;
};

class BackupRuns : public testing::TestWithParam<run_case> {};

TEST_P(BackupRuns, AreRecordsOfAtMost256Bytes) {
    const run_case& row = GetParam();
    std::vector<unsigned char> input(2048, 0x11);
    std::vector<unsigned char> output = input;
    for (std::size_t i = row.at; i < row.at + row.length; ++i) output[i] = 0x22;
    backup_writer w;
    start_backup(w, source_of({"a.vkp"}, 0x1000));
    // Drops the header that start_backup wrote, so that the comparison below sees records alone.
    w.text.clear();
    if (row.cut == 0) {
        note_piece(w, 0, input.data(), output.data(), input.size());
    } else {
        note_piece(w, 0, input.data(), output.data(), row.cut);
        // The second piece starts at the offset where the first ended, which makes the two
        // continuous for the writer.
        note_piece(w, row.cut, input.data() + row.cut, output.data() + row.cut, input.size() - row.cut);
    }
    // The text is compared only after this call, since a difference that reaches the end of a
    // piece could still go on in a next one.
    end_backup(w);
    EXPECT_EQ(w.text, row.records);
}

// A run of 257 bytes from 0x100A fills one record of 256 and leaves one byte at 0x110A. The last
// three rows cut at 1004: a run from 1000 to 1007 has four bytes in each piece and must still be
// one record, while the other two only touch the cut from either side.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupRuns,
    testing::Values(run_case{"OneByte", 5, 1, 0, record_line(0x1005, 1, "22", "11")},
                    run_case{"AtTheStart", 0, 3, 0, record_line(0x1000, 3, "22", "11")},
                    run_case{"AtTheEnd", 2045, 3, 0, record_line(0x17FD, 3, "22", "11")},
                    run_case{"JustBelowTheLimit", 10, 255, 0, record_line(0x100A, 255, "22", "11")},
                    run_case{"AtTheLimit", 10, 256, 0, record_line(0x100A, 256, "22", "11")},
                    run_case{"JustAboveTheLimit", 10, 257, 0,
                             record_line(0x100A, 256, "22", "11") + record_line(0x110A, 1, "22", "11")},
                    run_case{"TwiceTheLimitAndOne", 10, 513, 0,
                             record_line(0x100A, 256, "22", "11") + record_line(0x110A, 256, "22", "11") +
                                 record_line(0x120A, 1, "22", "11")},
                    run_case{"AcrossAPieceJoined", 1000, 8, 1004, record_line(0x13E8, 8, "22", "11")},
                    run_case{"EndingWithAPiece", 1000, 4, 1004, record_line(0x13E8, 4, "22", "11")},
                    run_case{"StartingWithAPiece", 1004, 4, 1004, record_line(0x13EC, 4, "22", "11")}),
    case_name{});

// Pieces that do not follow each other end the record between them.
TEST(BackupPatch, PiecesApartAreRecordsApart) {
    const unsigned char input[] = {1, 2};
    const unsigned char output[] = {3, 4};
    backup_writer w;
    start_backup(w, source_of({"a.vkp"}));
    w.text.clear();
    // Both bytes differ, so the first run reaches the end of its piece at 0x12. The next piece
    // starts at 0x20, and joining the two would give wrong addresses.
    note_piece(w, 0x10, input, output, 2);
    note_piece(w, 0x20, input, output, 2);
    end_backup(w);
    EXPECT_EQ(w.text, "00000010: 0304 0102\n00000020: 0304 0102\n");
}

// What the vkp reader makes of a backup: its records, and how many
// diagnostics it gave.
struct read_back {
    std::vector<vkp_record> records;
    std::vector<std::vector<unsigned char>> old_data;
    std::vector<std::vector<unsigned char>> new_data;
    std::size_t diagnostics = 0;
};

// The reader's callback for a record, with the read_back as its context. The three vectors grow
// together, so one index finds a record and its bytes. The bytes are copied here because the test
// looks at them only after the reading is over.
void keep(void* context, const vkp_record& record) {
    auto& r = *static_cast<read_back*>(context);
    r.records.push_back(record);
    r.old_data.emplace_back(record.old_data, record.old_data + record.old_length);
    r.new_data.emplace_back(record.new_data, record.new_data + record.new_length);
}

// The severity is ignored, so a mere warning fails the test too.
void count(void* context, vkp_severity, std::uint64_t, std::uint64_t, const char*) {
    ++static_cast<read_back*>(context)->diagnostics;
}

// Generated images and writes, each given in pieces of generated lengths:
// the backup reads without a diagnostic, every record has old data that the
// output holds and lies where the two differ, and putting the records' new
// data into the output gives the input.
TEST(BackupPatch, TurnsTheOutputBackIntoTheInput) {
    // The fixed seed gives the same images on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(27);
    for (int round = 0; round < 200; ++round) {
        // At least 1, since the offsets below are taken modulo the size.
        const std::size_t size = 1 + random() % 3000;
        std::vector<unsigned char> input(size);
        // With only four values, about one written byte in four equals the one it replaces, which
        // breaks the writes into many short runs.
        for (unsigned char& byte : input) byte = static_cast<unsigned char>(random() % 4);
        std::vector<unsigned char> output = input;
        // With no writes at all, the backup must read back as a text without records.
        const int writes = static_cast<int>(random() % 6);
        for (int k = 0; k < writes; ++k) {
            const std::size_t at = random() % size;
            // Cut at the image's end. Writes may overlap, and only the final output counts as the
            // difference.
            const std::size_t length = std::min<std::size_t>(size - at, 1 + random() % 700);
            // Some written bytes are the ones that were there.
            for (std::size_t i = at; i < at + length; ++i) output[i] = static_cast<unsigned char>(random() % 4);
        }
        const std::uint32_t base = round % 2 ? 0xA0000000u : 0u;
        backup_writer w;
        start_backup(w, source_of({"a.vkp"}, base));
        // The pieces follow each other without a gap, and their ends fall anywhere, also inside a
        // run.
        for (std::size_t at = 0; at < size;) {
            const std::size_t piece = std::min<std::size_t>(size - at, 1 + random() % 900);
            note_piece(w, at, input.data() + at, output.data() + at, piece);
            at += piece;
        }
        end_backup(w);

        read_back back;
        // One reader serves all the rounds, so each relies on start_vkp to begin afresh.
        static vkp_reader reader;
        start_vkp(reader, vkp_sink{keep, count, &back});
        read_vkp(reader, w.text.data(), w.text.size());
        end_vkp(reader);
        ASSERT_EQ(back.diagnostics, 0u) << w.text;
        ASSERT_EQ(back.records.size(), w.records);
        std::vector<unsigned char> restored = output;
        std::size_t last_end = 0;
        for (std::size_t r = 0; r < back.records.size(); ++r) {
            const vkp_record& record = back.records[r];
            ASSERT_TRUE(record.has_old);
            ASSERT_TRUE(record.pragmas[undo]);
            ASSERT_LE(record.new_length, backup_record_bytes);
            // The loop below indexes the old data by the new length, so a mismatch has to stop the
            // test here.
            ASSERT_EQ(record.old_length, record.new_length);
            const std::size_t at = record.address - base;
            // A record may start right where the last one ended, as the parts of a long run do,
            // but not before: after 3 bytes at 10, the next starts at 13 or later.
            ASSERT_GE(at, last_end) << "records in address order, apart";
            last_end = at + record.new_length;
            for (std::size_t i = 0; i < record.new_length; ++i) {
                ASSERT_EQ(back.old_data[r][i], output[at + i]);
                // Bytes that a write left as they were must not be inside a record, not even
                // between two differences.
                ASSERT_NE(back.old_data[r][i], back.new_data[r][i]);
                restored[at + i] = back.new_data[r][i];
            }
        }
        // Bytes outside the records still hold the output's values, so a difference that the
        // backup missed shows up here.
        ASSERT_EQ(restored, input) << "round " << round;
    }
}

}  // namespace
