// The vkp reader: reads a vkp patch as the community reads it, and hands on each
// record it writes, with the problems it finds at their line and column. It
// knows nothing of files: the text arrives in pieces of any size, and the
// records and diagnostics leave through the caller's functions, so that tests
// drive it from memory.
//
// The format, in this reader's words:
//
// - Text: Windows-1251, one byte a character, or UTF-8; a line ends at LF,
//   CR LF or a lone CR. The caller names the encoding at the start: one of
//   the two, or the one that the first byte above 7F tells (UTF-8 when a
//   valid UTF-8 sequence starts there). vkptool takes a file as UTF-8 when
//   its bytes above 7F all form valid UTF-8 and there is at least one, and as
//   Windows-1251 otherwise, so that a patch gives the same writes in either;
//   scan_vkp_encoding makes that first pass. A file that starts with the UTF-8
//   byte order mark is UTF-8 whatever was named. All but strings is ASCII: a
//   string's characters stand for their Windows-1251 bytes, and a character
//   that Windows-1251 lacks is an error there; comments may hold any. In
//   UTF-8, a byte that is not UTF-8 is an error, and columns count
//   characters. A NUL byte makes the file a binary one (or UTF-16 text, when
//   its first bytes say so, as does a UTF-16 byte order mark), and an opening
//   "{\rtf" an RTF document: none is read on.
// - Blanks are spaces and tabs. A comment runs from ";", "//" or "#" (but not
//   "#pragma" and a blank, letter, digit or "_") to the end of the line, or
//   from "/*" to the next "*/", over any number of lines. An unfinished one
//   runs to the end of the file; a "*/" outside a comment is passed over. Both
//   are warned of.
// - A pragma line: "#pragma", blanks, "enable" or "disable", blanks and one of
//   the names of vkp_pragma, then only blanks or a comment. Changing nothing,
//   or leaving a pragma changed at the end of the file, is warned of.
// - An offset line: "+" or "-", an optional "0x", hex digits (32 bits at
//   most): it is added to the address of each record after it, until the next
//   offset line ("+0" ends it). One still in force at the end is warned of.
// - A record: an address (an optional "0x", hex digits, ":"), then one or two
//   data fields separated by blanks and then only blanks or a comment. With
//   two, the first is the old data and the second the new; with one, it is the
//   new data, and the old data are FF bytes under old_equal_ff and missing
//   otherwise (warned of while warn_no_old_on_apply is on). Old data shorter
//   than the new is an error. After the data, a "#pragma" is no comment.
// - Joins: a backslash at the very end of a record's line joins the next line
//   to the record, but the line end still ends the item before it: "0x11\"
//   and "22" are the bytes 11 22, and "112\" and "2" odd hex digits. Within a
//   field the items on both sides stay in the field, as with a comma; between
//   address and data and between the fields it stands for a blank; after the
//   new data it is an error. In a string the backslash and the line end stand
//   for nothing; a string whose closing quote is not on its line goes on over
//   the line end, which it holds.
// - A data field is a row of items, written together or separated by commas
//   (a comma may also end the field): hex bytes (an even number of digits);
//   "0x" and 1 to 8 hex digits, little-endian, a byte per two digits begun;
//   "0n" and 1 to 32 binary digits, little-endian, a byte per eight digits
//   begun; "0i", an optional sign and a decimal number whose digit count gives
//   its width (1 to 3 digits a byte, 5 a word, 8, 10, 13, 15, 17 and 20 three
//   to eight bytes), little-endian, unsigned or, with a sign, in two's
//   complement, and within the width's range (signed: as far from 0 below as
//   above); a string in double quotes, the Windows-1251 bytes of its
//   characters; a string in single quotes, in UTF-16LE. Both take the escapes \a \b \t \r \n \v \f \e
//   \\ \/ \* \" \' \` and "\ ", \xNN (up to 7F in double quotes) and octal
//   \N to \NNN (up to 377); single quotes also take \uNNNN. The pairs "/*",
//   "*/" and "//" may stand in a string only with an escape between them.
//   A comment right after a number, without a blank between, is an error.
// - Placeholders: where a patch leaves bytes for its user to choose, it writes
//   one of the names of vkp_placeholder_names for each ("201C NN20"), alone or
//   in a run of the same name written together ("NNNN"; a comma or a joined
//   line end parts two runs). In the new data the reader fills them from the
//   settings it is given: a value of k bytes fills each run of exactly k
//   placeholders of its name, in order, and a run of another length is an
//   error (one byte over a run of four would be a word nobody chose). A
//   placeholder without a value is an error, and so is one in the
//   old data, which stand for the image's own bytes.
// - An address that, with the offset, falls outside 00000000 to FFFFFFFF, or
//   a record whose bytes run past FFFFFFFF, is an error: a write there means
//   nothing.
// - After an error, reading goes on at the next line. Every error and warning
//   is counted; the sink is told the first vkp_errors_told errors and the
//   first warning of each kind, and the caller may say how many more there
//   were (warnings_of_kind, warning_order, errors_told).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The pragmas, in the order in which their states are reported at the end.
enum vkp_pragma { warn_no_old_on_apply, warn_if_new_exist_on_apply, warn_if_old_exist_on_undo, undo, old_equal_ff };
constexpr int vkp_pragma_count = 5;
inline constexpr const char* vkp_pragma_names[vkp_pragma_count] = {
    "warn_no_old_on_apply", "warn_if_new_exist_on_apply", "warn_if_old_exist_on_undo", "undo", "old_equal_ff"};
