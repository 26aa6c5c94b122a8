// Placing a patch's records by their old data, their pieces' shifts and their
// authors' search notes (port_shift.h has the rules).
#include "port_shift.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "byte_search.h"
#include "vkp_reader.h"

namespace {

// A search note read from a comment: its pattern's bytes and masks in the
// notes' pool, and where the record lies from the pattern's first byte.
struct shift_note {
    std::size_t record;
    std::size_t at;  // in the pool
    std::size_t length;
    std::int64_t offset;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(const char* s, std::size_t n, std::size_t& i) {
    while (i < n && is_blank(s[i])) ++i;
}

// The most whole fixed bytes in a row in a pattern.
std::size_t fixed_run(const byte_pattern& p) {
    std::size_t run = 0, most = 0;
    for (const unsigned char mask : p.masks) {
        run = mask == 0xFF ? run + 1 : 0;
        most = std::max(most, run);
    }
    return most;
}

// A pattern as `find` reads one, from `text` (`n` bytes) with no sign in
// it when `signed_ok` is false.
bool read_note_pattern(const char* text, std::size_t n, bool signed_ok, std::string& piece, byte_pattern& p) {
    piece.assign(text, n);
    if (!signed_ok && piece.find_first_of("+-") != std::string::npos) return false;
    return read_byte_pattern(piece.c_str(), p).empty();
}

// The note a comment's text (after its ";" or "//") is, when it is nothing
// but one of the three forms of port_shift.h, its patterns read as `find`
// reads them; `has_offset` false when the note gives no offset, and then
// `changed` the first byte that an OLD=NEW note changes (the record covers
// it), or shift_note_room when there is none.
bool read_note(const char* s, std::size_t n, std::string& piece, byte_pattern& p, bool& has_offset,
               std::int64_t& offset, std::size_t& changed) {
    has_offset = false;
    offset = 0;
    changed = shift_note_room;
    std::size_t i = 0;
    skip_blanks(s, n, i);
    while (n > i && is_blank(s[n - 1])) --n;
    if (i == n || std::memchr(s + i, '\0', n - i) != nullptr) return false;
    const char* equals = static_cast<const char*>(std::memchr(s + i, '=', n - i));
    if (s[i] == '(') {
        // "(PATTERN)" and then nothing, "+A" or "-A": read as "PATTERN +A".
        const char* close = static_cast<const char*>(std::memchr(s + i, ')', n - i));
        if (close == nullptr) return false;
        const std::size_t inside = static_cast<std::size_t>(close - s) - i - 1;
        std::size_t after = static_cast<std::size_t>(close - s) + 1;
        skip_blanks(s, n, after);
        if (after < n && s[after] != '+' && s[after] != '-') return false;
        if (!read_note_pattern(s + i + 1, inside, false, piece, p)) return false;
        piece.push_back(' ');
        piece.append(s + after, n - after);
        if (read_byte_pattern(piece.c_str(), p).size() > 0) return false;
        has_offset = after < n;
    } else if (equals != nullptr) {
        byte_pattern new_data;
        const std::size_t left = static_cast<std::size_t>(equals - s) - i;
        if (!read_note_pattern(equals + 1, n - i - left - 1, false, piece, new_data) ||
            !read_note_pattern(s + i, left, false, piece, p))
            return false;
        for (std::size_t k = 0; k < std::min(p.bytes.size(), new_data.bytes.size()) && changed == shift_note_room; ++k)
            if (p.masks[k] == 0xFF && new_data.masks[k] == 0xFF && p.bytes[k] != new_data.bytes[k]) changed = k;
    } else {
        if (!read_note_pattern(s + i, n - i, true, piece, p)) return false;
        if (fixed_run(p) == p.bytes.size()) return false;  // a row of hex alone is no note
        has_offset = piece.find_first_of("+-") != std::string::npos;
    }
    // The shift of 32 bits as `find` reads it, -N as 2^32 - N.
    offset = static_cast<std::int32_t>(p.shift);
    return p.bytes.size() <= shift_note_room && fixed_run(p) >= shift_note_fixed;
}

// Where in a note's pattern the record's old data lie when the note gives no
// offset: at 0 when they agree with the pattern's fixed bits there, otherwise
// the one place that holds them whole (and covers byte `changed`, when the
// note names one); -1 when there is none or several.
std::int64_t aligned_offset(const byte_pattern& p, const shift_record& r, std::size_t changed) {
    const std::size_t length = p.bytes.size();
    const auto agrees = [&](std::size_t d, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            if ((r.old_data[k] & p.masks[d + k]) != p.bytes[d + k]) return false;
        return true;
    };
    const auto covers = [&](std::size_t d) {
        return changed == shift_note_room || (d <= changed && changed < d + r.old_length);
    };
    if (covers(0) && agrees(0, std::min(r.old_length, length))) return 0;
    std::int64_t found = -1;
    for (std::size_t d = 1; d + r.old_length <= length; ++d) {
        if (!covers(d) || !agrees(d, r.old_length)) continue;
        if (found >= 0) return -1;
        found = static_cast<std::int64_t>(d);
    }
    return found;
}

// The text of a comment on a line: the whole line after blanks when it is a
// comment line, or what follows a record's data. A ";" or "//" after a quote
// may stand in a string, so a line with one before its comment has none here.
bool comment_text(const char* line, std::size_t n, bool whole_line, const char*& text, std::size_t& length) {
    std::size_t i = 0;
    if (whole_line) skip_blanks(line, n, i);
    for (; i < n; ++i) {
        const char c = line[i];
        if (c == '"' || c == '\'') return false;
        const bool slashes = c == '/' && i + 1 < n && line[i + 1] == '/';
        if (c == ';' || slashes) {
            const std::size_t from = i + (slashes ? 2 : 1);
            text = line + from;
            length = n - from;
            return true;
        }
        if (whole_line || (c == '/' && i + 1 < n && line[i + 1] == '*')) return false;
    }
    return false;
}

// The lines of a patch's text, as the reader counts them (LF, CR LF or a lone
// CR ends one): where each starts, and where the last one ends.
std::vector<std::size_t> line_starts(const char* text, std::size_t length) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') starts.push_back(i + 1);
    }
    starts.push_back(length + 1);  // a last line without an end stops where the text does
    return starts;
}

