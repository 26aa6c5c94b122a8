// Conflicts between patches: every record by offset, and where the records
// of several patches meet, apply's judgement of them in order, then what each
// patch leaves or needs address by address.
#include "conflicts.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

std::uint64_t extent_end(const record_extent& e) {
    if (e.length < UINT32_MAX) return std::uint64_t{e.offset} + e.length;
    return std::uint64_t{e.offset} + held_length(*e.record);
}

// The records of the sound patches that take part and lie within the
// image; a record's number within its patch is below 2^32, as its 32 bytes
// each are within memory.
void list_records(const image_access& image, const std::vector<patch>& patches,
                  const std::vector<unsigned char>* taking_part, std::vector<record_extent>& extents) {
    const auto takes_part = [&](std::size_t pi) {
        return patches[pi].sound && (taking_part == nullptr || (*taking_part)[pi] != 0);
    };
    std::size_t count = 0;
    for (std::size_t pi = 0; pi < patches.size(); ++pi)
        if (takes_part(pi)) count += patches[pi].records.size();
    extents.reserve(count);
    for (std::size_t pi = 0; pi < patches.size(); ++pi) {
        const patch& p = patches[pi];
        if (!takes_part(pi)) continue;
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& r = p.records[ri];
            const std::uint64_t offset = std::uint64_t{r.address} - image.base;
            if (held_length(r) == 0 || r.address < image.base || offset + held_length(r) > image.size) continue;
            extents.push_back({&r, static_cast<std::uint32_t>(offset),
                               static_cast<std::uint32_t>(std::min<std::size_t>(held_length(r), UINT32_MAX)),
                               static_cast<std::uint32_t>(pi), static_cast<std::uint32_t>(ri)});
        }
    }
}

// Whether the records of extents `from` to `to` are all the same record:
// one place, the same old and new data. Then each patch after the first finds
// its record applied, as most often with variants of one patch, and the
// bytes need no closer look.
bool all_the_same(const std::vector<record_extent>& extents, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) __builtin_prefetch(extents[k].record->bytes);
    const patch_record& first = *extents[from].record;
    const std::size_t length = old_length(first) + new_length(first);
    for (std::size_t k = from + 1; k < to; ++k) {
        const patch_record& r = *extents[k].record;
        if (r.address != first.address || r.has_old != first.has_old || old_length(r) != old_length(first) ||
            new_length(r) != new_length(first) || (length > 0 && std::memcmp(r.bytes, first.bytes, length) != 0))
            return false;
    }
    return true;
}

// A record of a meeting, at `at` bytes from its start.
struct member {
    const patch_record* record;
    std::size_t patch_index;
    std::size_t record_index;
    std::size_t at;
    std::size_t end;  // one past
};

// Addresses `start` to `end` (one past, from the meeting's start) that the
// records of one patch cover together: one record, read from it directly,
// or several, what they leave and need together from `offset` on in the
// search's values and kinds.
struct patch_span {
    std::size_t patch_index;
    std::size_t start;
    std::size_t end;
    const patch_record* record;  // when it is one record
    std::size_t offset;
};

// A patch that takes part over a place, the patch's records there having
// become a misfit or made one: over `first` to `end` (one past).
struct hit {
    std::size_t patch_index;
    std::size_t first;
    std::size_t end;
};

// A patch over the addresses being swept: its span there, if any, and how
// many hits are over them.
struct candidate {
    std::size_t patch_index;
    std::size_t span;  // none when it has no span there
    std::size_t hits;
};

constexpr std::size_t none = SIZE_MAX;

enum : unsigned char { untouched = 0, leaves = 1, needs = 2 };

// What a candidate does over a stretch of addresses where it does the same
// kind of thing: its kind there, and its bytes from the stretch's start on
// (none when untouched).
struct stand {
    unsigned char kind;
    const unsigned char* values;
};

// Bytes of a meeting that one patch wrote last, up to `end`.
struct written_run {
    std::size_t end;
    std::uint32_t patch;
};

