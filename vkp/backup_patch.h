// The backup that `apply --backup` and `undo --backup` write: a vkp patch
// whose records turn the run's output back into its input. Each range where
// the output differs from the input is a record at the run's addresses, the
// output's bytes as old data and the input's as new, in address order and at
// most backup_record_bytes long, so that every record has old data and the
// reader's default pragmas take it as it is: `check` of the output says
// `applicable`, and `apply` gives the input back byte for byte, whatever the
// run wrote (records without old data and --force too). Pure: the bytes come
// in pieces as the copy passes them, the text goes out as it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the backup's leading comment lines say of the run.
struct backup_source {
    const char* command = "apply";     // "apply" or "undo"
    std::vector<std::string> patches;  // each as shown_name shows it
    std::string image;                 // the same
    std::uint64_t image_size = 0;
    std::uint32_t base = 0;  // the address of the image's first byte (-b)
    std::int64_t time = 0;   // when it was written, in seconds since 1970 in UTC
    // The run's placeholder values, as --set gave them ("xx=D1"), so that the
    // backup says which of a patch's choices it turns back.
    std::vector<std::string> settings;
};

// The longest record: a line of about 1 KiB.
constexpr std::size_t backup_record_bytes = 256;

// The backup being written: the record not yet finished, and the text that
// the caller has not yet taken.
struct backup_writer {
    std::uint32_t base = 0;
    std::uint64_t records = 0;
    std::uint64_t run_offset = 0;  // the unfinished record's image offset
    std::size_t run_length = 0;    // and its length, 0 when there is none
    unsigned char output_bytes[backup_record_bytes];  // its old data
    unsigned char input_bytes[backup_record_bytes];   // its new data
    std::string text;  // the caller writes it out and clears it when it likes
};

// "2026-12-25T01:02:03Z": the time in UTC as ISO 8601 writes it, for times
// from 1970 to the end of 9999.
std::string utc_time_text(std::int64_t seconds);

// The latest time utc_time_text writes: 9999-12-31T23:59:59Z.
constexpr std::int64_t latest_backup_time = 253402300799;

// Starts the backup: its comment lines into the text.
void start_backup(backup_writer& w, const backup_source& source);

// Takes `length` bytes from image offset `offset` on, as the input holds them
// and as the output will; pieces come in rising order of offset and never
// overlap. A difference that reaches the end of a piece goes on into the next
// one when that one starts where it ended.
void note_piece(backup_writer& w, std::uint64_t offset, const unsigned char* input, const unsigned char* output,
                std::size_t length);

// Ends the backup: the last record, or a comment that says that the run
// changed nothing and the backup has no records.
void end_backup(backup_writer& w);