// The reader's records matched to the caller's, in order: the caller's list
// may leave records out, so a record of the reading that is not the next one
// of the list is passed over.
struct line_matching {
    const shift_record* records;
    std::size_t count;
    std::size_t next;
    std::uint64_t* lines;
};

void match_record(void* context, const vkp_record& r) {
    auto& m = *static_cast<line_matching*>(context);
    if (m.next == m.count) return;
    const shift_record& want = m.records[m.next];
    if (want.address != r.address || want.old_length != r.old_length) return;
    if (r.old_length > 0 && std::memcmp(want.old_data, r.old_data, r.old_length) != 0) return;
    m.lines[m.next++] = r.line;
}

void ignore_diagnostic(void*, vkp_severity, std::uint64_t, std::uint64_t, const char*) {}

// Each record's line in the text (0 for a record not found there).
std::vector<std::uint64_t> record_lines(const char* text, std::size_t length, const shift_record* records,
                                        std::size_t count) {
    std::vector<std::uint64_t> lines(count, 0);
    vkp_encoding_scan scan{};
    scan_vkp_encoding(scan, text, length);
    line_matching matching{records, count, 0, lines.data()};
    vkp_reader reader{};
    start_vkp(reader, {match_record, ignore_diagnostic, &matching}, scanned_vkp_encoding(scan));
    read_vkp(reader, text, length);
    end_vkp(reader);
    return lines;
}

// The notes of every record, their patterns in `pool` (bytes, then masks).
std::vector<shift_note> read_notes(const char* text, std::size_t length, const shift_record* records, std::size_t count,
                                   const std::vector<char>& live, std::vector<unsigned char>& pool) {
    std::vector<shift_note> notes;
    if (text == nullptr || length == 0) return notes;
    const std::vector<std::uint64_t> lines = record_lines(text, length, records, count);
    const std::vector<std::size_t> starts = line_starts(text, length);
    const std::size_t line_count = starts.size() - 1;
    const auto line_of = [&](std::size_t l, const char*& s, std::size_t& n) {
        s = text + starts[l - 1];
        std::size_t end = starts[l] - 1;
        if (end > starts[l - 1] && text[end - 1] == '\r' && end < length && text[end] == '\n') --end;
        n = end - starts[l - 1];
    };
    byte_pattern p;
    std::string piece;
    const auto add = [&](std::size_t record, const char* body, std::size_t n) {
        bool has_offset = false;
        std::int64_t offset = 0;
        std::size_t changed = 0;
        if (!read_note(body, n, piece, p, has_offset, offset, changed)) return;
        if (!has_offset) offset = aligned_offset(p, records[record], changed);
        if (offset < 0 && !has_offset) return;
        notes.push_back({record, pool.size(), p.bytes.size(), offset});
        pool.insert(pool.end(), p.bytes.begin(), p.bytes.end());
        pool.insert(pool.end(), p.masks.begin(), p.masks.end());
    };
    for (std::size_t r = 0; r < count; ++r) {
        if (!live[r] || lines[r] == 0 || lines[r] > line_count) continue;
        const std::size_t at = static_cast<std::size_t>(lines[r]);
        const char* s;
        std::size_t n;
        const char* body;
        std::size_t body_length;
        line_of(at, s, n);
        const std::size_t first = notes.size();
        if (comment_text(s, n, false, body, body_length)) add(r, body, body_length);
        // The block of comment lines right above, nearest first; a blank line or
        // any other line ends it.
        for (std::size_t l = at - 1; l >= 1 && notes.size() - first < shift_notes_read; --l) {
            line_of(l, s, n);
            if (!comment_text(s, n, true, body, body_length)) break;
            add(r, body, body_length);
        }
    }
    return notes;
}