// The state of one search: the room it uses again, meeting after meeting,
// and the range being found.
struct sweep {
    const conflict_search& search;
    const conflict_sink& sink;
    std::vector<member> members{};
    std::vector<unsigned char> state{}, alone{}, left{};
    // The patch that last wrote each byte of `state`, as runs by their first
    // byte (a byte in no run has none): as many as the records, where a byte
    // each took four bytes for each byte of a meeting of 16 MiB.
    std::map<std::size_t, written_run> writers{};
    std::vector<std::size_t> stamp{};     // by patch: the hit that counted it last
    std::size_t stamps = 0;
    std::vector<hit> hits{}, hit_ends{};
    std::vector<patch_span> spans{};
    std::vector<std::size_t> order{};  // of one span's members, by record
    std::vector<unsigned char> values{}, kinds{};
    std::vector<candidate> candidates{};  // by the patches' order
    std::vector<std::size_t> involved{};  // of the candidates, over one run
    std::vector<stand> stands{};          // by the candidates, over one stretch
    conflict_range range{};
    bool open = false;  // the range may grow
    std::size_t found = 0;
};

// The bytes from `at` to `end` were written last by `patch`: the runs they
// cut are cut short, and those inside them go.
void set_writer(std::map<std::size_t, written_run>& runs, std::size_t at, std::size_t end, std::uint32_t patch) {
    auto it = runs.upper_bound(at);
    if (it != runs.begin()) {
        auto before = std::prev(it);
        if (before->second.end > at) {
            if (before->second.end > end) runs.emplace(end, before->second);
            before->second.end = at;
            if (before->first == at) it = before;
        }
    }
    while (it != runs.end() && it->first < end) {
        if (it->second.end > end) {
            runs.emplace(end, it->second);
            it = runs.erase(it);
            break;
        }
        it = runs.erase(it);
    }
    runs.insert_or_assign(at, written_run{end, patch});
}

bool writes(record_state state) { return state == record_state::applicable || state == record_state::unchecked; }

// Record `m` against the image as the patches before it leave it (`state`)
// and misfit there, though it fits the image on its own: a hit over its
// bytes for its patch and for each other patch that last wrote one of them.
void add_hits(sweep& w, const member& m) {
    ++w.stamps;
    std::size_t writers = 0;
    auto it = w.writers.upper_bound(m.at);
    if (it != w.writers.begin() && std::prev(it)->second.end > m.at) --it;
    for (; it != w.writers.end() && it->first < m.end; ++it) {
        const std::uint32_t p = it->second.patch;
        if (p == m.patch_index || w.stamp[p] == w.stamps) continue;
        w.stamp[p] = w.stamps;
        w.hits.push_back({p, m.at, m.end});
        ++writers;
    }
    if (writers > 0) w.hits.push_back({m.patch_index, m.at, m.end});
}

// Apply's judgement of the meeting's records, patch by patch in order, each
// patch's records in theirs against the image as the patches before it leave
// it, beside check's judgement of each patch alone against the image: the
// hits where a record fits alone and not in order. `image` is the meeting's
// bytes. A patch's lone record in a meeting, as nearly all are, is judged
// alone against `image` itself and only where it misfits in order; the
// image with a patch's own records on it is made over their bytes only for
// a patch of several (a check of 10,000 patches: 0.568 s, now 0.560 s).
void judge_in_order(sweep& w, const unsigned char* image, std::size_t size) {
    std::sort(w.members.begin(), w.members.end(), [](const member& a, const member& b) {
        return a.patch_index != b.patch_index ? a.patch_index < b.patch_index : a.record_index < b.record_index;
    });
    w.state.assign(image, image + size);
    w.writers.clear();
    if (w.left.size() < size) {
        w.left.resize(size);
        w.alone.resize(size);
    }
    w.hits.clear();
    for (std::size_t from = 0; from < w.members.size();) {
        std::size_t to = from + 1;
        while (to < w.members.size() && w.members[to].patch_index == w.members[from].patch_index) ++to;
        if (to - from == 1) {
            const member& m = w.members[from];
            const patch_record& r = *m.record;
            if (judge_record(r, w.state.data() + m.at, nullptr) == record_state::differs &&
                judge_record(r, image + m.at, nullptr) != record_state::differs)
                add_hits(w, m);
        } else {
            for (std::size_t k = from; k < to; ++k) {
                const member& m = w.members[k];
                const patch_record& r = *m.record;
                std::memcpy(w.alone.data() + m.at, image + m.at, m.end - m.at);
                if (new_length(r) > 0) std::memcpy(w.left.data() + m.at, new_data(r).data(), new_length(r));
            }
            for (std::size_t k = from; k < to; ++k) {
                const member& m = w.members[k];
                const patch_record& r = *m.record;
                const unsigned char* left = w.left.data() + m.at;
                const record_state by_itself = judge_record(r, w.alone.data() + m.at, left);
                if (writes(by_itself) && new_length(r) > 0)
                    std::memcpy(w.alone.data() + m.at, new_data(r).data(), new_length(r));
                const record_state in_order = judge_record(r, w.state.data() + m.at, left);
                if (writes(in_order) && new_length(r) > 0)
                    std::memcpy(w.state.data() + m.at, new_data(r).data(), new_length(r));
                if (in_order == record_state::differs && by_itself != record_state::differs) add_hits(w, m);
            }
        }
        // What the patch leaves for the next in order: what apply writes
        // when each record fits, and when one does not, which is a conflict
        // or a misfit of its own already, the bytes it would leave, so that a
        // patch given twice finds itself applied whether it fits or not.
        for (std::size_t k = from; k < to; ++k) {
            const member& m = w.members[k];
            const patch_record& r = *m.record;
            if (new_length(r) == 0) continue;
            std::memcpy(w.state.data() + m.at, new_data(r).data(), new_length(r));
            set_writer(w.writers, m.at, m.at + new_length(r), static_cast<std::uint32_t>(m.patch_index));
        }
        from = to;
    }
}

