// The ported patch's text: lines taken as they are, but for the lines of the
// records, where the address, the new data or the whole line (as a comment)
// change.
#include "port_text.h"

#include <cstring>

#include "text.h"

namespace {

// A line of the text: where it starts, where its line end starts, and where
// the next line starts.
struct text_line {
    std::size_t start;
    std::size_t end;
    std::size_t next;
    bool in_comment_at_start;  // inside /* ... */ where it starts
    bool in_comment_at_end;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the line, from `at` on and inside a /* comment when `in_comment`,
// ends inside one; a comment to the line's end (";", "//", "#" but for
// "#pragma") and strings are passed over.
bool ends_in_comment(const char* text, std::size_t at, std::size_t end, bool in_comment) {
    while (at < end) {
        if (in_comment) {
            if (text[at] == '*' && at + 1 < end && text[at + 1] == '/') {
                in_comment = false;
                at += 2;
            } else {
                ++at;
            }
            continue;
        }
        const char c = text[at];
        if (c == ';' || (c == '/' && at + 1 < end && text[at + 1] == '/')) return false;
        if (c == '#' && !(end - at >= 7 && std::memcmp(text + at, "#pragma", 7) == 0)) return false;
        if (c == '/' && at + 1 < end && text[at + 1] == '*') {
            in_comment = true;
            at += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            for (++at; at < end && text[at] != c; ++at)
                if (text[at] == '\\') ++at;
            ++at;
            continue;
        }
        ++at;
    }
    return in_comment;
}

std::vector<text_line> lines_of(const char* text, std::size_t length) {
    std::vector<text_line> lines;
    bool in_comment = false;
    // A byte order mark is no part of the first line's text.
    std::size_t at = length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < length) {
        text_line line{at, at, at, in_comment, false};
        while (line.end < length && text[line.end] != '\n' && text[line.end] != '\r') ++line.end;
        line.next = line.end;
        if (line.next < length && text[line.next] == '\r') ++line.next;
        if (line.next < length && text[line.next] == '\n' && (line.next == line.end || text[line.end] == '\r'))
            ++line.next;
        in_comment = ends_in_comment(text, line.start, line.end, in_comment);
        line.in_comment_at_end = in_comment;
        lines.push_back(line);
        at = line.next;
    }
    return lines;
}

// Where the line's content starts once a comment running from before it has
// ended; npos when it does not end on this line.
std::size_t after_open_comment(const char* text, const text_line& line) {
    if (!line.in_comment_at_start) return line.start;
    for (std::size_t at = line.start; at + 1 < line.end; ++at)
        if (text[at] == '*' && text[at + 1] == '/') return at + 2;
    return std::string::npos;
}

// The record's address on its line: where its digits start (after any
// "0x") and end (at the colon), and its value.
struct written_address {
    std::size_t prefix;  // where "0x" or the digits start
    std::size_t digits;
    std::size_t end;
    std::uint64_t value;
};

bool find_address(const char* text, const text_line& line, written_address& a) {
    std::size_t at = after_open_comment(text, line);
    if (at == std::string::npos) return false;
    for (;;) {
        while (at < line.end && is_blank(text[at])) ++at;
        if (at + 1 < line.end && text[at] == '/' && text[at + 1] == '*') {
            std::size_t close = at + 2;
            while (close + 1 < line.end && !(text[close] == '*' && text[close + 1] == '/')) ++close;
            if (close + 1 >= line.end) return false;
            at = close + 2;
            continue;
        }
        break;
    }
    a.prefix = at;
    if (at + 1 < line.end && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) at += 2;
    a.digits = at;
    a.value = 0;
    while (at < line.end && is_hex_digit(text[at]) && at - a.digits < 16) {
        a.value = a.value * 16 + static_cast<unsigned>(hex_digit_value(text[at]));
        ++at;
    }
    if (at == a.digits || at >= line.end || text[at] != ':') return false;
    a.end = at;
    return true;
}

// The digits of `value`, at least `least` of them, in the case of the
// digits `like`.
std::string hex_digits(std::uint64_t value, std::size_t least, const char* like, std::size_t like_length) {
    bool lower = false;
    bool upper = false;
    for (std::size_t k = 0; k < like_length; ++k) {
        lower = lower || (like[k] >= 'a' && like[k] <= 'f');
        upper = upper || (like[k] >= 'A' && like[k] <= 'F');
    }
    std::string digits;
    do {
        const unsigned d = static_cast<unsigned>(value % 16);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : (lower && !upper ? 'a' : 'A') + d - 10));
        value /= 16;
    } while (value != 0);
    if (digits.size() < least) digits.insert(0, least - digits.size(), '0');
    return digits;
}

// A data field on a record's line: from `start` to `end`.
struct field {
    std::size_t start;
    std::size_t end;
};

bool comment_starts(const char* text, std::size_t at, std::size_t end) {
    const char c = text[at];
    if (c == ';') return true;
    if (c == '/' && at + 1 < end && (text[at + 1] == '/' || text[at + 1] == '*')) return true;
    return c == '#';
}

// The fields after the address's colon, when they are plain: no string, no
// joined line. False when they are not.
bool find_fields(const char* text, const text_line& line, std::size_t colon, field* fields, int wanted) {
    std::size_t at = colon + 1;
    for (int f = 0; f < wanted; ++f) {
        while (at < line.end && is_blank(text[at])) ++at;
        fields[f].start = at;
        while (at < line.end && !is_blank(text[at]) && !comment_starts(text, at, line.end)) {
            if (text[at] == '"' || text[at] == '\'' || text[at] == '\\') return false;
            ++at;
        }
        fields[f].end = at;
        if (fields[f].end == fields[f].start) return false;
    }
    for (std::size_t k = at; k < line.end; ++k)
        if (comment_starts(text, k, line.end)) break;
        else if (text[k] == '\\') return false;
    return true;
}

// The new data written into the field in place: its hex digits, commas
// between items kept, when it holds exactly the data's digits; else the
// field made plain hex bytes.
std::string rewritten_field(const char* text, const field& f, const unsigned char* data, std::size_t length) {
    std::string field(text + f.start, f.end - f.start);
    std::size_t digits = 0;
    bool plain = true;
    std::size_t item = 0;
    for (const char c : field) {
        if (c == ',') {
            plain = plain && item % 2 == 0;
            item = 0;
        } else if (is_hex_digit(c)) {
            ++digits;
            ++item;
        } else {
            plain = false;
        }
    }
    plain = plain && item % 2 == 0 && digits == 2 * length;
    const std::string like = field;
    if (!plain) {
        field.assign(2 * length, '0');
        put_hex_bytes(data, length, field.data());
        return field;
    }
    std::size_t byte = 0;
    for (std::size_t k = 0; k < field.size(); k += 1) {
        if (field[k] == ',') continue;
        const std::string pair = hex_digits(data[byte], 2, like.data(), like.size());
        field[k] = pair[0];
        field[k + 1] = pair[1];
        ++k;
        ++byte;
    }
    return field;
}

}  // namespace

void write_ported_text(const char* text, std::size_t length, const std::string& first_comment,
                       std::vector<port_text_record>& records, std::string& out) {
    const std::vector<text_line> lines = lines_of(text, length);
    // The line end of the first line that has one, for the lines added.
    std::string line_end = "\r\n";
    for (const text_line& line : lines)
        if (line.next > line.end) {
            line_end.assign(text + line.end, line.next - line.end);
            break;
        }
    out.clear();
    out.reserve(length + length / 8 + first_comment.size() + 64);
    std::size_t at = 0;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        out.append(text, 3);
        at = 3;
    }
    out += "; " + first_comment + line_end;
    std::size_t record = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const text_line& line = lines[l];
        const std::size_t start = std::max(line.start, at);
        while (record < records.size() && records[record].line < l + 1) ++record;
        if (record >= records.size() || records[record].line != l + 1) {
            out.append(text + start, line.next - start);
            continue;
        }
        port_text_record& r = records[record];
        std::string changed;
        if (r.ported) {
            written_address a{};
            field fields[2] = {};
            if (!find_address(text, line, a)) {
                r.ported = false;
                r.reason = "its address cannot be rewritten on its line";
            } else {
                const std::int64_t offset = static_cast<std::int64_t>(r.address) - static_cast<std::int64_t>(a.value);
                const std::int64_t written = static_cast<std::int64_t>(r.to) - offset;
                if (written < 0 || written > static_cast<std::int64_t>(UINT32_MAX)) {
                    r.ported = false;
                    r.reason = "its new address cannot be written under the offset line in force";
                } else if (r.new_data != nullptr && !find_fields(text, line, a.end, fields, r.has_old ? 2 : 1)) {
                    r.ported = false;
                    r.reason = "its new data are not written in a form that can be changed";
                } else {
                    changed.assign(text + start, a.digits - start);
                    changed += hex_digits(static_cast<std::uint64_t>(written), a.end - a.digits, text + a.digits,
                                          a.end - a.digits);
                    std::size_t from = a.end;
                    if (r.new_data != nullptr) {
                        const field& f = fields[r.has_old ? 1 : 0];
                        changed.append(text + from, f.start - from);
                        changed += rewritten_field(text, f, r.new_data, r.new_length);
                        from = f.end;
                    }
                    changed.append(text + from, line.next - from);
                }
            }
        }
        if (r.ported) {
            out += changed;
            continue;
        }
        // The record's lines, joined by a backslash at their end, each made
        // a comment; a /* comment that one of them opens is opened again
        // after it, as the ";" now hides it.
        out += "; not ported: " + r.reason + line_end;
        for (std::size_t k = l; k < lines.size(); ++k) {
            const text_line& part = lines[k];
            const std::size_t from = std::max(part.start, at);
            const std::size_t content = after_open_comment(text, part);
            const std::size_t cut = content == std::string::npos ? from : std::max(content, from);
            out.append(text + from, cut - from);
            out += "; ";
            out.append(text + cut, part.next - cut);
            if (part.in_comment_at_end) out += "/*" + (part.next > part.end ? std::string() : line_end);
            if (part.in_comment_at_end && part.next > part.end) out += line_end;
            std::size_t last = part.end;
            while (last > part.start && is_blank(text[last - 1])) --last;
            const bool joined = last > part.start && text[last - 1] == '\\';
            l = k;
            if (!joined) break;
        }
    }
}

namespace {

struct read_back {
    const std::vector<port_record>* expected;
    std::size_t next = 0;
    bool same = true;
};

void check_record(void* context, const vkp_record& record) {
    auto& r = *static_cast<read_back*>(context);
    if (r.next >= r.expected->size()) {
        r.same = false;
        return;
    }
    const port_record& e = (*r.expected)[r.next++];
    const bool old_same =
        record.has_old == e.has_old && (!e.has_old || (record.old_length == e.old_length &&
                                                       std::memcmp(record.old_data, e.old_data, e.old_length) == 0));
    if (record.address != e.address || !old_same || record.new_length != e.new_length ||
        std::memcmp(record.new_data, e.new_data, e.new_length) != 0)
        r.same = false;
}

void check_diagnostic(void* context, vkp_severity severity, std::uint64_t, std::uint64_t, const char*) {
    if (severity == vkp_severity::error) static_cast<read_back*>(context)->same = false;
}

}  // namespace

bool reads_back_as(const std::string& text, vkp_encoding encoding, const vkp_settings* settings,
                   const std::vector<port_record>& expected) {
    read_back r;
    r.expected = &expected;
    static vkp_reader reader;
    start_vkp(reader, {check_record, check_diagnostic, &r}, encoding, settings);
    read_vkp(reader, text.data(), text.size());
    end_vkp(reader);
    return r.same && r.next == expected.size() && reader.errors == 0;
}
