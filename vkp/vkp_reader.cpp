// The vkp reader: lines from the pieces of text, and each line read by the
// first character of what it holds, in one pass over its bytes.
#include "vkp_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hex_run.h"
#include "text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// The placeholder that starts at `at`, as its index in vkp_placeholder_names,
// or -1.
int placeholder_at(const char* at, const char* end) {
    return end - at < 2 ? -1 : vkp_placeholder_index(at, 2);
}

bool is_placeholder(const char* at, const char* end) { return placeholder_at(at, end) >= 0; }

// Where a backslash joined two lines outside a string, in the joined text: a
// line end that ends the item before it. A NUL byte ends the reading, so no
// line holds one.
constexpr char joint = '\0';

// The line being read, whose first byte stands at `line`:`column`. A record
// joined over lines holds a joint or, in a string, an LF where each of its
// lines ended, and nothing else does: a position in it is found by counting
// them, so that a join keeps nothing a line.
struct line_text {
    const char* text;
    std::size_t length;
    std::uint64_t line;
    std::uint64_t column;
    bool joined;
    bool utf8;  // columns count characters, not bytes
};

// The columns that the bytes from `from` to `to` take.
std::uint64_t columns(const line_text& t, std::size_t from, std::size_t to) {
    return t.utf8 ? utf8_characters(t.text + from, to - from) : to - from;
}

// A record's diagnostics and its line are located a few times each, so that
// counting the line ends before `at` keeps the reading linear.
void locate(const line_text& t, std::size_t at, std::uint64_t& line, std::uint64_t& column) {
    line = t.line;
    column = t.column;
    std::size_t from = 0;
    for (std::size_t i = 0; t.joined && i < at; ++i)
        if (t.text[i] == joint || t.text[i] == '\n') {
            ++line;
            column = 1;
            from = i + 1;
        }
    column += columns(t, from, at);
}

// Where `at` stands, counted from the last position located in the same
// text (reset_place puts it at the start): placeholders are located as they
// come, so that a line of many takes a time of its length.
void reset_place(vkp_reader& r, const line_text& t) {
    r.place_at = 0;
    r.place_line = t.line;
    r.place_column = t.column;
}

void locate_onward(vkp_reader& r, const line_text& t, std::size_t at, std::uint64_t& line, std::uint64_t& column) {
    std::size_t from = r.place_at;
    for (std::size_t i = r.place_at; t.joined && i < at; ++i)
        if (t.text[i] == joint || t.text[i] == '\n') {
            ++r.place_line;
            r.place_column = 1;
            from = i + 1;
        }
    r.place_column += columns(t, from, at);
    r.place_at = at;
    line = r.place_line;
    column = r.place_column;
}

// Every error is counted; the first vkp_errors_told are told.
void tell_error(vkp_reader& r, std::uint64_t line, std::uint64_t column, const char* message) {
    ++r.errors;
    if (r.errors_told == vkp_errors_told) return;
    ++r.errors_told;
    r.sink.diagnostic(r.sink.context, vkp_severity::error, line, column, message);
}

// Every warning is counted; the first of each kind is told.
void tell_warning(vkp_reader& r, int kind, std::uint64_t line, std::uint64_t column, const char* message) {
    ++r.warnings;
    if (r.warnings_of_kind[kind]++ > 0) return;
    r.warning_order[r.warning_kinds++] = static_cast<unsigned char>(kind);
    r.sink.diagnostic(r.sink.context, vkp_severity::warning, line, column, message);
}

void report_error(vkp_reader& r, const line_text& t, std::size_t at, const char* message) {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    locate(t, at, line, column);
    tell_error(r, line, column, message);
}

void report_warning(vkp_reader& r, int kind, const line_text& t, std::size_t at, const char* message) {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    locate(t, at, line, column);
    tell_warning(r, kind, line, column, message);
}

// Up to 40 characters of the text, for a message: escaped as every message
// escapes what it shows (controls, bidirectional overrides, bytes that are not
// UTF-8, as those of a Windows-1251 patch), so that no text of a patch reaches
// a terminal raw.
std::string excerpt(const char* text, std::size_t length) {
    std::string out;
    std::size_t i = 0;
    for (int characters = 0; characters < 40 && i < length; ++characters) {
        char escaped[escaped_character_room];
        std::size_t written = 0;
        i += escape_character(text + i, length - i, escaped, written);
        out.append(escaped, written);
    }
    if (i < length) out += "...";
    return out;
}

// The result of reading a part of a line: the byte after it, or an error at
// `at` with its message. `open`: an item that the end of a part the window
// cut may go on in the next part, which starts at `at`.
struct outcome {
    bool ok;
    std::size_t at;
    const char* message;
    bool open;
};

outcome fine(std::size_t at) { return {true, at, nullptr, false}; }
outcome wrong(std::size_t at, const char* message) { return {false, at, message, false}; }
outcome going_on(std::size_t at) { return {true, at, nullptr, true}; }

// An error at the start of the item that an earlier part began
// (vkp_reader::item_line and item_column), and one that an earlier part
// found in a string (string_wrong_line and string_wrong_column).
constexpr std::size_t at_open_item = SIZE_MAX;
constexpr std::size_t at_string_error = SIZE_MAX - 1;

// The items that a part's end may cut (vkp_reader::open_item), and its end
// right after an item, where what follows must part or end the items.
enum open_kind : unsigned char { no_open_item, open_hex, open_placeholders, open_string, after_item };

// "#pragma" and a blank, letter, digit or "_": a pragma, not a comment.
bool pragma_at(const char* s, std::size_t n, std::size_t at) {
    if (n - at < 8 || std::memcmp(s + at, "#pragma", 7) != 0) return false;
    const char c = s[at + 7];
    return is_blank(c) || is_alnum(c) || c == '_';
}

// Hands the comment that runs from `at` to the end of `t` to the sink, when
// it takes comments: at most vkp_comment_room characters of it, in UTF-8.
void tell_comment(vkp_reader& r, const line_text& t, std::size_t at, bool alone) {
    if (r.sink.comment == nullptr) return;
    const auto* s = reinterpret_cast<const unsigned char*>(t.text);
    std::size_t end = t.length;
    // A joined record's text goes on past its line; the comment ends there.
    for (std::size_t i = at; t.joined && i < end; ++i)
        if (s[i] == static_cast<unsigned char>(joint) || s[i] == '\n') end = i;
    char text[vkp_comment_bytes];
    std::size_t length = 0;
    std::size_t characters = 0;
    std::size_t i = at;
    for (; i < end && characters < vkp_comment_room; ++characters) {
        if (r.encoding == vkp_encoding::windows_1251 && s[i] >= 0x80) {
            length += put_utf8(windows_1251_character(s[i]), text + length);
            ++i;
            continue;
        }
        // UTF-8 as it stands, a character whole; a byte that is not UTF-8
        // passes alone, as the error of it is the reader's, told elsewhere.
        std::uint32_t character = 0;
        const int sequence = s[i] < 0x80 ? 1 : utf8_sequence(s + i, end - i, character);
        const std::size_t bytes = sequence > 0 ? static_cast<std::size_t>(sequence) : 1;
        std::memcpy(text + length, s + i, bytes);
        length += bytes;
        i += bytes;
    }
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    locate(t, at, line, column);
    r.sink.comment(r.sink.context, line, text, length, alone, i < end);
}

// What may end a line after its content: blanks, then the end or a comment.
// `/* ... */` may stand between; one left open puts the reader in a comment.
// Gives the first character that is none of these, if there is one.
enum class line_end { clean, in_comment, other };

line_end read_line_end(vkp_reader& r, const line_text& t, std::size_t& at) {
    const char* s = t.text;
    const std::size_t n = t.length;
    for (;;) {
        while (at < n && is_blank(s[at])) ++at;
        if (at == n) return line_end::clean;
        if (s[at] == ';' || (s[at] == '#' && !pragma_at(s, n, at)) ||
            (s[at] == '/' && at + 1 < n && s[at + 1] == '/')) {
            tell_comment(r, t, at, false);
            return line_end::clean;
        }
        if (s[at] == '/' && at + 1 < n && s[at + 1] == '*') {
            const char* close = nullptr;
            for (std::size_t i = at + 2; i + 1 < n; ++i)
                if (s[i] == '*' && s[i + 1] == '/') {
                    close = s + i;
                    break;
                }
            if (close == nullptr) {
                r.in_comment = true;
                locate(t, at, r.comment_line, r.comment_column);
                return line_end::in_comment;
            }
            at = static_cast<std::size_t>(close - s) + 2;
            continue;
        }
        return line_end::other;
    }
}

// ---- Data fields