inline constexpr bool vkp_pragma_defaults[vkp_pragma_count] = {true, true, true, true, false};

// One record as it writes: the address with the offset applied, the old data
// (FF bytes under old_equal_ff; none when has_old is false) and the new data,
// and the pragmas in force where it stands.
struct vkp_record {
    std::uint32_t address;
    bool has_old;
    const unsigned char* old_data;
    std::size_t old_length;
    const unsigned char* new_data;
    std::size_t new_length;
    bool pragmas[vkp_pragma_count];
    std::uint64_t line;
};

// The placeholders a patch may write for bytes its user chooses: "??", and
// each of X, Y, Z, H and N twice in one case, and "Nn". A setting's bit in
// vkp_reader::settings_used and placeholders_written is 1 << its index here.
constexpr int vkp_placeholder_count = 12;
inline constexpr const char* vkp_placeholder_names[vkp_placeholder_count] = {
    "??", "XX", "xx", "YY", "yy", "ZZ", "zz", "HH", "hh", "NN", "nn", "Nn"};

// The index in vkp_placeholder_names of the `length` characters at `name`,
// or -1 when they are none of them.
int vkp_placeholder_index(const char* name, std::size_t length);

// The bytes a setting gives: one, for every placeholder of its name, or as
// many as a run of them holds.
constexpr std::size_t vkp_setting_room = 64;
struct vkp_setting {
    std::size_t length;  // 0: no value given
    unsigned char bytes[vkp_setting_room];
};

// A value for each placeholder name, as vkp_placeholder_names orders them.
struct vkp_settings {
    vkp_setting of[vkp_placeholder_count];
};

// A run of placeholders of one name in the data field being read: where it
// stands in the patch, and the bytes of the record that it fills.
struct vkp_placeholder_run {
    std::uint64_t line;
    std::uint64_t column;
    std::size_t offset;
    std::size_t count;
    int name;  // the index in vkp_placeholder_names
};

enum class vkp_severity { warning, error };

// How the bytes of a patch stand for characters: named at the start of a
// reading (a byte order mark makes any of them UTF-8).
enum class vkp_encoding {
    windows_1251,
    utf8,
    by_first_high,  // UTF-8 when a valid UTF-8 sequence starts at the first byte above 7F
};

// The kinds of warning, each told once a patch and then counted. A pragma
// still in force at the end is a kind for each pragma.
enum vkp_warning_kind {
    warned_no_old,
    warned_no_bytes,
    warned_stray_comment_end,
    warned_useless_pragma,
    warned_unfinished_comment,
    warned_offset_in_force,
    warned_pragma_in_force,
};
constexpr int vkp_warning_kind_count = warned_pragma_in_force + vkp_pragma_count;

// The errors of a patch that its sink is told; the rest are counted.
constexpr std::size_t vkp_errors_told = 100;

// The first pass over a file that chooses its encoding: UTF-8 when every byte
// above 7F belongs to a valid UTF-8 sequence and there is at least one.
struct vkp_encoding_scan {
    bool high;     // a byte above 7F came
    bool invalid;  // a byte that is not UTF-8 came
    unsigned char carried[4];  // a sequence that a piece's end cut
    unsigned carried_count;
};