// What the patch's records of members[from] to members[to] (by address, and
// overlapping) leave and need, into the span's bytes: the later record's new
// data over the earlier's, and where none writes, the first record's old.
void fill_span(sweep& w, std::size_t from, std::size_t to, const patch_span& span) {
    w.order.clear();
    for (std::size_t m = from; m < to; ++m) w.order.push_back(m);
    std::sort(w.order.begin(), w.order.end(),
              [&](std::size_t a, std::size_t b) { return w.members[a].record_index < w.members[b].record_index; });
    unsigned char* values = w.values.data() + span.offset;
    unsigned char* kinds = w.kinds.data() + span.offset;
    std::memset(kinds, untouched, span.end - span.start);
    for (std::size_t m : w.order) {
        const patch_record& r = *w.members[m].record;
        const std::size_t at = w.members[m].at - span.start;
        if (new_length(r) == 0) continue;
        std::memcpy(values + at, new_data(r).data(), new_length(r));
        std::memset(kinds + at, leaves, new_length(r));
    }
    for (std::size_t m : w.order) {
        const patch_record& r = *w.members[m].record;
        const std::size_t at = w.members[m].at - span.start;
        for (std::size_t i = 0; i < old_length(r); ++i) {
            if (kinds[at + i] != untouched) continue;
            kinds[at + i] = needs;
            values[at + i] = r.bytes[i];
        }
    }
}

// The spans of the meeting's members, by start: each patch's records by
// address, those that overlap together; a span of one record keeps no bytes.
void make_spans(sweep& w) {
    std::sort(w.members.begin(), w.members.end(), [](const member& a, const member& b) {
        return a.patch_index != b.patch_index ? a.patch_index < b.patch_index
               : a.at != b.at                 ? a.at < b.at
                                              : a.record_index < b.record_index;
    });
    w.spans.clear();
    std::size_t room = 0;
    for (std::size_t from = 0; from < w.members.size();) {
        std::size_t to = from + 1;
        std::size_t end = w.members[from].end;
        while (to < w.members.size() && w.members[to].patch_index == w.members[from].patch_index &&
               w.members[to].at < end) {
            end = std::max(end, w.members[to].end);
            ++to;
        }
        const bool one = to - from == 1;
        w.spans.push_back({w.members[from].patch_index, w.members[from].at, end,
                           one ? w.members[from].record : nullptr, room});
        if (!one) {
            room += end - w.members[from].at;
            if (w.values.size() < room) {
                w.values.resize(room);
                w.kinds.resize(room);
            }
            fill_span(w, from, to, w.spans.back());
        }
        from = to;
    }
    std::sort(w.spans.begin(), w.spans.end(), [](const patch_span& a, const patch_span& b) {
        return a.start != b.start ? a.start < b.start : a.patch_index < b.patch_index;
    });
}