// Makes room for `count` more bytes after the record's `length`, as operator
// new does when memory runs out: the new handler, or std::bad_alloc.
void grow_room(vkp_data& out, std::size_t count) {
    const std::size_t room = std::max({out.length + count, out.room + out.room / 2, std::size_t{256}});
    for (;;) {
        if (void* grown = std::realloc(out.bytes.get(), room)) {
            (void)out.bytes.release();
            out.bytes.reset(static_cast<unsigned char*>(grown));
            out.room = room;
            return;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

// Where the next `count` bytes of the record go.
unsigned char* grow_data(vkp_data& out, std::size_t count) {
    if (out.room - out.length < count) grow_room(out, count);
    unsigned char* const at = out.bytes.get() + out.length;
    out.length += count;
    return at;
}

void put_little_endian(vkp_data& out, std::uint64_t value, unsigned bytes) {
    unsigned char* const at = grow_data(out, bytes);
    for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// "0x", "0n" or "0i" and what follows, to the first character that is not a
// letter or digit.
outcome read_number(const line_text& t, std::size_t at, vkp_data& out) {
    const char* s = t.text;
    const std::size_t n = t.length;
    const char base = s[at + 1];
    std::size_t i = at + 2;
    int sign = 0;
    if (base == 'i' && i < n && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    const std::size_t first = i;
    while (i < n && is_alnum(s[i])) ++i;
    const std::size_t digits = i - first;
    if (digits == 0) return wrong(at, "a number without digits");
    if (base == 'x') {
        std::uint64_t value = 0;
        for (std::size_t k = first; k < i; ++k) {
            if (!is_hex_digit(s[k])) return wrong(at, "a 0x number takes hexadecimal digits only");
            value = value << 4 | static_cast<unsigned>(hex_digit_value(s[k]));
            if (k - first >= 8) return wrong(at, "a 0x number has 1 to 8 hexadecimal digits");
        }
        put_little_endian(out, value, static_cast<unsigned>((digits + 1) / 2));
        return fine(i);
    }
    if (base == 'n') {
        std::uint64_t value = 0;
        for (std::size_t k = first; k < i; ++k) {
            if (s[k] != '0' && s[k] != '1') return wrong(at, "a 0n number takes binary digits only");
            if (k - first >= 32) return wrong(at, "a 0n number has 1 to 32 binary digits");
            value = value << 1 | static_cast<unsigned>(s[k] - '0');
        }
        put_little_endian(out, value, static_cast<unsigned>((digits + 7) / 8));
        return fine(i);
    }
    // 0i: the count of digits gives the width.
    unsigned width = 0;
    switch (digits) {
    case 1: case 2: case 3: width = 1; break;
    case 5: width = 2; break;
    case 8: width = 3; break;
    case 10: width = 4; break;
    case 13: width = 5; break;
    case 15: width = 6; break;
    case 17: width = 7; break;
    case 20: width = 8; break;
    default: break;
    }
    std::uint64_t value = 0;
    bool too_large = false;
    for (std::size_t k = first; k < i; ++k) {
        if (s[k] < '0' || s[k] > '9') return wrong(at, "a 0i number takes decimal digits only");
        const auto digit = static_cast<unsigned>(s[k] - '0');
        if (value > (UINT64_MAX - digit) / 10) too_large = true;
        value = value * 10 + digit;
    }
    if (width == 0)
        return wrong(at, "a 0i number's digits give its width: 1 to 3 digits for a byte, 5, 8, 10, 13, 15, 17 "
                         "or 20 for 2 to 8 bytes (leading zeros fill the count)");
    const std::uint64_t unsigned_max = width == 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * width)) - 1;
    const std::uint64_t signed_max = unsigned_max >> 1;
    if (too_large || value > (sign == 0 ? unsigned_max : signed_max))
        return wrong(at, sign == 0 ? "a 0i number beyond what its width holds"
                                   : "a signed 0i number beyond what its width holds (as far below 0 as above)");
    put_little_endian(out, sign < 0 ? 0 - value : value, width);
    return fine(i);
}

constexpr const char* pair_message =
    "a string that holds \"/*\", \"*/\" or \"//\", which must be written with a backslash between "
    "(\\/\\*, \\*\\/, \\/\\/)";

// The characters of a string from `from` to `close`, as its bytes, up to
// `read_to` only where they are not all there (`open`): the byte after the
// last read, or an error at the first character that is wrong.
outcome decode_string(const line_text& t, std::size_t from, std::size_t close, std::size_t read_to, bool open,
                      bool wide, vkp_data& out) {
    const char* s = t.text;
    auto put = [&](std::uint32_t unit) {
        unsigned char* const room = grow_data(out, wide ? 2 : 1);
        room[0] = static_cast<unsigned char>(unit);
        if (wide) room[1] = static_cast<unsigned char>(unit >> 8);
    };
    std::size_t i = from;
    while (i < close) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (open && i >= read_to && (c == '\\' || c >= 0x80)) break;
        if (c >= 0x80 && t.utf8) {
            std::uint32_t character = 0;
            const int length = utf8_sequence(reinterpret_cast<const unsigned char*>(s + i), close - i, character);
            if (length <= 0) return wrong(i, "a byte that is not UTF-8, in a patch read as UTF-8");
            const int byte = windows_1251_byte(character);
            if (byte < 0)
                return wrong(i, wide ? "a character that Windows-1251 lacks, in a string: write it as \\uNNNN"
                                     : "a character that Windows-1251 lacks, in a string");
            put(wide ? character : static_cast<std::uint32_t>(byte));
            i += static_cast<std::size_t>(length);
            continue;
        }
        if (c != '\\') {
            put(wide ? windows_1251_character(c) : c);
            ++i;
            continue;
        }
        const std::size_t escape = i;
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case '\n': continue;  // a backslash that joined the next line
        case 'a': put(0x07); continue;
        case 'b': put(0x08); continue;
        case 't': put(0x09); continue;
        case 'r': put(0x0D); continue;
        case 'n': put(0x0A); continue;
        case 'v': put(0x0B); continue;
        case 'f': put(0x0C); continue;
        case 'e': put(0x1B); continue;
        case '\\': case '/': case '*': case '"': case '\'': case '`': case ' ':
            put(static_cast<unsigned char>(e));
            continue;
        case 'x': {
            if (i + 2 > close || !is_hex_digit(s[i]) || !is_hex_digit(s[i + 1]))
                return wrong(escape, "\\x takes two hexadecimal digits");
            const auto value = static_cast<std::uint32_t>(hex_digit_value(s[i]) * 16 + hex_digit_value(s[i + 1]));
            if (!wide && value > 0x7F) return wrong(escape, "\\x in double quotes goes up to \\x7F");
            put(value);
            i += 2;
            continue;
        }
        case 'u': {
            if (!wide) return wrong(escape, "\\u stands only in single quotes");
            if (i + 4 > close || !is_hex_digit(s[i]) || !is_hex_digit(s[i + 1]) || !is_hex_digit(s[i + 2]) || !is_hex_digit(s[i + 3]))
                return wrong(escape, "\\u takes four hexadecimal digits");
            std::uint32_t value = 0;
            for (std::size_t k = 0; k < 4; ++k) value = value << 4 | static_cast<unsigned>(hex_digit_value(s[i + k]));
            put(value);
            i += 4;
            continue;
        }
        default: break;
        }
        if (e >= '0' && e <= '7') {
            std::uint32_t value = static_cast<std::uint32_t>(e - '0');
            for (int k = 0; k < 2 && i < close && s[i] >= '0' && s[i] <= '7'; ++k)
                value = value * 8 + static_cast<std::uint32_t>(s[i++] - '0');
            if (value > 0377) return wrong(escape, "an octal escape goes up to \\377");
            put(value);
            continue;
        }
        return wrong(escape, "an unknown escape in a string");
    }
    return fine(i);
}

// A string's characters from `from` on, up to its closing quote, as its
// bytes in Windows-1251 (double quotes) or UTF-16LE (single quotes): the
// quote r.string_quote opened at `opened_at`, in this part or, as
// at_open_item, an earlier one. In a part that the window cut, a string
// whose quote does not close goes on in the next part: it is read up to an
// escape or a character above 7F near the part's end, which may go on there,
// and the next part starts with them. Its errors are told as a short line's
// are: one without its quote, then one that holds "//", then the first wrong
// character; so what the parts before its quote find waits for the quote.
outcome read_string(vkp_reader& r, const line_text& t, std::size_t from, std::size_t opened_at, vkp_data& out) {
    const char* s = t.text;
    const std::size_t n = t.length;
    const char quote = r.string_quote;
    std::size_t close = from;
    while (close < n && s[close] != quote) close += s[close] == '\\' ? 2 : 1;
    const bool open = close >= n;
    if (open && !r.cut_part) return wrong(opened_at, "a string without its closing quote");
    if (open) close = n;
    char before = r.string_last;
    for (std::size_t i = from; i < close && !r.string_pair_wrong; ++i) {
        const char a = before;
        const char b = s[i];
        r.string_pair_wrong = (a == '/' && (b == '*' || b == '/')) || (a == '*' && b == '/');
        before = b;
    }
    if (r.string_pair_wrong && !open) return wrong(opened_at, pair_message);
    // No escape is longer than \uNNNN, and no character than four bytes.
    const std::size_t read_to = open && close - from > 6 ? close - 6 : (open ? from : close);
    std::size_t i = from;
    if (!r.string_pair_wrong && r.string_wrong == nullptr) {
        const outcome decoded = decode_string(t, from, close, read_to, open, quote == '\'', out);
        if (!decoded.ok && !open) return decoded;
        if (decoded.ok) {
            i = decoded.at;
        } else {
            r.string_wrong = decoded.message;
            locate(t, decoded.at, r.string_wrong_line, r.string_wrong_column);
        }
    }
    if (r.string_pair_wrong || r.string_wrong != nullptr) {
        // Read on to the quote, with the escapes that may hide one.
        i = std::max(i, from);
        while (i < close && !(open && i >= read_to && (s[i] == '\\' || static_cast<unsigned char>(s[i]) >= 0x80)))
            i += s[i] == '\\' ? 2 : 1;
        i = std::min(i, close);
    }
    if (i > from) r.string_last = s[i - 1];
    if (open) return going_on(i);
    r.string_last = 0;
    r.open_item = no_open_item;
    if (r.string_wrong != nullptr) return wrong(at_string_error, r.string_wrong);
    return fine(close + 1);
}

// Whether what follows `at` is yet to tell what it is: a character alone at a
// cut part's end may begin a placeholder, a number or a comment.
bool undecided(const vkp_reader& r, const line_text& t, std::size_t at) { return r.cut_part && t.length - at < 2; }

// Where an item that the part's end cut starts, for the errors that the next
// part may find in it.
void open_item_at(vkp_reader& r, const line_text& t, std::size_t at, open_kind kind) {
    r.open_item = kind;
    locate_onward(r, t, at, r.item_line, r.item_column);
}

// A run of hex digits from `at`, which began at `started_at` (in this part,
// or at_open_item). One that a cut part's end cuts gives its even digits, and
// the next part starts with the digit left.
outcome read_hex_run(vkp_reader& r, const line_text& t, std::size_t at, std::size_t started_at) {
    const char* s = t.text;
    const std::size_t digits = hex_run_length(s + at, t.length - at, hex_digit_values.value);
    const bool open = r.cut_part && at + digits == t.length;
    const std::size_t taken = open ? digits & ~std::size_t{1} : digits;
    if (taken % 2 != 0) return wrong(started_at, "hex bytes with an odd number of digits");
    decode_hex_run(s + at, taken, grow_data(r.data, taken / 2), hex_digit_values.value);
    if (!open) {
        r.open_item = no_open_item;
        return fine(at + taken);
    }
    if (started_at != at_open_item) open_item_at(r, t, started_at, open_hex);
    return going_on(at + taken);
}

// The placeholders of the name at `at` written together from there, which
// extend the last run when it goes on from an earlier part. One at a cut
// part's end, or its first character there, may go on in the next part.
outcome read_placeholder_run(vkp_reader& r, const line_text& t, std::size_t at, bool extends) {
    const char* s = t.text;
    const std::size_t n = t.length;
    std::size_t i = at;
    std::size_t count = 0;
    for (; n - i >= 2 && s[i] == s[at] && s[i + 1] == s[at + 1]; i += 2) ++count;
    if (extends) {
        r.runs.back().count += count;
    } else {
        std::uint64_t line = 0;
        std::uint64_t column = 0;
        locate_onward(r, t, at, line, column);
        r.runs.push_back(vkp_placeholder_run{line, column, r.data.length, count, placeholder_at(s + at, s + n)});
    }
    grow_data(r.data, count);
    if (!r.cut_part || !(i == n || (i + 1 == n && s[i] == s[at]))) {
        r.open_item = no_open_item;
        return fine(i);
    }
    r.open_item = open_placeholders;
    return going_on(i);
}

// One item of a data field. A run of placeholders takes a byte each, which
// are filled once the field is known to be the new data.
outcome read_item(vkp_reader& r, const line_text& t, std::size_t at) {
    const char* s = t.text;
    const std::size_t n = t.length;
    if (undecided(r, t, at)) return going_on(at);
    const char c = s[at];
    if (c == '"' || c == '\'') {
        r.string_quote = c;
        r.string_last = 0;
        r.string_pair_wrong = false;
        r.string_wrong = nullptr;
        const outcome string = read_string(r, t, at + 1, at, r.data);
        if (string.open) open_item_at(r, t, at, open_string);
        return string;
    }
    if (c == '0' && at + 1 < n && (s[at + 1] == 'x' || s[at + 1] == 'n' || s[at + 1] == 'i')) {
        // A number that a cut part's end may cut, no longer than the longest
        // (32 binary digits and a sign), is read whole in the next part, with
        // the two characters after it that tell a comment right after it.
        std::size_t i = at + 2;
        while (i < n && (is_alnum(s[i]) || s[i] == '+' || s[i] == '-')) ++i;
        if (r.cut_part && n - i < 2 && n - at <= 37) return going_on(at);
        return read_number(t, at, r.data);
    }
    if (is_placeholder(s + at, s + n)) return read_placeholder_run(r, t, at, false);
    if (!is_hex_digit(c)) return wrong(at, "a data field holds hex bytes, numbers and strings");
    return read_hex_run(r, t, at, at);
}

// The item that the last part's end cut, from the start of this one: what
// goes on with it, if anything does.
outcome go_on_with_item(vkp_reader& r, const line_text& t) {
    const char* s = t.text;
    const std::size_t n = t.length;
    switch (r.open_item) {
    case open_string:
        return read_string(r, t, 0, at_open_item, r.data);
    case open_hex:
        return read_hex_run(r, t, 0, at_open_item);
    case after_item:
        r.open_item = no_open_item;
        return fine(0);
    default: {
        const char* name = vkp_placeholder_names[r.runs.back().name];
        if (n >= 2 && s[0] == name[0] && s[1] == name[1]) return read_placeholder_run(r, t, 0, true);
        if (r.cut_part && (n == 0 || (n == 1 && s[0] == name[0]))) return going_on(0);
        r.open_item = no_open_item;
        return fine(0);
    }
    }
}

bool starts_item(const line_text& t, std::size_t at) {
    const char c = t.text[at];
    return c == '"' || c == '\'' || is_hex_digit(c) || is_placeholder(t.text + at, t.text + t.length);
}

// The items of a data field from one at `at`, or from the item that the last
// part's end cut (`going_on`): written together or separated by commas, up to
// a blank, a comment or the end of the record. `open`: the text ended in the
// field, after the separators of an item or, in a part that the window cut,
// in an item or after it, and the field may go on in the next part, from
// `result.at` on.
struct field_outcome {
    outcome result;
    bool open;
};

field_outcome read_items(vkp_reader& r, const line_text& t, std::size_t at, bool going_on_with, bool last) {
    const char* s = t.text;
    const std::size_t n = t.length;
    for (bool first = true;; first = false) {
        const bool number =
            !(first && going_on_with) && s[at] == '0' && at + 1 < n && (s[at + 1] == 'x' || s[at + 1] == 'n' || s[at + 1] == 'i');
        const outcome item = first && going_on_with ? go_on_with_item(r, t) : read_item(r, t, at);
        if (!item.ok) return {item, false};
        if (item.open) return {item, true};
        at = item.at;
        if (number && at < n &&
            (s[at] == ';' || s[at] == '#' || (s[at] == '/' && at + 1 < n && (s[at + 1] == '/' || s[at + 1] == '*'))))
            return {wrong(at, "a comment right after a number: write a blank between"), false};
        // Commas, and line ends that a backslash joined, part the items
        // without ending the field.
        if (at < n && (s[at] == ',' || s[at] == joint)) {
            while (at < n && (s[at] == ',' || s[at] == joint)) ++at;
            if (undecided(r, t, at)) return {fine(at), true};
            if (at < n && starts_item(t, at)) continue;
            return {fine(at), at == n && !last};
        }
        if (undecided(r, t, at)) {
            r.open_item = after_item;
            return {fine(at), true};
        }
        if (at == n) return {fine(at), false};
        if (is_blank(s[at]) || s[at] == ';' || s[at] == '#' || s[at] == '/') return {fine(at), false};
        if (!starts_item(t, at)) return {wrong(at, "a data field holds hex bytes, numbers and strings"), false};
    }
}

// ---- Lines

void hand_on(vkp_reader& r, const vkp_record& record) {
    ++r.records;
    r.sink.record(r.sink.context, record);
}

// The waiting record, once nothing but comments followed it.
void hand_on_waiting(vkp_reader& r) {
    r.record_waiting = false;
    if (r.waiting_without_old)
        tell_warning(r, warned_no_old, r.waiting_line, r.waiting_column,
                  "a record without old data: undo is impossible");
    hand_on(r, r.waiting);
}

// A value's bytes in hex, for a message.
std::string hex_text(const vkp_setting& value) {
    char digits[2 * vkp_setting_room];
    put_hex_bytes(value.bytes, value.length, digits);
    return std::string(digits, 2 * value.length);
}

// What a run of placeholders asks for: "give its byte with --set NN=HH" or
// "give 4 bytes with --set NN=HHHHHHHH".
std::string value_hint(const vkp_placeholder_run& run) {
    const std::string name = vkp_placeholder_names[run.name];
    if (run.count == 1) return "give its byte with --set " + name + "=HH";
    if (run.count > vkp_setting_room)
        return "--set gives at most " + std::to_string(vkp_setting_room) + " bytes, too few for it";
    std::string digits;
    for (std::size_t k = 0; k < run.count; ++k) digits += "HH";
    return "give " + std::to_string(run.count) + " bytes with --set " + name + "=" + digits;
}

// "a placeholder NN" or "a run of 4 placeholders NN".
std::string run_text(const vkp_placeholder_run& run) {
    const std::string name = vkp_placeholder_names[run.name];
    return run.count == 1 ? "a placeholder " + name : "a run of " + std::to_string(run.count) + " placeholders " + name;
}

// The placeholders of a record's new data, `data`, filled from the settings;
// false, with an error at the first that has no value or a value of another
// length than its run. A value fills only a run of its own length: one byte
// repeated over a longer run was a word its user had not chosen, written
// without a word.
bool fill_placeholders(vkp_reader& r) {
    unsigned char* const data = r.data.bytes.get();
    for (const vkp_placeholder_run& run : r.runs) {
        r.placeholders_written |= std::uint32_t{1} << run.name;
        const vkp_setting* value = r.settings ? &r.settings->of[run.name] : nullptr;
        if (value == nullptr || value->length == 0) {
            // A sink that lists the placeholders asked for none of them.
            if (r.sink.placeholders) return false;
            r.message = run_text(run) + ": " + value_hint(run);
            tell_error(r, run.line, run.column, r.message.c_str());
            return false;
        }
        r.settings_used |= std::uint32_t{1} << run.name;
        if (value->length != run.count) {
            r.message = run_text(run) + (run.count == 1 ? " alone" : "") + ", where --set " +
                        vkp_placeholder_names[run.name] + "=" + hex_text(*value) + " gives " +
                        (value->length == 1 ? std::string("1 byte") : std::to_string(value->length) + " bytes") +
                        ": " + value_hint(run);
            tell_error(r, run.line, run.column, r.message.c_str());
            return false;
        }
        std::memcpy(data + run.offset, value->bytes, run.count);
    }
    return true;
}

// The hex digits from `i` on, which it leaves after them: their value, or one
// above 32 bits however many more there are.
std::uint64_t read_hex_number(const char* s, std::size_t n, std::size_t& i) {
    std::uint64_t value = 0;
    for (; i < n && is_hex_digit(s[i]); ++i) {
        value = value << 4 | static_cast<unsigned>(hex_digit_value(s[i]));
        if (value > UINT32_MAX) value = UINT64_MAX >> 4;
    }
    return value;
}

// The record's first error: told at its end, unless a later line's NUL byte
// or byte that is not UTF-8 drops the record first.
void fail_record(vkp_reader& r, std::uint64_t line, std::uint64_t column, const char* message) {
    r.record_failed = true;
    r.failed_line = line;
    r.failed_column = column;
    r.failed_message = message;
}

void fail_record(vkp_reader& r, const line_text& t, std::size_t at, const char* message) {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    locate(t, at, line, column);
    fail_record(r, line, column, message);
}

// The record being read is given up, its error untold.
void drop_record(vkp_reader& r) {
    r.record_started = false;
    r.record_failed = false;
}

// The record's end, after its data at `i` in its last part, `t`: its first
// error, or the checks that only its end can make, and then it is handed on.
void end_record(vkp_reader& r, const line_text& t, std::size_t i) {
    r.record_started = false;
    if (r.record_failed) {
        r.record_failed = false;
        tell_error(r, r.failed_line, r.failed_column, r.failed_message.c_str());
        return;
    }
    const int fields = r.fields;
    if (fields == 0) {
        report_error(r, t, i, "a record without data");
        return;
    }
    if (!r.runs.empty()) {
        if (r.sink.placeholders) {
            std::uint64_t end_line = 0;
            std::uint64_t end_column = 0;
            locate(t, i, end_line, end_column);
            r.sink.placeholders(r.sink.context, r.record_line, end_line, r.runs.data(), r.runs.size());
        }
        if (!fill_placeholders(r)) {
            // The comment on the line of a record whose choices are listed
            // describes them, though the record goes no further.
            if (r.sink.placeholders) {
                while (i < t.length && is_blank(t.text[i])) ++i;
                if (i < t.length && (t.text[i] == ';' || (t.text[i] == '#' && !pragma_at(t.text, t.length, i)) ||
                                     (t.text[i] == '/' && i + 1 < t.length && t.text[i + 1] == '/')))
                    tell_comment(r, t, i, false);
            }
            return;
        }
    }
    const line_end end = read_line_end(r, t, i);
    if (end == line_end::other) {
        report_error(r, t, i, "after a record's data only a comment may follow");
        return;
    }
    const std::size_t first_length = r.first_length;
    const std::size_t new_length = fields == 2 ? r.data.length - first_length : first_length;
    const std::size_t old_length = fields == 2 ? first_length : 0;
    vkp_record record{};
    record.has_old = fields == 2 || r.pragmas[old_equal_ff];
    if (fields == 2 && old_length < new_length) {
        char message[120];
        std::snprintf(message, sizeof message, "the old data (%zu bytes) are shorter than the new data (%zu bytes)",
                      old_length, new_length);
        tell_error(r, r.field_line[0], r.field_column[0], message);
        return;
    }
    const auto placed = static_cast<std::int64_t>(r.record_address) + r.offset;
    if (placed < 0 || placed > std::int64_t{UINT32_MAX}) {
        char message[120];
        std::snprintf(message, sizeof message, "the address with the offset, %s%llX, lies outside 00000000 to FFFFFFFF",
                      placed < 0 ? "-" : "", static_cast<unsigned long long>(placed < 0 ? -placed : placed));
        tell_error(r, r.record_line, r.record_column, message);
        return;
    }
    if (new_length > 0 && static_cast<std::uint64_t>(placed) + new_length - 1 > UINT32_MAX) {
        tell_error(r, r.record_line, r.record_column, "the record's bytes run past address FFFFFFFF");
        return;
    }
    if (new_length == 0) {
        tell_warning(r, warned_no_bytes, r.field_line[fields - 1], r.field_column[fields - 1],
                     "a record that writes no bytes");
        return;
    }
    record.address = static_cast<std::uint32_t>(placed);
    record.new_length = new_length;
    if (fields == 2) {
        record.old_data = r.data.bytes.get();
        record.old_length = old_length;
        record.new_data = r.data.bytes.get() + old_length;
    } else if (r.pragmas[old_equal_ff]) {
        // The old data, FF bytes, follow the new: moving the new data behind
        // them took show 7% longer on the bench's patch.
        std::memset(grow_data(r.data, new_length), 0xFF, new_length);
        record.new_data = r.data.bytes.get();
        record.old_data = r.data.bytes.get() + new_length;
        record.old_length = new_length;
    } else {
        record.new_data = r.data.bytes.get();
    }
    std::memcpy(record.pragmas, r.pragmas, sizeof record.pragmas);
    record.line = r.record_line;
    r.record_waiting = true;
    r.waiting = record;
    r.waiting_without_old = fields == 1 && !r.pragmas[old_equal_ff] && r.pragmas[warn_no_old_on_apply];
    r.waiting_line = r.field_line[0];
    r.waiting_column = r.field_column[0];
    // A record whose line ends in a comment waits for the comment's end.
    if (end != line_end::in_comment) hand_on_waiting(r);
}

// The data fields of the record in its part `t` from `i` on; `last`: the
// record ends with this part. A part that is not the last ends in a joint,
// or where the window cut it. What of the part was read: the rest, a cut
// item's, starts the next part.
std::size_t read_fields(vkp_reader& r, const line_text& t, std::size_t i, bool last) {
    const char* s = t.text;
    const std::size_t n = t.length;
    reset_place(r, t);
    while (!r.record_failed) {
        // An item that the last part's end cut goes on first.
        const bool going_on_with = r.in_field && r.open_item != no_open_item;
        if (r.in_field && !going_on_with) {
            // The separators that the last part ended in may go on here.
            while (i < n && (s[i] == ',' || s[i] == joint)) ++i;
            if ((i == n && !last) || undecided(r, t, i)) return i;
            if (i == n || !starts_item(t, i)) {
                r.in_field = false;
                if (++r.fields == 1) r.first_length = r.data.length;
                continue;
            }
        } else if (!r.in_field) {
            // Before the new data a joined line end stands for a blank;
            // after it, only a comment may follow. A part that is not the
            // last holds no comment: a line with one is not joined.
            while (i < n && (is_blank(s[i]) || (s[i] == joint && r.fields < 2))) ++i;
            if ((i == n && !last) || undecided(r, t, i)) return i;
            if (i == n || s[i] == ';' || s[i] == '#' ||
                (s[i] == '/' && i + 1 < n && (s[i + 1] == '/' || s[i + 1] == '*')))
                break;
            if (r.fields == 2) {
                fail_record(r, t, i, "a record has at most two data fields, the old data and the new");
                break;
            }
            // A second field makes old data of the first.
            if (r.fields == 1 && !r.runs.empty()) {
                r.message = std::string("a placeholder ") + vkp_placeholder_names[r.runs[0].name] +
                            " in the old data, which stand for the image's own bytes: --set fills the new data only";
                fail_record(r, r.runs[0].line, r.runs[0].column, r.message.c_str());
                break;
            }
            locate(t, i, r.field_line[r.fields], r.field_column[r.fields]);
            if (!starts_item(t, i)) {
                fail_record(r, t, i, "a data field starts with hex bytes, a number or a string");
                break;
            }
            r.in_field = true;
        }
        const field_outcome field = read_items(r, t, i, going_on_with, last);
        if (!field.result.ok) {
            if (field.result.at == at_open_item)
                fail_record(r, r.item_line, r.item_column, field.result.message);
            else if (field.result.at == at_string_error)
                fail_record(r, r.string_wrong_line, r.string_wrong_column, field.result.message);
            else
                fail_record(r, t, field.result.at, field.result.message);
            break;
        }
        i = field.result.at;
        if (field.open) return i;
        r.in_field = false;
        if (++r.fields == 1) r.first_length = r.data.length;
    }
    if (last) end_record(r, t, i);
    return n;
}

// A record from its address at `at`, in its first part `t`: what of the part
// was read.
std::size_t start_record(vkp_reader& r, const line_text& t, std::size_t at, bool last) {
    const char* s = t.text;
    const std::size_t n = t.length;
    r.record_started = true;
    r.record_failed = false;
    r.fields = 0;
    r.in_field = false;
    r.open_item = no_open_item;
    r.first_length = 0;
    r.data.length = 0;
    r.runs.clear();
    locate(t, at, r.record_line, r.record_column);
    std::size_t i = at;
    if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    const std::size_t digits = i;
    const std::uint64_t address = read_hex_number(s, n, i);
    if (i == digits || i == n || s[i] != ':') {
        fail_record(r, t, at, "a line holds a record (\"ADDRESS: OLD NEW\"), a pragma, an offset or a comment");
    } else if (address > UINT32_MAX) {
        r.message = "the address " + excerpt(s + at, i - at) + " does not fit in 32 bits";
        fail_record(r, t, at, r.message.c_str());
    }
    r.record_address = static_cast<std::uint32_t>(address);
    if (r.record_failed) {
        if (last) end_record(r, t, i);
        return n;
    }
    return read_fields(r, t, i + 1, last);
}

// A record whole on one line, from its address at `at`.
void read_record(vkp_reader& r, const line_text& t, std::size_t at) { (void)start_record(r, t, at, true); }

void read_pragma(vkp_reader& r, const line_text& t, std::size_t at) {
    const char* s = t.text;
    const std::size_t n = t.length;
    std::size_t i = at + 7;
    auto blanks = [&] {
        const std::size_t from = i;
        while (i < n && is_blank(s[i])) ++i;
        return i > from;
    };
    auto word = [&](const char* w) {
        const std::size_t length = std::strlen(w);
        if (n - i < length || std::memcmp(s + i, w, length) != 0) return false;
        i += length;
        return true;
    };
    bool enable = false;
    int name = -1;
    if (blanks() && ((enable = word("enable")) || word("disable")) && blanks()) {
        for (int p = 0; p < vkp_pragma_count; ++p) {
            const std::size_t length = std::strlen(vkp_pragma_names[p]);
            if (n - i >= length && std::memcmp(s + i, vkp_pragma_names[p], length) == 0 &&
                (i + length == n || !(is_alnum(s[i + length]) || s[i + length] == '_'))) {
                name = p;
                i += length;
                break;
            }
        }
    }
    if (name >= 0 && read_line_end(r, t, i) == line_end::other) name = -1;
    if (name < 0) {
        r.message = "an unknown pragma '" + excerpt(s + at, n - at) +
                    "': a pragma is \"#pragma enable NAME\" or \"#pragma disable NAME\", NAME one of "
                    "old_equal_ff, undo, warn_no_old_on_apply, warn_if_new_exist_on_apply, warn_if_old_exist_on_undo";
        report_error(r, t, at, r.message.c_str());
        return;
    }
    if (r.pragmas[name] == enable) {
        r.message = std::string("\"#pragma ") + (enable ? "enable " : "disable ") + vkp_pragma_names[name] +
                    "\" changes nothing: it is " + (enable ? "enabled" : "disabled") + " already";
        report_warning(r, warned_useless_pragma, t, at, r.message.c_str());
        return;
    }
    r.pragmas[name] = enable;
    locate(t, at, r.pragma_line[name], r.pragma_column[name]);
}

void read_offset(vkp_reader& r, const line_text& t, std::size_t at) {
    const char* s = t.text;
    const std::size_t n = t.length;
    std::size_t i = at + 1;
    if (i + 2 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && is_hex_digit(s[i + 2])) i += 2;
    const std::size_t digits = i;
    const std::uint64_t value = read_hex_number(s, n, i);
    if (i == digits) {
        report_error(r, t, at, "an offset line is + or -, an optional 0x and hex digits");
        return;
    }
    const std::size_t text_end = i;
    if (read_line_end(r, t, i) == line_end::other) {
        report_error(r, t, i, "after an offset only a comment may follow");
        return;
    }
    if (value > UINT32_MAX) {
        r.message = "the offset " + excerpt(s + at, text_end - at) + " does not fit in 32 bits";
        report_error(r, t, at, r.message.c_str());
        return;
    }
    r.offset = s[at] == '-' ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    r.offset_text.assign(s + at, text_end - at);
    locate(t, at, r.offset_line, r.offset_column);
}

// How a record's line, from `at` on, goes on into the next line: not at all;
// by a backslash at its very end, which joins the next line and yet ends the
// item before it; by one inside a string, which with the line end stands for
// nothing there; or inside a string whose quote is not closed, which takes the
// line end and the next line (open_quote carries the string from line to
// line). Only what can stand in a record leads to a string or a backslash: a
// line that holds anything else, or a comment before them, does not go on.
enum class joining { none, backslash, backslash_in_string, string };

// How far the text from `at` holds only what may stand in a record's data,
// with r.open_quote carried through it: the first backslash outside a
// string, the first character that may not stand there, a backslash that
// ends the text inside a string, or `n`.
std::size_t record_characters(vkp_reader& r, const char* s, std::size_t n, std::size_t at) {
    for (std::size_t i = at; i < n; ++i) {
        const char c = s[i];
        if (r.open_quote) {
            if (c == '\\') {
                if (i + 1 == n) return i;
                ++i;
            } else if (c == r.open_quote) {
                r.open_quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'')
            r.open_quote = c;
        else if (!(is_alnum(c) || is_blank(c) || c == ',' || c == ':' || c == '+' || c == '-' || c == '?'))
            return i;
    }
    return n;
}

joining line_joins(vkp_reader& r, const char* s, std::size_t n, std::size_t at) {
    // Most lines hold no string and end in no backslash: two searches tell.
    if (!r.open_quote && (n == at || s[n - 1] != '\\') && !std::memchr(s + at, '"', n - at) &&
        !std::memchr(s + at, '\'', n - at))
        return joining::none;
    const std::size_t i = record_characters(r, s, n, at);
    if (i == n) return r.open_quote ? joining::string : joining::none;
    if (i + 1 < n || s[i] != '\\') return joining::none;
    return r.open_quote ? joining::backslash_in_string : joining::backslash;
}

// Adds a line to the record being joined: in a string all of it and its line
// end, which the string reads; outside one all but the backslash, and a joint
// in the backslash's place.
void add_joined(vkp_reader& r, const char* s, std::size_t n, joining how) {
    if (how == joining::backslash) {
        r.logical.append(s, n - 1);
        r.logical += joint;
        return;
    }
    r.logical.append(s, n);
    if (how != joining::none) r.logical += '\n';
}

void read_joined_part(vkp_reader& r, bool last);
void read_cut_part(vkp_reader& r);

// A line from `at` on, in the state between lines: outside a record.
void read_line_from(vkp_reader& r, const line_text& t, std::size_t at) {
    const char* s = t.text;
    const std::size_t n = t.length;
    for (;;) {
        if (r.in_comment) {
            std::size_t i = at;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) ++i;
            if (i + 1 >= n) return;
            r.in_comment = false;
            at = i + 2;
            if (r.record_waiting) {
                const line_end end = read_line_end(r, t, at);
                if (end == line_end::in_comment) return;
                if (end == line_end::other) {
                    r.record_waiting = false;
                    report_error(r, t, at, "after a record's data only a comment may follow");
                    return;
                }
                hand_on_waiting(r);
                return;
            }
        }
        while (at < n && is_blank(s[at])) ++at;
        if (at == n) return;
        const char c = s[at];
        const char next = at + 1 < n ? s[at + 1] : '\0';
        if (c == ';' || (c == '/' && next == '/')) {
            tell_comment(r, t, at, true);
            return;
        }
        if (c == '/' && next == '*') {
            r.in_comment = true;
            locate(t, at, r.comment_line, r.comment_column);
            at += 2;
            continue;
        }
        if (c == '*' && next == '/') {
            report_warning(r, warned_stray_comment_end, t, at, "a \"*/\" without a comment to end");
            at += 2;
            continue;
        }
        if (c == '#') {
            if (pragma_at(s, n, at))
                read_pragma(r, t, at);
            else
                tell_comment(r, t, at, true);
            return;
        }
        if (c == '+' || c == '-') {
            read_offset(r, t, at);
            return;
        }
        if (const joining how = line_joins(r, s, n, at); how != joining::none) {
            r.joining = true;
            r.logical.clear();
            add_joined(r, s + at, n - at, how);
            locate(t, at, r.joined_line, r.joined_column);
            if (how == joining::backslash)
                read_joined_part(r, false);
            else if (r.logical.size() >= r.window)
                read_cut_part(r);
            return;
        }
        r.open_quote = 0;
        read_record(r, t, at);
        return;
    }
}

// The part of the joined record not yet read, as one line.
line_text joined_text(const vkp_reader& r) {
    return line_text{r.logical.data(), r.logical.size(), r.joined_line, r.joined_column, true,
                     r.encoding == vkp_encoding::utf8};
}

// Reads the part of the joined record in `logical`; `last`: the record ends
// with it. A part that is not the last ends in a joint, and the next begins
// on the next line.
void read_joined_part(vkp_reader& r, bool last) {
    const line_text t = joined_text(r);
    if (!r.record_started)
        (void)start_record(r, t, 0, last);
    else
        (void)read_fields(r, t, 0, last);
    if (last) return;
    locate(t, t.length - 1, r.joint_line, r.joint_column);
    r.logical.clear();
    r.joined_line = r.line + 1;
    r.joined_column = 1;
}

// Reads the text of the record in `logical`, which the window cut, as a part
// that does not end it: what the part's end cut of an item stays there, to
// start the next part.
void read_cut_part(vkp_reader& r) {
    const line_text t = joined_text(r);
    r.cut_part = true;
    const std::size_t read = r.record_started ? read_fields(r, t, 0, false) : start_record(r, t, 0, false);
    r.cut_part = false;
    locate(t, read, r.joined_line, r.joined_column);
    r.logical.erase(0, read);
}

// The next line of a record joined by a backslash: a part of it ends at a
// backslash outside a string, and the record at a line that does not join.
// A string that goes on over many lines is read once they fill the window.
void join_line(vkp_reader& r, const char* s, std::size_t n) {
    const joining how = line_joins(r, s, n, 0);
    add_joined(r, s, n, how);
    if (how == joining::string || how == joining::backslash_in_string) {
        if (r.logical.size() >= r.window) read_cut_part(r);
        return;
    }
    if (how == joining::backslash) {
        read_joined_part(r, false);
        return;
    }
    r.joining = false;
    r.open_quote = 0;
    read_joined_part(r, true);
}

// Nothing more is read, nor handed on.
void halt(vkp_reader& r) {
    r.stopped = true;
    r.joining = false;
    r.passed_record = false;
    r.passed_head.clear();
    drop_record(r);
    r.record_waiting = false;
    r.in_comment = false;
}

void stop_reading(vkp_reader& r, std::uint64_t line, std::uint64_t column, const char* message) {
    tell_error(r, line, column, message);
    halt(r);
}

// UTF-16 text, as its first bytes tell: a byte order mark, or NUL bytes on one
// side of the byte pairs only, on a quarter of them at least, and no pair of
// two (ASCII in UTF-16 has a NUL in every pair; a binary file has runs).
bool utf16_byte_order_mark(const vkp_reader& r) {
    return r.head_length >= 2 && ((r.head[0] == 0xFF && r.head[1] == 0xFE) || (r.head[0] == 0xFE && r.head[1] == 0xFF));
}

bool utf16_head(const vkp_reader& r) {
    const unsigned char* h = r.head;
    if (utf16_byte_order_mark(r)) return true;
    std::size_t first_nul = 0;
    std::size_t second_nul = 0;
    const std::size_t pairs = r.head_length / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        const bool first = h[2 * k] == 0;
        const bool second = h[2 * k + 1] == 0;
        if (first && second) return false;
        first_nul += first;
        second_nul += second;
    }
    const std::size_t nuls = first_nul + second_nul;
    return pairs > 0 && (first_nul == 0 || second_nul == 0) && 4 * nuls >= pairs;
}