// A record's place in the image when `offset` is one: its old data there,
// wholly inside the image and below 2^32.
bool holds_at(const unsigned char* image, std::size_t size, std::uint32_t base, const shift_record& r,
              std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size ||
        r.old_length > size - static_cast<std::size_t>(offset))
        return false;
    if (static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(offset) > UINT32_MAX) return false;
    return std::memcmp(image + offset, r.old_data, r.old_length) == 0;
}

// Old data that repeat themselves every `p` bytes for some p of at most half
// their length: a part of a table of equal entries, whose one copy in the
// image may be another part of the same table when the record's own entries
// are gone. Linear: the period is the length less the longest border that the
// prefix function finds.
bool repeats_itself(const shift_record& r, std::vector<std::size_t>& border) {
    const std::size_t n = r.old_length;
    border.assign(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t k = border[i - 1];
        while (k > 0 && r.old_data[i] != r.old_data[k]) k = border[k - 1];
        if (r.old_data[i] == r.old_data[k]) ++k;
        border[i] = k;
    }
    return n > 0 && 2 * (n - border[n - 1]) <= n;
}

bool all_ff(const shift_record& r) {
    for (std::size_t k = 0; k < r.old_length; ++k)
        if (r.old_data[k] != 0xFF) return false;
    return true;
}

// What is known of a record before its piece is looked at.
struct record_state {
    bool anchored;  // placed by old data or a note
    bool conflict;  // two notes put it in different places
    std::int64_t shift;
};

// How many of the anchors on either side of a piece give the shifts that its
// other records must not also fit: the shifts that matter are those of the
// pieces around it, and the bound keeps a patch of many pieces linear. And
// how many spacings of equal old data in a piece are tried.
constexpr std::size_t nearby_anchors = 32;
constexpr std::size_t spacing_room = 16;

// One placing: its inputs, what is known of each record, and its places.
struct shift_work {
    const unsigned char* image;
    std::size_t image_size;
    std::uint32_t base;
    const shift_record* records;
    std::size_t count;
    shift_place* out;
    std::vector<char> live;  // old data, not all FF
    std::vector<record_state> state;
    std::vector<std::size_t> order;    // the live records in the order of their addresses
    std::vector<std::size_t> anchors;  // the positions in `order` of those placed by old data or a note
};

std::uint32_t address_at(const shift_work& w, std::int64_t offset) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(w.base) + static_cast<std::uint64_t>(offset));
}

std::int64_t offset_of(const shift_work& w, std::size_t r, std::int64_t shift) {
    return static_cast<std::int64_t>(w.records[r].address) + shift - static_cast<std::int64_t>(w.base);
}