// The next `length` bytes of the file.
void scan_vkp_encoding(vkp_encoding_scan& scan, const char* text, std::size_t length);

// The encoding of the file scanned to its end: UTF-8 or Windows-1251.
vkp_encoding scanned_vkp_encoding(const vkp_encoding_scan& scan);

// The most characters of a comment that the reader hands on (see
// vkp_sink::comment), and the bytes they take in UTF-8 at most (four a
// character).
constexpr std::size_t vkp_comment_room = 200;
constexpr std::size_t vkp_comment_bytes = 4 * vkp_comment_room;

// Where the reader's findings go. `context` is handed back to each function.
// `comment` and `placeholders` may be null, and are for a reader that lists a
// patch's choices: a patch that describes a placeholder's values does so in
// comments, and most readers need neither.
struct vkp_sink {
    void (*record)(void* context, const vkp_record& record);
    void (*diagnostic)(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                       const char* message);
    void* context;
    // Each comment that runs to its line's end (";", "//", or "#" that is no
    // pragma), from its first character on: in UTF-8 whatever the patch's
    // encoding, cut after vkp_comment_room characters (`cut` then), with
    // its line and whether it stands alone there (no record, pragma or
    // offset before it). A comment of any length costs the reader no more
    // than that, as a long comment line is passed over as it comes.
    void (*comment)(void* context, std::uint64_t line, const char* text, std::size_t length, bool alone,
                    bool cut) = nullptr;
    // A record's runs of placeholders, by their order in its new data, once
    // its data are read and before the settings fill them; `line` is where
    // the record starts, `end_line` where its data end (a record joined over
    // lines ends on a later one). The comment on that line, if any, is the
    // next thing the sink is told. With this function a placeholder without
    // a value is no error: its record is passed over without a word.
    void (*placeholders)(void* context, std::uint64_t line, std::uint64_t end_line, const vkp_placeholder_run* runs,
                         std::size_t count) = nullptr;
};

// Gives back a block that malloc or realloc gave.
struct vkp_free {
    void operator()(unsigned char* bytes) const;
};

// The bytes of the record being read, its old data and then its new, in a
// block from malloc that realloc grows by half: glibc moves a large block's
// pages rather than copying them, so that a record of any size is held once
// while it grows, and the record store takes a large one over rather than
// copying it.
struct vkp_data {
    std::unique_ptr<unsigned char, vkp_free> bytes;
    std::size_t length;
    std::size_t room;
};