// A file whose first 64 bytes are all above 7F: no line of a patch, in
// either encoding, goes so far without an ASCII character (a comment's mark,
// a digit, a blank, a line end). A dump of FF bytes is one, which holds no
// NUL byte to tell it by; read as Windows-1251 it was one line of letters.
bool no_ascii_head(const vkp_reader& r) {
    for (std::size_t k = 0; k < r.head_length; ++k)
        if (r.head[k] < 0x80) return false;
    return true;
}

constexpr const char* utf16_message =
    "UTF-16 text (Notepad's \"Unicode\"), which vkptool does not read: save the patch as Windows-1251 or UTF-8";

// The error of a NUL byte, once the first bytes can tell UTF-16 text from a
// binary file, whatever pieces they came in.
void tell_nul(vkp_reader& r) {
    r.nul_pending = false;
    if (utf16_head(r))
        tell_error(r, 1, 1, utf16_message);
    else
        tell_error(r, r.nul_line, r.nul_column, "a NUL byte: a binary file, not a vkp patch");
}

// The first byte above 7F of a line tells the encoding, while none has.
void tell_encoding(vkp_reader& r, const char* s, std::size_t n) {
    if (r.encoding != vkp_encoding::by_first_high) return;
    const std::size_t high = ascii_run(reinterpret_cast<const unsigned char*>(s), n);
    if (high == n) return;
    std::uint32_t character = 0;
    r.encoding = utf8_sequence(reinterpret_cast<const unsigned char*>(s + high), n - high, character) > 0
                     ? vkp_encoding::utf8
                     : vkp_encoding::windows_1251;
}