// What the span's patch does from `at` on: into `s`, and the address up to
// which (one past, at most `until`) it keeps doing that kind of thing.
std::size_t stand_from(const sweep& w, const patch_span& span, std::size_t at, std::size_t until, stand& s) {
    const std::size_t i = at - span.start;
    if (span.record == nullptr) {
        const unsigned char* kinds = w.kinds.data() + span.offset;
        s = {kinds[i], w.values.data() + span.offset + i};
        std::size_t j = i + 1;
        while (span.start + j < until && kinds[j] == s.kind) ++j;
        return span.start + j;
    }
    const patch_record& r = *span.record;
    if (i < new_length(r)) {
        s = {leaves, r.bytes + old_length(r) + i};
        return std::min(until, span.start + new_length(r));
    }
    if (i < old_length(r)) {
        s = {needs, r.bytes + i};
        return std::min(until, span.start + old_length(r));
    }
    s = {untouched, nullptr};
    return std::min(until, span.end);
}

// How many of the first `n` bytes of `a` and `b` are the same before the
// first that differs: eight bytes a step, then byte by byte, as runs where
// variants of a patch leave the same bytes are long.
std::size_t same_length(const unsigned char* a, const unsigned char* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

void close_range(sweep& w) {
    if (!w.open) return;
    w.open = false;
    ++w.found;
    w.sink.take(w.sink.context, w.range);
}

// The candidate of patch `patch_index`, added when it has none.
candidate& candidate_of(sweep& w, std::size_t patch_index) {
    const auto place = std::lower_bound(w.candidates.begin(), w.candidates.end(), patch_index,
                                        [](const candidate& c, std::size_t p) { return c.patch_index < p; });
    if (place != w.candidates.end() && place->patch_index == patch_index) return *place;
    return *w.candidates.insert(place, {patch_index, none, 0});
}

// Addresses `at` to `at + count` (one past) of the meeting, from `address`
// in the image, over which each candidate does what `w.stands` holds from
// `offset` on and two patches leave different bytes at each (`differ`) or at
// none: the candidates that conflict there, into the range being found.
void judge_run(sweep& w, std::size_t offset, std::size_t count, bool differ, std::uint64_t address) {
    w.involved.clear();
    for (std::size_t k = 0; k < w.candidates.size(); ++k)
        if (w.candidates[k].hits > 0 || (differ && w.stands[k].kind == leaves)) w.involved.push_back(k);
    if (w.involved.empty()) {
        close_range(w);
        return;
    }
    bool same = w.open && w.range.last + 1 == address && w.range.sides.size() == w.involved.size();
    for (std::size_t i = 0; same && i < w.involved.size(); ++i)
        same = w.range.sides[i].patch_index == w.candidates[w.involved[i]].patch_index;
    if (!same) {
        close_range(w);
        w.range.first = address;
        w.range.sides.clear();
        for (std::size_t k : w.involved) w.range.sides.push_back({w.candidates[k].patch_index, {}, 0, 0, 0});
        w.open = true;
    }
    w.range.last = address + count - 1;
    for (std::size_t i = 0; i < w.involved.size(); ++i) {
        conflict_side& side = w.range.sides[i];
        const stand& s = w.stands[w.involved[i]];
        for (std::size_t j = 0; j < count && side.count < sizeof side.bytes; ++j) {
            side.bytes[side.count] = s.kind == untouched ? 0 : s.values[offset + j];
            if (s.kind == needs) side.needed = static_cast<std::uint16_t>(side.needed | (1u << side.count));
            if (s.kind == untouched) side.untouched = static_cast<std::uint16_t>(side.untouched | (1u << side.count));
            ++side.count;
        }
    }
}

// Whether two of the candidates that leave bytes over the stretch, the first
// of them `first_left`, leave different ones `offset` bytes into it.
bool leaves_differ(const sweep& w, std::size_t first_left, std::size_t offset) {
    const unsigned char value = w.stands[first_left].values[offset];
    for (std::size_t k = first_left + 1; k < w.candidates.size(); ++k)
        if (w.stands[k].kind == leaves && w.stands[k].values[offset] != value) return true;
    return false;
}

// Addresses `at` to `until` (one past) of the meeting, over which the same
// candidates take part, the first at `address` in the image: split where a
// candidate's kind changes, and there into runs where the patches that leave
// bytes leave the same or different ones. Where they leave the same, the run
// is found eight bytes a step, as variants of one patch leave the same bytes
// over most of their records; byte by byte only where they differ (a check of
// 10,000 patches: 0.677 s, address by address, now 0.612 s).
void judge_stretch(sweep& w, std::size_t at, std::size_t until, std::uint64_t address) {
    while (at < until) {
        std::size_t end = until;
        w.stands.resize(w.candidates.size());
        std::size_t first_left = none;
        for (std::size_t k = 0; k < w.candidates.size(); ++k) {
            const candidate& c = w.candidates[k];
            if (c.span == none) w.stands[k] = {untouched, nullptr};
            else end = std::min(end, stand_from(w, w.spans[c.span], at, until, w.stands[k]));
            if (w.stands[k].kind == leaves && first_left == none) first_left = k;
        }
        for (std::size_t d = 0; d < end - at;) {
            const std::size_t rest = end - at - d;
            std::size_t run = rest;
            const bool differ = first_left != none && leaves_differ(w, first_left, d);
            if (differ) {
                run = 1;
                while (run < rest && leaves_differ(w, first_left, d + run)) ++run;
            } else if (first_left != none)
                for (std::size_t k = first_left + 1; k < w.candidates.size() && run > 0; ++k)
                    if (w.stands[k].kind == leaves)
                        run = same_length(w.stands[first_left].values + d, w.stands[k].values + d, run);
            judge_run(w, d, run, differ, address + d);
            d += run;
        }
        address += end - at;
        at = end;
    }
}

// The meeting's addresses, a stretch at a time between the places where a
// span or a hit begins or ends.
void sweep_addresses(sweep& w, const meeting& m) {
    std::sort(w.hits.begin(), w.hits.end(), [](const hit& a, const hit& b) { return a.first < b.first; });
    w.hit_ends = w.hits;
    std::sort(w.hit_ends.begin(), w.hit_ends.end(), [](const hit& a, const hit& b) { return a.end < b.end; });
    w.candidates.clear();
    std::size_t next_span = 0, next_hit = 0, next_end = 0;
    const std::size_t size = static_cast<std::size_t>(m.end - m.start);
    for (std::size_t at = 0; at < size;) {
        for (; next_end < w.hit_ends.size() && w.hit_ends[next_end].end <= at; ++next_end)
            --candidate_of(w, w.hit_ends[next_end].patch_index).hits;
        for (candidate& c : w.candidates)
            if (c.span != none && w.spans[c.span].end <= at) c.span = none;
        w.candidates.erase(std::remove_if(w.candidates.begin(), w.candidates.end(),
                                          [](const candidate& c) { return c.span == none && c.hits == 0; }),
                           w.candidates.end());
        for (; next_span < w.spans.size() && w.spans[next_span].start <= at; ++next_span)
            candidate_of(w, w.spans[next_span].patch_index).span = next_span;
        for (; next_hit < w.hits.size() && w.hits[next_hit].first <= at; ++next_hit)
            ++candidate_of(w, w.hits[next_hit].patch_index).hits;
        std::size_t until = size;
        if (next_span < w.spans.size()) until = std::min(until, w.spans[next_span].start);
        if (next_hit < w.hits.size()) until = std::min(until, w.hits[next_hit].first);
        if (next_end < w.hit_ends.size()) until = std::min(until, w.hit_ends[next_end].end);
        for (const candidate& c : w.candidates)
            if (c.span != none) until = std::min(until, w.spans[c.span].end);
        if (w.candidates.size() < 2) {
            close_range(w);
            at = until;
            continue;
        }
        judge_stretch(w, at, until, std::uint64_t{w.search.base} + m.start + at);
        at = until;
    }
}

void search_meeting(sweep& w, const meeting& m) {
    w.members.clear();
    for (std::size_t k = m.first; k < m.last; ++k) {
        const record_extent& e = w.search.extents[k];
        const auto at = static_cast<std::size_t>(e.offset - m.start);
        w.members.push_back({e.record, e.patch_index, e.record_index, at,
                             at + static_cast<std::size_t>(extent_end(e) - e.offset)});
    }
    judge_in_order(w, w.search.image_bytes.data() + m.bytes_at, static_cast<std::size_t>(m.end - m.start));
    make_spans(w);
    sweep_addresses(w, m);
}

// The image's bytes of the meetings, into `search.image_bytes`. Meetings a
// few KiB apart are read in one piece through `window`, their gaps dropped:
// a read a meeting was a third of the search's preparation (33,004 reads,
// 36 ms of a check of 10,000 patches; now 0.057 s for the whole
// preparation, was 0.092 s). The pieces do not overlap, so
// what is read stays within the image however the meetings lie.
bool read_meetings(const image_access& image, conflict_search& search) {
    constexpr std::size_t window_size = 64 * 1024, gap = 16 * 1024;
    std::vector<unsigned char> window(window_size);
    const std::vector<meeting>& meetings = search.meetings;
    for (std::size_t k = 0; k < meetings.size();) {
        const std::uint64_t start = meetings[k].start;
        std::size_t last = k + 1;
        while (last < meetings.size() && meetings[last].start - meetings[last - 1].end <= gap &&
               meetings[last].end - start <= window_size)
            ++last;
        if (last == k + 1) {
            const auto length = static_cast<std::size_t>(meetings[k].end - start);
            if (!image.read(image.context, start, search.image_bytes.data() + meetings[k].bytes_at, length))
                return false;
        } else {
            if (!image.read(image.context, start, window.data(), static_cast<std::size_t>(meetings[last - 1].end - start)))
                return false;
            for (std::size_t j = k; j < last; ++j)
                std::memcpy(search.image_bytes.data() + meetings[j].bytes_at, window.data() + (meetings[j].start - start),
                            static_cast<std::size_t>(meetings[j].end - meetings[j].start));
        }
        k = last;
    }
    return true;
}

}  // namespace