// The matches of each live record's old data (of shift_note_fixed bytes or
// more) and of each note's pattern, in one pass over the image. Old data
// shorter are not looked for: they are no evidence, and a search for them
// would compare them at every offset. Records with equal old data (a
// table's entries) share one pattern, so that the search does not compare
// the same bytes once for each. `pattern_of` gives each record's pattern (or
// SIZE_MAX), the notes' patterns follow the records'.
std::vector<pattern_matches> search_evidence(const shift_work& w, const std::vector<shift_note>& notes,
                                             const std::vector<unsigned char>& pool,
                                             std::vector<std::size_t>& pattern_of) {
    std::vector<std::size_t> sought;
    std::size_t longest = 0;
    for (std::size_t r = 0; r < w.count; ++r) {
        if (!w.live[r] || w.records[r].old_length < shift_note_fixed) continue;
        sought.push_back(r);
        longest = std::max(longest, w.records[r].old_length);
    }
    const auto before = [&](std::size_t a, std::size_t b) {
        const shift_record& x = w.records[a];
        const shift_record& y = w.records[b];
        if (x.old_length != y.old_length) return x.old_length < y.old_length;
        return std::memcmp(x.old_data, y.old_data, x.old_length) < 0;
    };
    std::sort(sought.begin(), sought.end(), before);
    pattern_of.assign(w.count, SIZE_MAX);
    const std::vector<unsigned char> whole(longest, 0xFF);
    std::vector<search_pattern> patterns;
    for (std::size_t i = 0; i < sought.size(); ++i) {
        const std::size_t r = sought[i];
        if (i == 0 || before(sought[i - 1], r))
            patterns.push_back({w.records[r].old_data, whole.data(), w.records[r].old_length});
        pattern_of[r] = patterns.size() - 1;
    }
    for (const shift_note& note : notes)
        patterns.push_back({pool.data() + note.at, pool.data() + note.at + note.length, note.length});
    byte_search search;
    start_search(search, patterns.data(), patterns.size(), shift_match_limit);
    search_bytes(search, w.image, w.image_size);
    end_search(search);
    return std::move(search.matches);
}

// Places each record that its old data or its notes place alone, and marks
// those that two notes place apart.
void place_alone(shift_work& w, const std::vector<shift_note>& notes, const std::vector<unsigned char>& pool) {
    std::vector<std::size_t> pattern_of;
    const std::vector<pattern_matches> found = search_evidence(w, notes, pool, pattern_of);
    const std::size_t first_note = found.size() - notes.size();
    std::vector<std::vector<std::int64_t>> note_places(w.count);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const pattern_matches& f = found[first_note + k];
        if (f.count > shift_match_limit) continue;  // too common to tell anything
        const shift_record& r = w.records[notes[k].record];
        std::vector<std::int64_t>& places = note_places[notes[k].record];
        for (std::size_t m = 0; m < f.count; ++m) {
            const std::int64_t at = static_cast<std::int64_t>(f.offsets[m]) + notes[k].offset;
            if (holds_at(w.image, w.image_size, w.base, r, at) &&
                std::find(places.begin(), places.end(), at) == places.end())
                places.push_back(at);
        }
    }
    const pattern_matches no_matches;
    std::vector<std::size_t> border;
    for (std::size_t r = 0; r < w.count; ++r) {
        if (!w.live[r]) continue;
        const shift_record& rec = w.records[r];
        const pattern_matches& f = pattern_of[r] == SIZE_MAX ? no_matches : found[pattern_of[r]];
        shift_place& o = w.out[r];
        o.places = static_cast<std::uint32_t>(std::min<std::uint64_t>(f.count, UINT32_MAX));
        if (f.count >= 1) o.to = address_at(w, static_cast<std::int64_t>(f.offsets[0]));
        if (f.count >= 2) o.other = address_at(w, static_cast<std::int64_t>(f.offsets[1]));
        const bool by_old = f.count == 1 && rec.old_length >= shift_evidence_length && !repeats_itself(rec, border) &&
                            holds_at(w.image, w.image_size, w.base, rec, static_cast<std::int64_t>(f.offsets[0]));
        // A note's place holds the old data, so that where they occur once
        // the notes can only agree with them.
        const std::vector<std::int64_t>& by_note = note_places[r];
        if (!by_old && by_note.size() >= 2) {
            w.state[r].conflict = true;
            o = {shift_how::not_placed, address_at(w, by_note[0]), 2, address_at(w, by_note[1])};
            continue;
        }
        if (!by_old && by_note.empty()) continue;
        const std::int64_t at = by_old ? static_cast<std::int64_t>(f.offsets[0]) : by_note[0];
        o = {by_old ? shift_how::old_data : shift_how::note, address_at(w, at), 1, 0};
        w.state[r].anchored = true;
        w.state[r].shift = at + static_cast<std::int64_t>(w.base) - static_cast<std::int64_t>(rec.address);
    }
}

// Every record of `others` holds its old data at its address plus `shift`.
bool all_hold(const shift_work& w, const std::vector<std::size_t>& others, std::int64_t shift) {
    for (const std::size_t r : others)
        if (!holds_at(w.image, w.image_size, w.base, w.records[r], offset_of(w, r, shift))) return false;
    return true;
}