// How far the text is UTF-8, in a patch read as UTF-8 (all of it otherwise).
std::size_t text_length(const vkp_reader& r, const char* s, std::size_t n) {
    return r.encoding == vkp_encoding::utf8 ? utf8_valid_length(reinterpret_cast<const unsigned char*>(s), n) : n;
}

// In UTF-8 a line that holds a byte that is not UTF-8 is an error, and is not
// read. False then. `column`: where `s` stands in the line.
bool line_is_text(vkp_reader& r, const char* s, std::size_t n, std::uint64_t column) {
    tell_encoding(r, s, n);
    const std::size_t wrong_at = text_length(r, s, n);
    if (wrong_at == n) return true;
    const line_text t{s, n, r.line, column, false, true};
    report_error(r, t, wrong_at, "a byte that is not UTF-8, in a patch read as UTF-8");
    r.joining = false;
    drop_record(r);
    r.open_quote = 0;
    return false;
}

// A line whole, without its line end. `may_hold_nul` is false where the piece
// it came from was searched for NUL bytes already.
// A line begins: the first one may open with a byte order mark, which `s`
// and `n` then leave out, or stop the reading. False when nothing is read.
bool start_line(vkp_reader& r, const char*& s, std::size_t& n) {
    if (r.stopped) return false;
    ++r.line;
    if (!r.first_line) return true;
    r.first_line = false;
    if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
        r.encoding = vkp_encoding::utf8;
        s += 3;
        n -= 3;
    }
    if (n >= 5 && std::memcmp(s, "{\\rtf", 5) == 0) {
        stop_reading(r, 1, 1, "an RTF document, not a vkp patch");
        return false;
    }
    if (utf16_byte_order_mark(r)) {
        stop_reading(r, 1, 1, utf16_message);
        return false;
    }
    return true;
}