// The reading of one patch: what lasts from one line to the next.
struct vkp_reader {
    vkp_sink sink;
    std::uint64_t line;  // the line being read, from 1
    bool first_line;
    vkp_encoding encoding;  // by_first_high until a byte above 7F decides
    unsigned char head[64];  // the first bytes of the patch, which tell UTF-16 text
    std::size_t head_length;
    bool stopped;        // a binary file or an RTF document: nothing more is read
    // A NUL byte stopped the reading: binary or UTF-16, as the first bytes
    // tell once they are all there.
    bool nul_pending;
    std::uint64_t nul_line;
    std::uint64_t nul_column;
    bool pending_cr;     // the last piece ended in CR, which an LF may follow
    bool in_comment;     // inside /* ... */
    std::uint64_t comment_line;
    std::uint64_t comment_column;
    // The offset from the last offset line, and where it was written.
    std::int64_t offset;
    std::uint64_t offset_line;
    std::uint64_t offset_column;
    std::string offset_text;
    bool pragmas[vkp_pragma_count];
    std::uint64_t pragma_line[vkp_pragma_count];
    std::uint64_t pragma_column[vkp_pragma_count];
    std::size_t errors;       // every error, told or not
    std::size_t errors_told;  // at most vkp_errors_told
    std::size_t warnings;     // every warning
    std::size_t warnings_of_kind[vkp_warning_kind_count];
    // The kinds in the order of their first warnings.
    unsigned char warning_order[vkp_warning_kind_count];
    int warning_kinds;
    std::size_t records;
    // A record whose line ended inside a comment waits for the comment's end:
    // only blanks and comments may follow it there.
    bool record_waiting;
    vkp_record waiting;
    bool waiting_without_old;  // to be warned of once it is handed on
    std::uint64_t waiting_line;
    std::uint64_t waiting_column;
    // The line that a piece ended in, and the part of a record joined by a
    // backslash not yet read (the lines that a string goes on over), with
    // where its first character stands.
    std::string partial;
    bool joining;
    std::string logical;
    std::uint64_t joined_line;
    std::uint64_t joined_column;
    // A record joined over lines is read a part at a time: each part ends at
    // a backslash outside a string, and only the record's data stay. Its
    // first error waits for the record's end, since a later line's NUL byte
    // or byte that is not UTF-8 takes its place.
    bool record_started;   // its address has been read
    bool record_failed;    // an error, told at the record's end
    std::uint64_t failed_line;
    std::uint64_t failed_column;
    std::string failed_message;
    std::uint32_t record_address;
    std::uint64_t record_line;    // where its address starts
    std::uint64_t record_column;
    int fields;                   // the data fields read
    bool in_field;                // the last part ended between a field's items
    std::size_t first_length;     // the bytes of the first field
    std::uint64_t field_line[2];
    std::uint64_t field_column[2];
    std::uint64_t joint_line;     // the backslash that ended the last part
    std::uint64_t joint_column;
    // The last position located in the part being read, from which the next
    // one is counted.
    std::size_t place_at;
    std::uint64_t place_line;
    std::uint64_t place_column;
    // A line passed over as it comes, once it filled the reader's window
    // without ending and is a comment to its end: its bytes and characters so
    // far, whether the encoding was UTF-8 at its start, a byte that is not
    // UTF-8 (told at its end, unless a NUL byte comes), and a sequence above
    // 7F that a piece's end cut.
    bool passing;
    bool passed_utf8;
    std::uint64_t passed_bytes;
    std::uint64_t passed_characters;
    bool passed_wrong;
    std::uint64_t wrong_column;
    unsigned char carried[4];
    unsigned carried_count;
    std::uint64_t carried_column;
    // The scan for a joining backslash: inside a string, and its quote.
    char open_quote;
    // A record's line longer than the window is read in parts as it comes
    // (cut_line: its start has been read, and the text from cut_column on
    // waits in `partial`), so that a record of any length takes no more
    // text than the window. An item that a part's end cuts goes on in the
    // next part (open_item): a hex run, a run of placeholders or a string,
    // with where it starts, for its errors, and a string's quote and last
    // character so far, since a "//" may stand across the cut. cut_held:
    // the rest of the line waits for its end (a comment after the data, or
    // what stops the reading).
    std::size_t window;
    bool cut_part;  // the part being read ends where the window cut it
    bool cut_line;
    bool cut_held;
    bool passed_record;  // the line passed over ends a record, read at its end
    std::string passed_head;  // the start of a comment passed over, for the sink
    std::uint64_t cut_column;
    unsigned char open_item;
    std::uint64_t item_line;
    std::uint64_t item_column;
    char string_quote;
    char string_last;
    // What an earlier part found wrong in the string, told once its quote
    // closes it: a "//" in it, or the first wrong character and where.
    bool string_pair_wrong;
    const char* string_wrong;
    std::uint64_t string_wrong_line;
    std::uint64_t string_wrong_column;
    // The data of the record being read. A record handed on points into
    // them until the next one is read.
    vkp_data data;
    std::string message;
    // The values of the placeholders (none when null), the runs of them in
    // the record being read, and a bit for each name that a record's new data
    // held while it had a value, and one for each name that a record's new
    // data held, with a value or without.
    const vkp_settings* settings;
    std::vector<vkp_placeholder_run> runs;
    std::uint32_t settings_used;
    std::uint32_t placeholders_written;
};

// A reading with the default pragmas and no offset, of text in `encoding`,
// that fills placeholders from `settings` (kept by the caller while it reads;
// null: no placeholder has a value).
void start_vkp(vkp_reader& reader, vkp_sink sink, vkp_encoding encoding = vkp_encoding::windows_1251,
               const vkp_settings* settings = nullptr);

// Reads the next `length` bytes of the patch: each whole line among them, and
// the rest once the next piece completes it.
void read_vkp(vkp_reader& reader, const char* text, std::size_t length);

// The patch has ended: its last line, and the warnings that only its end can
// give (an unfinished comment, an offset or a pragma still in force).
void end_vkp(vkp_reader& reader);