bool prepare_conflicts(const image_access& image, const std::vector<patch>& patches, conflict_search& search,
                       const std::vector<unsigned char>* taking_part) {
    search.patches = &patches;
    search.base = image.base;
    list_records(image, patches, taking_part, search.extents);
    sort_by_key(search.extents, [](const record_extent& e) { return e.offset; });
    const std::vector<record_extent>& extents = search.extents;
    // The records are asked for a little ahead of their meetings.
    constexpr std::size_t lead = 32;
    std::size_t asked = 0, bytes = 0;
    for (std::size_t i = 0; i < extents.size();) {
        for (; asked < extents.size() && asked < i + lead; ++asked) __builtin_prefetch(extents[asked].record);
        std::size_t last = i + 1;
        std::uint64_t end = extent_end(extents[i]);
        bool several = false;
        for (; last < extents.size() && extents[last].offset < end; ++last) {
            end = std::max(end, extent_end(extents[last]));
            several = several || extents[last].patch_index != extents[i].patch_index;
        }
        if (several && !all_the_same(extents, i, last)) {
            search.meetings.push_back({i, last, extents[i].offset, end, bytes});
            bytes += static_cast<std::size_t>(end - extents[i].offset);
        }
        i = last;
    }
    search.image_bytes.resize(bytes);
    return read_meetings(image, search);
}

std::size_t find_conflicts(const conflict_search& search, const conflict_sink& sink) {
    sweep w{.search = search, .sink = sink};
    w.stamp.assign(search.patches->size(), 0);
    // A meeting's records and their bytes lie all over memory and are out of
    // the cache by now: each is asked for a few meetings ahead, the record
    // first, its bytes once the record has come (judge_in_order of 10,000
    // patches: 0.050 s, now 0.031 s).
    const std::vector<meeting>& meetings = search.meetings;
    constexpr std::size_t record_lead = 8, bytes_lead = 4;
    for (std::size_t k = 0; k < meetings.size(); ++k) {
        if (k + record_lead < meetings.size())
            for (std::size_t e = meetings[k + record_lead].first; e < meetings[k + record_lead].last; ++e)
                __builtin_prefetch(search.extents[e].record);
        if (k + bytes_lead < meetings.size())
            for (std::size_t e = meetings[k + bytes_lead].first; e < meetings[k + bytes_lead].last; ++e) {
                const patch_record& r = *search.extents[e].record;
                __builtin_prefetch(r.bytes);
                __builtin_prefetch(r.bytes + old_length(r));
            }
        search_meeting(w, meetings[k]);
    }
    close_range(w);
    return w.found;
}