// Whether the text of the line from `column` on holds a NUL byte, which stops
// the reading.
bool holds_nul(vkp_reader& r, const char* s, std::size_t n, std::uint64_t column) {
    const void* nul = std::memchr(s, '\0', n);
    if (nul == nullptr) return false;
    const line_text t{s, n, r.line, column, false, r.encoding == vkp_encoding::utf8};
    locate(t, static_cast<std::size_t>(static_cast<const char*>(nul) - s), r.nul_line, r.nul_column);
    r.nul_pending = true;
    halt(r);
    return true;
}

// The rest of a line whose record the window cut begins at cut_column.
void read_physical_line(vkp_reader& r, const char* s, std::size_t n, bool may_hold_nul) {
    std::uint64_t column = 1;
    if (r.cut_line) {
        if (r.stopped) return;
        r.cut_line = false;
        r.cut_held = false;
        column = r.cut_column;
    } else if (!start_line(r, s, n)) {
        return;
    }
    if (may_hold_nul && holds_nul(r, s, n, column)) return;
    if (!line_is_text(r, s, n, column)) return;
    if (r.joining) {
        join_line(r, s, n);
        return;
    }
    const line_text t{s, n, r.line, 1, false, r.encoding == vkp_encoding::utf8};
    read_line_from(r, t, 0);
}