// Moves the piece of the records from `begin` to `end` in `order` by the
// shift of its anchors, when the rules of port_shift.h let it.
void move_piece(shift_work& w, std::size_t begin, std::size_t end, std::vector<std::size_t>& others,
                std::vector<std::int64_t>& alternatives) {
    bool anchored = false, agree = true, conflict = false;
    std::int64_t shift = 0;
    others.clear();
    for (std::size_t i = begin; i < end; ++i) {
        const record_state& s = w.state[w.order[i]];
        conflict = conflict || s.conflict;
        if (!s.anchored) {
            others.push_back(w.order[i]);
            continue;
        }
        if (anchored && s.shift != shift) agree = false;
        anchored = true;
        shift = s.shift;
    }
    if (!anchored || !agree || conflict || others.empty() || !all_hold(w, others, shift)) return;

    alternatives.clear();
    const auto anchor_at = [&](std::size_t position) {
        return static_cast<std::size_t>(std::lower_bound(w.anchors.begin(), w.anchors.end(), position) -
                                        w.anchors.begin());
    };
    const std::size_t first_anchor = anchor_at(begin);
    const std::size_t from = first_anchor > nearby_anchors ? first_anchor - nearby_anchors : 0;
    const std::size_t to = std::min(w.anchors.size(), anchor_at(end) + nearby_anchors);
    for (std::size_t a = from; a < to; ++a) alternatives.push_back(w.state[w.order[w.anchors[a]]].shift);
    std::size_t spacings = 0;
    for (std::size_t i = begin + 1; i < end && spacings < spacing_room; ++i) {
        const shift_record& a = w.records[w.order[i - 1]];
        const shift_record& b = w.records[w.order[i]];
        if (a.old_length != b.old_length || std::memcmp(a.old_data, b.old_data, a.old_length) != 0) continue;
        const std::int64_t spacing = static_cast<std::int64_t>(b.address) - static_cast<std::int64_t>(a.address);
        if (spacing == 0) continue;
        alternatives.push_back(shift + spacing);
        alternatives.push_back(shift - spacing);
        ++spacings;
    }
    std::sort(alternatives.begin(), alternatives.end());
    alternatives.erase(std::unique(alternatives.begin(), alternatives.end()), alternatives.end());
    bool ambiguous = false;
    std::int64_t second = 0;
    for (const std::int64_t s : alternatives) {
        if (s == shift || !all_hold(w, others, s)) continue;
        ambiguous = true;
        second = s;
        break;
    }
    for (const std::size_t r : others) {
        const std::uint32_t at = address_at(w, offset_of(w, r, shift));
        if (ambiguous)
            w.out[r] = {shift_how::not_placed, at, 2, address_at(w, offset_of(w, r, second))};
        else
            w.out[r] = {shift_how::neighbours, at, 1, 0};
    }
}

// The pieces, over the records in the order of their addresses, each moved
// as a whole or not at all.
void move_pieces(shift_work& w) {
    for (std::size_t r = 0; r < w.count; ++r)
        if (w.live[r]) w.order.push_back(r);
    std::stable_sort(w.order.begin(), w.order.end(),
                     [&](std::size_t a, std::size_t b) { return w.records[a].address < w.records[b].address; });
    for (std::size_t i = 0; i < w.order.size(); ++i)
        if (w.state[w.order[i]].anchored) w.anchors.push_back(i);
    const auto end_of = [&](std::size_t r) {
        return static_cast<std::uint64_t>(w.records[r].address) + w.records[r].old_length;
    };
    std::vector<std::size_t> others;
    std::vector<std::int64_t> alternatives;
    for (std::size_t begin = 0; begin < w.order.size();) {
        std::size_t end = begin + 1;
        std::uint64_t reach = end_of(w.order[begin]);
        while (end < w.order.size() && w.records[w.order[end]].address <= reach + shift_piece_gap) {
            reach = std::max(reach, end_of(w.order[end]));
            ++end;
        }
        move_piece(w, begin, end, others, alternatives);
        begin = end;
    }
}

}  // namespace

void place_by_shift(const unsigned char* image, std::size_t image_size, std::uint32_t base, const shift_record* records,
                    std::size_t count, const char* patch_text, std::size_t text_length, shift_place* out) {
    shift_work w{image,
                 image_size,
                 base,
                 records,
                 count,
                 out,
                 std::vector<char>(count),
                 std::vector<record_state>(count, record_state{false, false, 0}),
                 {},
                 {}};
    for (std::size_t r = 0; r < count; ++r) {
        out[r] = {shift_how::not_placed, 0, 0, 0};
        w.live[r] = records[r].old_length > 0 && !all_ff(records[r]);
    }
    std::vector<unsigned char> pool;
    const std::vector<shift_note> notes = read_notes(patch_text, text_length, records, count, w.live, pool);
    place_alone(w, notes, pool);
    move_pieces(w);
}