// The bytes of a line that fills the window without ending and is a comment
// to its end are passed over as they come, so that a line of any length takes
// no more than the window: only what read_physical_line would find in them is
// kept (a NUL byte, the first byte that is not UTF-8, the encoding that the
// first byte above 7F tells), with the columns it takes to say where.
constexpr std::size_t line_window = 64 * 1024;

// The text of a line, or of a record joined over lines, once it is read: a
// buffer that a text of more than twice the window grew gives its room back,
// so that one long record does not hold its length for the rest of a run.
void done_with(std::string& text) {
    if (text.capacity() > 2 * line_window)
        std::string().swap(text);
    else
        text.clear();
}

// After a line is read: the joined record's text too, once it has ended.
void line_read(vkp_reader& r) {
    done_with(r.partial);
    if (!r.joining) done_with(r.logical);
}

// Whether the line begun at `s` is a comment to its end, which its first
// bytes tell.
bool passes_over(const vkp_reader& r, const char* s, std::size_t n) {
    if (r.stopped || r.joining || r.in_comment || r.record_waiting) return false;
    if (r.first_line && n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
        s += 3;
        n -= 3;
    }
    std::size_t at = 0;
    while (at < n && is_blank(s[at])) ++at;
    if (at == n) return false;
    // "#pragma" and the character after it tell a pragma from a comment.
    return s[at] == ';' || (s[at] == '/' && at + 1 < n && s[at + 1] == '/') ||
           (s[at] == '#' && n - at >= 8 && !pragma_at(s, n, at));
}

// Decides a sequence above 7F that starts at column `column`, of which the
// bytes came, as read_physical_line decides the whole line's: the encoding,
// while the first byte above 7F has not told it, or in UTF-8 whether it is an
// error. `sequence` is utf8_sequence's answer for the bytes.
void decide_passed(vkp_reader& r, int sequence, std::uint64_t column) {
    if (r.encoding == vkp_encoding::by_first_high) {
        r.encoding = sequence > 0 ? vkp_encoding::utf8 : vkp_encoding::windows_1251;
    } else if (r.encoding == vkp_encoding::utf8 && sequence <= 0 && !r.passed_wrong) {
        r.passed_wrong = true;
        r.wrong_column = column;
    }
}

// The next `n` bytes of a line passed over; `last`: the line ends after them.
void pass_over(vkp_reader& r, const char* s, std::size_t n, bool last) {
    if (r.stopped) return;
    if (const void* nul = std::memchr(s, '\0', n)) {
        const auto k = static_cast<std::size_t>(static_cast<const char*>(nul) - s);
        r.nul_line = r.line;
        r.nul_column = 1 + (r.passed_utf8 ? r.passed_characters + utf8_characters(s, k) : r.passed_bytes + k);
        r.nul_pending = true;
        r.passing = false;
        halt(r);
        return;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    auto column = [&](std::size_t k) { return 1 + r.passed_characters + utf8_characters(s, k); };
    std::size_t i = 0;
    std::uint32_t character = 0;
    // A sequence that the last part's end cut, a byte at a time.
    while (r.carried_count > 0 && i < n) {
        r.carried[r.carried_count++] = u[i++];
        const int sequence = utf8_sequence(r.carried, r.carried_count, character);
        if (sequence < 0) continue;
        r.carried_count = 0;
        decide_passed(r, sequence, r.carried_column);
    }
    while (r.carried_count == 0 && i < n && r.encoding != vkp_encoding::windows_1251 && !r.passed_wrong) {
        const std::size_t high = r.encoding == vkp_encoding::by_first_high ? i + ascii_run(u + i, n - i)
                                                                           : i + utf8_valid_length(u + i, n - i);
        if (high == n) break;
        const int sequence = utf8_sequence(u + high, n - high, character);
        if (sequence < 0 && !last) {
            r.carried_count = static_cast<unsigned>(n - high);
            std::memcpy(r.carried, u + high, n - high);
            r.carried_column = column(high);
            break;
        }
        decide_passed(r, sequence, column(high));
        i = high;
    }
    r.passed_bytes += n;
    r.passed_characters += utf8_characters(s, n);
    if (!last) return;
    // The line's end cuts a sequence: no character, as utf8_sequence finds.
    if (r.carried_count > 0) decide_passed(r, -1, r.carried_column);
    r.carried_count = 0;
    r.passing = false;
    if (r.passed_wrong) tell_error(r, r.line, r.wrong_column, "a byte that is not UTF-8, in a patch read as UTF-8");
    if (!r.passed_head.empty()) {
        if (!r.passed_wrong)
            tell_comment(r, line_text{r.passed_head.data(), r.passed_head.size(), r.line, 1, false,
                                      r.encoding == vkp_encoding::utf8},
                         0, true);
        r.passed_head.clear();
    }
    if (!r.passed_record) return;
    r.passed_record = false;
    r.joining = false;
    r.open_quote = 0;
    if (r.passed_wrong)
        drop_record(r);
    else
        read_joined_part(r, true);
    done_with(r.logical);
}

// Where the line's text from `at` on is passed over to the line's end, in the
// column `column`: once nothing after there can change what the line says,
// only a NUL byte or a byte that is not UTF-8 can (`wrong`: one came at
// `column`). A record that waits for the line's end is read or dropped there.
void pass_rest(vkp_reader& r, std::size_t at, std::uint64_t column, bool wrong) {
    r.passing = true;
    r.passed_utf8 = r.encoding == vkp_encoding::utf8;
    r.passed_bytes = column - 1;
    r.passed_characters = column - 1;
    r.passed_wrong = wrong;
    r.wrong_column = column;
    r.carried_count = 0;
    r.cut_line = false;
    r.cut_held = false;
    const std::string rest = r.partial.substr(at);
    r.partial.clear();
    pass_over(r, rest.data(), rest.size(), false);
}

// The line in `partial`, to be read as a record, has filled the window: what
// of it the next piece cannot change is read as a part of the record, so that
// no more than the window waits. A line is read so once its start shows what
// the line is, and as far as it holds only what a record's data may. At the
// first character that is none of these, the eight after it tell what the
// rest of the line can change (and the sink is told of a comment's first
// characters): nothing, after a comment or an error, so that
// the record's last part is those characters and the rest is passed over to
// the line's end, where the record is read or told of; "/*", which a "*/" may
// end on the line, holds the rest for the line's end. A NUL byte stops the
// reading at once, and one that is not UTF-8 passes the rest over.
constexpr std::size_t decider_room = 8 + vkp_comment_bytes;

void cut_partial(vkp_reader& r) {
    if (r.stopped || r.passing || r.cut_held || (!r.cut_line && (r.in_comment || r.record_waiting))) return;
    const char* s = r.partial.data();
    const std::size_t n = r.partial.size();
    // A character above 7F that the piece's end may cut waits for the next.
    std::size_t end = n;
    while (end > 0 && n - end < 3 && (static_cast<unsigned char>(s[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(s[end - 1]) >= 0xC0) --end;
    std::size_t at = 0;
    if (!r.cut_line) {
        // The first line's first bytes tell a byte order mark or an RTF
        // document, as start_line reads them.
        if (r.first_line && end < 8) return;
        if (r.first_line && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) at = 3;
        if (!r.joining) {
            // A record's line, as read_line_from tells it, whose address
            // the text holds to its end.
            while (at < end && is_blank(s[at])) ++at;
            if (end - at < 2) return;
            const char c = s[at];
            if (c == ';' || c == '#' || c == '+' || c == '-' || (c == '/' && (s[at + 1] == '/' || s[at + 1] == '*')) ||
                (c == '*' && s[at + 1] == '/'))
                return;
            std::size_t i = at + (c == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X') ? 2 : 0);
            while (i < end && is_hex_digit(s[i])) ++i;
            if (i == end) return;
        }
        const char* line = s;
        std::size_t length = n;
        if (!start_line(r, line, length)) return;
        r.cut_line = true;
        r.cut_column = 1 + (at - static_cast<std::size_t>(line - s));
        if (!r.joining) {
            r.joining = true;
            r.logical.clear();
            r.joined_line = r.line;
            r.joined_column = r.cut_column;
        }
    }
    auto column_at = [&](std::size_t k) {
        return r.cut_column + (r.encoding == vkp_encoding::utf8 ? utf8_characters(s + at, k - at) : k - at);
    };
    if (holds_nul(r, s + at, n - at, r.cut_column)) {
        r.partial.clear();
        r.cut_line = false;
        return;
    }
    tell_encoding(r, s + at, end - at);
    const std::size_t valid = at + text_length(r, s + at, end - at);
    if (valid < end) {
        r.joining = false;
        drop_record(r);
        r.open_quote = 0;
        pass_rest(r, valid, column_at(valid), true);
        return;
    }
    const std::size_t upto = record_characters(r, s, end, at);
    // What stopped the scan and the characters after it, as many as the
    // sink is told of a comment and whole, to a character's start: what the
    // rest of the line can change. Fewer tell nothing yet, nor does a
    // backslash that may end the line.
    std::size_t told = std::min(end - upto, decider_room);
    while (upto + told < end && (static_cast<unsigned char>(s[upto + told]) & 0xC0) == 0x80) ++told;
    const bool decides =
        upto < end && end - upto >= decider_room && !r.open_quote && !(s[upto] == '/' && s[upto + 1] == '*');
    r.cut_held = upto < end && !decides && end - upto >= decider_room;
    r.logical.append(s + at, upto - at);
    if (decides) {
        read_cut_part(r);
        r.passed_record = true;
        if (r.record_failed) told = 0;
        r.logical.append(s + upto, told);
        pass_rest(r, upto + told, column_at(upto + told), false);
        return;
    }
    r.cut_column = column_at(upto);
    r.partial.erase(0, upto);
    read_cut_part(r);
}

// The line in `partial` has filled the window: a comment to its end is passed
// over from here on.
void start_passing(vkp_reader& r) {
    const char* s = r.partial.data();
    std::size_t n = r.partial.size();
    if (!passes_over(r, s, n) || !start_line(r, s, n)) return;
    r.passing = true;
    r.passed_utf8 = r.encoding == vkp_encoding::utf8;
    r.passed_bytes = 0;
    r.passed_characters = 0;
    r.passed_wrong = false;
    r.carried_count = 0;
    if (r.sink.comment) {
        // The comment's start, which the window holds: what the sink is told
        // of it at the line's end, as of a short line, unless a NUL byte or
        // a byte that is not UTF-8 comes first.
        std::size_t at = 0;
        while (at < n && is_blank(s[at])) ++at;
        r.passed_head.assign(s + at, std::min(n - at, vkp_comment_bytes + 1));
    }
    pass_over(r, s, n, false);
    r.partial.clear();
}

}  // namespace

void scan_vkp_encoding(vkp_encoding_scan& scan, const char* text, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    std::uint32_t character = 0;
    // A sequence that the last piece's end cut, a byte at a time.
    while (scan.carried_count > 0 && !scan.invalid && i < length) {
        scan.carried[scan.carried_count++] = s[i++];
        const int sequence = utf8_sequence(scan.carried, scan.carried_count, character);
        if (sequence == 0) scan.invalid = true;
        if (sequence > 0) scan.carried_count = 0;
    }
    if (scan.invalid || i == length) return;
    if (!scan.high) {
        i += ascii_run(s + i, length - i);
        if (i == length) return;
        scan.high = true;
    }
    i += utf8_valid_length(s + i, length - i);
    if (i == length) return;
    // A byte of no character, or a sequence that this piece's end cuts.
    if (utf8_sequence(s + i, length - i, character) == 0) {
        scan.invalid = true;
        return;
    }
    scan.carried_count = static_cast<unsigned>(length - i);
    std::memcpy(scan.carried, s + i, length - i);
}

vkp_encoding scanned_vkp_encoding(const vkp_encoding_scan& scan) {
    return scan.high && !scan.invalid && scan.carried_count == 0 ? vkp_encoding::utf8 : vkp_encoding::windows_1251;
}

void vkp_free::operator()(unsigned char* bytes) const { std::free(bytes); }

int vkp_placeholder_index(const char* name, std::size_t length) {
    if (length != 2) return -1;
    for (int k = 0; k < vkp_placeholder_count; ++k)
        if (name[0] == vkp_placeholder_names[k][0] && name[1] == vkp_placeholder_names[k][1]) return k;
    return -1;
}

void start_vkp(vkp_reader& r, vkp_sink sink, vkp_encoding encoding, const vkp_settings* settings) {
    // The buffers keep their room from one patch to the next; the rest starts anew.
    std::string partial = std::move(r.partial);
    std::string logical = std::move(r.logical);
    vkp_data data = std::move(r.data);
    std::string message = std::move(r.message);
    std::vector<vkp_placeholder_run> runs = std::move(r.runs);
    r = vkp_reader{};
    partial.clear();
    r.partial = std::move(partial);
    r.logical = std::move(logical);
    r.data = std::move(data);
    r.message = std::move(message);
    r.runs = std::move(runs);
    r.runs.clear();
    r.settings = settings;
    r.window = line_window;
    r.sink = sink;
    r.first_line = true;
    r.encoding = encoding;
    std::memcpy(r.pragmas, vkp_pragma_defaults, sizeof r.pragmas);
}

void read_vkp(vkp_reader& r, const char* text, std::size_t length) {
    const char* p = text;
    const char* const end = text + length;
    if (r.head_length < sizeof r.head) {
        const std::size_t taken = std::min(sizeof r.head - r.head_length, length);
        std::memcpy(r.head + r.head_length, text, taken);
        r.head_length += taken;
        if (r.head_length == sizeof r.head && !r.stopped && no_ascii_head(r)) {
            stop_reading(r, 1, 1, "a binary file, not a vkp patch: its first 64 bytes hold no line end, blank or "
                                  "other ASCII character");
            return;
        }
    }
    if (r.nul_pending && r.head_length == sizeof r.head) tell_nul(r);
    if (r.stopped) return;
    // Searched once for the whole piece, rather than once a line: a piece
    // without a CR splits at LF alone, and one without a NUL byte needs no
    // line searched for it.
    const bool crs = std::memchr(text, '\r', length) != nullptr;
    const bool nuls = std::memchr(text, '\0', length) != nullptr;
    while (p < end) {
        if (r.pending_cr) {
            r.pending_cr = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const limit = lf ? lf : end;
        const auto* cr =
            crs ? static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p))) : nullptr;
        const char* const line_end = cr ? cr : lf;
        if (r.passing) {
            pass_over(r, p, static_cast<std::size_t>((line_end ? line_end : end) - p), line_end != nullptr);
            if (line_end == nullptr) return;
        } else if (line_end == nullptr) {
            const std::size_t before = r.partial.size();
            r.partial.append(p, static_cast<std::size_t>(end - p));
            // Tried as the line reaches the window and each time it doubles
            // after, not on every piece: a line of blanks, which does not yet
            // tell, is looked at a logarithmic number of times. A record's
            // line, once it is read in parts, is cut each time it fills the
            // window, until what is left of it waits for its end.
            if (r.partial.size() >= r.window &&
                (r.cut_line || std::bit_width(before) != std::bit_width(r.partial.size()))) {
                start_passing(r);
                cut_partial(r);
            }
            return;
        } else if (r.partial.empty()) {
            read_physical_line(r, p, static_cast<std::size_t>(line_end - p), nuls);
            if (!r.joining) done_with(r.logical);
        } else {
            r.partial.append(p, static_cast<std::size_t>(line_end - p));
            read_physical_line(r, r.partial.data(), r.partial.size(), true);
            line_read(r);
        }
        p = line_end + 1;
        if (cr) {
            if (p == end)
                r.pending_cr = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

void end_vkp(vkp_reader& r) {
    const bool unended = !r.partial.empty() || r.cut_line;
    if (r.passing) pass_over(r, "", 0, true);
    if (unended) {
        read_physical_line(r, r.partial.data(), r.partial.size(), true);
        line_read(r);
    }
    if (r.nul_pending) tell_nul(r);
    if (r.joining) {
        const bool in_string = r.open_quote != 0;
        r.joining = false;
        r.open_quote = 0;
        // A backslash needs a line end to join, as the community's parser
        // reads it: one that ends the file is an error, and its record is not
        // written. After a line end the record ends there. The part read
        // last ended at a backslash when no string's lines wait.
        if (unended && !in_string) {
            drop_record(r);
            tell_error(r, r.joint_line, r.joint_column,
                       "a backslash at the very end of the file, where no line end follows for it to join");
        } else {
            read_joined_part(r, true);
        }
        done_with(r.logical);
    }
    if (r.record_waiting) hand_on_waiting(r);
    if (r.stopped) return;
    if (r.in_comment)
        tell_warning(r, warned_unfinished_comment, r.comment_line, r.comment_column,
                  "a comment that is not ended runs to the end of the file");
    for (int p = 0; p < vkp_pragma_count; ++p) {
        if (r.pragmas[p] == vkp_pragma_defaults[p]) continue;
        r.message = std::string("\"#pragma ") + (r.pragmas[p] ? "enable " : "disable ") + vkp_pragma_names[p] +
                    "\" is still in force at the end of the patch; end it with \"#pragma " +
                    (r.pragmas[p] ? "disable " : "enable ") + vkp_pragma_names[p] + "\"";
        tell_warning(r, warned_pragma_in_force + p, r.pragma_line[p], r.pragma_column[p], r.message.c_str());
    }
    if (r.offset != 0) {
        r.message = "the offset " + excerpt(r.offset_text.data(), r.offset_text.size()) +
                    " is still in force at the end of the patch; end it with \"+0\"";
        tell_warning(r, warned_offset_in_force, r.offset_line, r.offset_column, r.message.c_str());
    }
}
