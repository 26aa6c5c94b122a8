// Conflicts between patches: every record by address, and where the records
// of several patches meet, what each patch leaves or needs there.
#include "conflicts.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// A record by the bytes it covers (its longer data: UINT32_MAX for 2^32 - 1
// bytes and more, looked up then), its patch and its number there, and where
// it lies: by address the records lie all over memory, and reaching one
// through its patch's list took two more misses of the cache (8% of a
// check of 10,000 patches).
struct record_extent {
    const patch_record* record;
    std::uint32_t address;
    std::uint32_t length;
    std::uint32_t patch_index;
    std::uint32_t record_index;
};

// A record of a cluster: its patch and its number there.
struct member {
    const patch_record* record;
    std::size_t patch_index;
    std::size_t record_index;
    std::uint64_t address;
    std::uint64_t end;
};

enum : unsigned char { untouched = 0, leaves = 1, needs = 2 };

// Addresses start to end (one past) that the records of one patch cover
// together, with what the patch leaves or needs at each: its bytes at
// `offset` in the cluster's values and kinds.
struct patch_span {
    std::size_t patch_index;
    std::uint64_t start;
    std::uint64_t end;
    std::size_t offset;
};

// One patch at one address of a conflict.
struct stand {
    std::size_t patch_index;
    unsigned char kind;
    unsigned char value;
};

// The state of one search: what it has found and the room it uses again.
struct search {
    const std::vector<patch>& patches;
    patch_conflicts found{};
    std::vector<record_extent> extents{};
    std::vector<member> members{};
    std::vector<std::size_t> order{};  // of one span's members, by record
    std::vector<patch_span> spans{};
    std::vector<unsigned char> values{}, kinds{};
    std::vector<std::size_t> active{};  // spans, by the patches' order
    std::vector<stand> here{}, involved{};
    bool open = false;  // the last range may grow
};

// The records of the sound patches; a record's number within its patch is
// below 2^32, as its 32 bytes each are within memory.
void list_records(search& s) {
    std::size_t count = 0;
    for (const patch& p : s.patches)
        if (p.sound) count += p.records.size();
    s.extents.reserve(count);
    for (std::size_t pi = 0; pi < s.patches.size(); ++pi) {
        const patch& p = s.patches[pi];
        if (!p.sound) continue;
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& r = p.records[ri];
            if (held_length(r) == 0) continue;
            s.extents.push_back({&r, r.address, static_cast<std::uint32_t>(std::min<std::size_t>(held_length(r), UINT32_MAX)),
                                 static_cast<std::uint32_t>(pi), static_cast<std::uint32_t>(ri)});
        }
    }
}

std::uint64_t extent_end(const record_extent& e) {
    if (e.length < UINT32_MAX) return std::uint64_t{e.address} + e.length;
    return std::uint64_t{e.address} + held_length(*e.record);
}

// What the patch's records of members[from] to members[to] (by address, and
// overlapping) leave and need, into the span's bytes.
void fill_span(search& s, std::size_t from, std::size_t to, const patch_span& span) {
    s.order.clear();
    for (std::size_t m = from; m < to; ++m) s.order.push_back(m);
    if (to - from > 1)
        std::sort(s.order.begin(), s.order.end(),
                  [&](std::size_t a, std::size_t b) { return s.members[a].record_index < s.members[b].record_index; });
    unsigned char* values = s.values.data() + span.offset;
    unsigned char* kinds = s.kinds.data() + span.offset;
    for (std::size_t m : s.order) {
        const patch_record& r = *s.members[m].record;
        const auto at = static_cast<std::size_t>(r.address - span.start);
        if (new_length(r) == 0) continue;
        std::memcpy(values + at, new_data(r).data(), new_length(r));
        std::memset(kinds + at, leaves, new_length(r));
    }
    for (std::size_t m : s.order) {
        const patch_record& r = *s.members[m].record;
        const auto at = static_cast<std::size_t>(r.address - span.start);
        for (std::size_t i = 0; i < old_length(r); ++i) {
            if (kinds[at + i] != untouched) continue;
            kinds[at + i] = needs;
            values[at + i] = r.bytes[i];
        }
    }
}

// The spans of the cluster's members: each patch's records by address, those
// that overlap together.
void make_spans(search& s) {
    std::sort(s.members.begin(), s.members.end(), [](const member& a, const member& b) {
        return a.patch_index != b.patch_index ? a.patch_index < b.patch_index
               : a.address != b.address       ? a.address < b.address
                                              : a.record_index < b.record_index;
    });
    s.spans.clear();
    std::size_t room = 0;
    for (std::size_t from = 0; from < s.members.size();) {
        std::size_t to = from + 1;
        std::uint64_t end = s.members[from].end;
        while (to < s.members.size() && s.members[to].patch_index == s.members[from].patch_index &&
               s.members[to].address < end) {
            end = std::max(end, s.members[to].end);
            ++to;
        }
        s.spans.push_back({s.members[from].patch_index, s.members[from].address, end, room});
        room += static_cast<std::size_t>(end - s.members[from].address);
        from = to;
    }
    // The values are all written by fill_span; the kinds start untouched, so
    // that the first record's old data is the one a byte needs.
    if (s.values.size() < room) {
        s.values.resize(room);
        s.kinds.resize(room);
    }
    std::memset(s.kinds.data(), untouched, room);
    std::size_t span = 0;
    for (std::size_t from = 0; from < s.members.size(); ++span) {
        std::size_t to = from + 1;
        while (to < s.members.size() && s.members[to].patch_index == s.members[from].patch_index &&
               s.members[to].address < s.spans[span].end)
            ++to;
        fill_span(s, from, to, s.spans[span]);
        from = to;
    }
    std::sort(s.spans.begin(), s.spans.end(), [](const patch_span& a, const patch_span& b) {
        return a.start != b.start ? a.start < b.start : a.patch_index < b.patch_index;
    });
}

bool same_patches(const conflict_range& range, const std::vector<stand>& involved) {
    if (range.sides.size() != involved.size()) return false;
    for (std::size_t i = 0; i < involved.size(); ++i)
        if (range.sides[i].patch_index != involved[i].patch_index) return false;
    return true;
}

void add_to_range(conflict_range& range, const std::vector<stand>& involved) {
    for (std::size_t i = 0; i < involved.size(); ++i) {
        conflict_side& side = range.sides[i];
        if (side.count >= sizeof side.bytes) continue;
        side.bytes[side.count] = involved[i].value;
        if (involved[i].kind == needs) side.needed = static_cast<std::uint16_t>(side.needed | (1u << side.count));
        ++side.count;
    }
}

// One address, the active spans over it: the patches that conflict there,
// into the ranges.
void judge_address(search& s, std::uint64_t address) {
    s.here.clear();
    for (std::size_t k : s.active) {
        const patch_span& span = s.spans[k];
        const auto at = span.offset + static_cast<std::size_t>(address - span.start);
        if (s.kinds[at] != untouched) s.here.push_back({span.patch_index, s.kinds[at], s.values[at]});
    }
    s.involved.clear();
    const stand* leaver = nullptr;
    bool several_left = false, needs_other = false;
    for (const stand& h : s.here)
        if (h.kind == leaves) {
            if (leaver == nullptr) leaver = &h;
            else if (h.value != leaver->value) several_left = true;
        }
    if (leaver != nullptr)
        for (const stand& h : s.here)
            if (h.kind == needs && h.value != leaver->value) needs_other = true;
    if (several_left) {
        s.involved = s.here;
    } else if (needs_other) {
        for (const stand& h : s.here)
            if (h.kind == leaves || h.value != leaver->value) s.involved.push_back(h);
    }
    if (s.involved.empty()) {
        s.open = false;
        return;
    }
    std::vector<conflict_range>& ranges = s.found.ranges;
    if (s.open && ranges.back().last + 1 == address && same_patches(ranges.back(), s.involved)) {
        ranges.back().last = address;
    } else {
        conflict_range range{address, address, {}};
        for (const stand& h : s.involved) range.sides.push_back({h.patch_index, {}, 0, 0});
        ranges.push_back(std::move(range));
        s.open = true;
    }
    add_to_range(ranges.back(), s.involved);
}

const unsigned char* values_at(const search& s, std::size_t k, std::uint64_t address) {
    const patch_span& span = s.spans[k];
    return s.values.data() + span.offset + static_cast<std::size_t>(address - span.start);
}

// Whether every active span leaves every byte from `from` to `to`.
bool all_leave(const search& s, std::uint64_t from, std::uint64_t to) {
    const auto length = static_cast<std::size_t>(to - from);
    for (std::size_t k : s.active) {
        const unsigned char* kinds = s.kinds.data() + (values_at(s, k, from) - s.values.data());
        for (std::size_t i = 0; i < length; ++i)
            if (kinds[i] != leaves) return false;
    }
    return true;
}

// Addresses `from` to `to` where every active span leaves a byte: where they
// all leave the same one, none conflicts; elsewhere all of them do. The most
// common case by far (variants of one patch), so taken a run at a time.
void judge_leaves(search& s, std::uint64_t from, std::uint64_t to) {
    const auto length = static_cast<std::size_t>(to - from);
    const unsigned char* first = values_at(s, s.active[0], from);
    s.here.clear();
    for (std::size_t k : s.active) s.here.push_back({s.spans[k].patch_index, leaves, 0});
    std::size_t i = 0;
    while (i < length) {
        bool same = true;
        for (std::size_t k = 1; k < s.active.size() && same; ++k) same = values_at(s, s.active[k], from)[i] == first[i];
        if (same) {
            s.open = false;
            ++i;
            continue;
        }
        const std::uint64_t address = from + i;
        std::vector<conflict_range>& ranges = s.found.ranges;
        if (!(s.open && ranges.back().last + 1 == address && same_patches(ranges.back(), s.here))) {
            conflict_range range{address, address, {}};
            for (const stand& h : s.here) range.sides.push_back({h.patch_index, {}, 0, 0});
            ranges.push_back(std::move(range));
            s.open = true;
        }
        ranges.back().last = address;
        for (std::size_t k = 0; k < s.active.size(); ++k) {
            conflict_side& side = ranges.back().sides[k];
            if (side.count >= sizeof side.bytes) continue;
            side.bytes[side.count++] = values_at(s, s.active[k], from)[i];
        }
        ++i;
    }
}

// The bytes of a cluster of records from several patches, address by
// address, with the spans over each.
void judge_cluster(search& s) {
    make_spans(s);
    s.active.clear();
    std::size_t next = 0;
    std::uint64_t address = s.spans[0].start;
    while (next < s.spans.size() || !s.active.empty()) {
        if (s.active.empty()) address = std::max(address, s.spans[next].start);
        for (; next < s.spans.size() && s.spans[next].start == address; ++next) {
            const auto place = std::upper_bound(s.active.begin(), s.active.end(), next, [&](std::size_t a, std::size_t b) {
                return s.spans[a].patch_index < s.spans[b].patch_index;
            });
            s.active.insert(place, next);
        }
        // Up to where the active spans change.
        std::uint64_t until = next < s.spans.size() ? s.spans[next].start : UINT64_MAX;
        for (std::size_t k : s.active) until = std::min(until, s.spans[k].end);
        if (s.active.size() < 2) {
            s.open = false;
            address = until;
        } else if (all_leave(s, address, until)) {
            judge_leaves(s, address, until);
            address = until;
        } else {
            for (; address < until; ++address) judge_address(s, address);
        }
        s.active.erase(std::remove_if(s.active.begin(), s.active.end(),
                                      [&](std::size_t k) { return s.spans[k].end <= address; }),
                       s.active.end());
    }
}

// Whether the records of extents `from` to `to` are all the same record:
// one place, the same old and new data. Then every patch leaves and needs the
// same there, as most often with variants of one patch, and the bytes need
// no closer look.
bool all_the_same(const search& s, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) __builtin_prefetch(s.extents[k].record->bytes);
    const patch_record& first = *s.extents[from].record;
    const std::size_t length = old_length(first) + new_length(first);
    for (std::size_t k = from + 1; k < to; ++k) {
        const patch_record& r = *s.extents[k].record;
        if (r.address != first.address || r.has_old != first.has_old || old_length(r) != old_length(first) ||
            new_length(r) != new_length(first) || (length > 0 && std::memcmp(r.bytes, first.bytes, length) != 0))
            return false;
    }
    return true;
}

// The extents from `i` on whose records overlap, directly or through others:
// one past the last; `several` says whether they are of several patches,
// `end` is one past the last address they cover.
std::size_t cluster_end(const search& s, std::size_t i, bool& several, std::uint64_t& end) {
    std::size_t last = i + 1;
    end = extent_end(s.extents[i]);
    several = false;
    for (; last < s.extents.size() && s.extents[last].address < end; ++last) {
        end = std::max(end, extent_end(s.extents[last]));
        several = several || s.extents[last].patch_index != s.extents[i].patch_index;
    }
    return last;
}

void take_members(search& s, std::size_t from, std::size_t to) {
    s.members.clear();
    for (std::size_t k = from; k < to; ++k) {
        const record_extent& e = s.extents[k];
        s.members.push_back({e.record, e.patch_index, e.record_index, e.address, extent_end(e)});
    }
}

// The pairs being found: each pair's place in `pairs` by its two patches.
struct pairing {
    std::vector<conflict_pair> pairs;
    std::unordered_map<std::uint64_t, std::size_t> at;
    std::vector<patch_span> by_patch;  // the cluster's spans, by patch and address
    std::vector<unsigned char> values, kinds, conflicting;  // of a piece of a range, side after side
};

// The addresses `from` on, `count` of them, where `mask` holds 1, as ranges
// of the pair of patches `first` and `second`; a range that continues the
// pair's last one grows it.
void add_pair_ranges(pairing& p, std::size_t first, std::size_t second, std::uint64_t from,
                     const unsigned char* mask, std::size_t count) {
    std::vector<address_range>* ranges = nullptr;
    for (std::size_t i = 0; i < count;) {
        const void* start = std::memchr(mask + i, 1, count - i);
        if (start == nullptr) return;
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(start) - mask);
        const void* stop = std::memchr(mask + i, 0, count - i);
        const std::size_t end = stop ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - mask) : count;
        if (ranges == nullptr) {
            const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(first)} << 32) |
                                      static_cast<std::uint32_t>(second);
            const auto [place, added] = p.at.try_emplace(key, p.pairs.size());
            if (added) p.pairs.push_back({first, second, {}});
            ranges = &p.pairs[place->second].ranges;
        }
        if (!ranges->empty() && ranges->back().last + 1 == from + i)
            ranges->back().last = from + end - 1;
        else
            ranges->push_back({from + i, from + end - 1});
        i = end;
    }
}

// What the patch of a side leaves and needs at `count` addresses from
// `from`, from its spans, into `values` and `kinds`. Every side of a range
// has a byte at each of its addresses: its spans cover the range.
void copy_side(const search& s, const pairing& p, std::size_t patch_index, std::uint64_t from, std::size_t count,
               unsigned char* values, unsigned char* kinds) {
    auto span = std::upper_bound(p.by_patch.begin(), p.by_patch.end(), std::make_pair(patch_index, from),
                                 [](const std::pair<std::size_t, std::uint64_t>& key, const patch_span& x) {
                                     return key.first != x.patch_index ? key.first < x.patch_index
                                                                       : key.second < x.start;
                                 });
    --span;
    for (std::size_t done = 0; done < count; ++span) {
        const std::uint64_t address = from + done;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(span->end - address, count - done));
        const std::size_t at = span->offset + static_cast<std::size_t>(address - span->start);
        std::memcpy(values + done, s.values.data() + at, length);
        std::memcpy(kinds + done, s.kinds.data() + at, length);
        done += length;
    }
}

// 1 in `mask` where two sides' values differ and one of them leaves its
// byte, 0 elsewhere, for `count` bytes rounded up to whole words, eight bytes
// a step: byte by byte this was half of a check --json of 40 patches over
// one range. Each byte is taken alone, so the order of bytes in a word does
// not matter.
void conflict_mask(const unsigned char* va, const unsigned char* vb, const unsigned char* ka,
                   const unsigned char* kb, unsigned char* mask, std::size_t count) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL, ones = 0x0101010101010101ULL;
    for (std::size_t i = 0; i < count; i += 8) {
        std::uint64_t x, y, k, l;
        std::memcpy(&x, va + i, 8);
        std::memcpy(&y, vb + i, 8);
        std::memcpy(&k, ka + i, 8);
        std::memcpy(&l, kb + i, 8);
        const std::uint64_t differ = x ^ y;
        // The top bit of each byte that is not 0.
        const std::uint64_t nonzero = (differ | ((differ & low7) + low7)) & ~low7;
        const std::uint64_t m = (nonzero >> 7) & (k | l) & ones * leaves;
        std::memcpy(mask + i, &m, 8);
    }
}

// The pairs of one range over addresses `first` to `last` (both in) of the
// cluster, a piece at a time: each side's bytes are taken once a piece, then
// each pair of sides conflicts where its bytes differ and one of the two
// leaves its byte (both have one at every address of the range).
void add_range_pairs(const search& s, pairing& p, const conflict_range& range, std::uint64_t first,
                     std::uint64_t last) {
    constexpr std::size_t piece = 4096;  // a multiple of 8, for conflict_mask
    const std::size_t sides = range.sides.size();
    if (p.values.size() < sides * piece) {
        p.values.resize(sides * piece);
        p.kinds.resize(sides * piece);
        p.conflicting.resize(piece);
    }
    for (std::uint64_t from = first; from <= last; from += piece) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(last - from + 1, piece));
        for (std::size_t k = 0; k < sides; ++k)
            copy_side(s, p, range.sides[k].patch_index, from, count, p.values.data() + k * piece,
                      p.kinds.data() + k * piece);
        for (std::size_t a = 0; a < sides; ++a) {
            for (std::size_t b = a + 1; b < sides; ++b) {
                const unsigned char* va = p.values.data() + a * piece;
                const unsigned char* vb = p.values.data() + b * piece;
                const unsigned char* ka = p.kinds.data() + a * piece;
                const unsigned char* kb = p.kinds.data() + b * piece;
                conflict_mask(va, vb, ka, kb, p.conflicting.data(), count);
                add_pair_ranges(p, range.sides[a].patch_index, range.sides[b].patch_index, from,
                                p.conflicting.data(), count);
            }
        }
        if (last - from < piece) break;
    }
}

}  // namespace

patch_conflicts find_conflicts(const std::vector<patch>& patches) {
    search s{.patches = patches};
    list_records(s);
    sort_by_key(s.extents, [](const record_extent& e) { return e.address; });
    // The records are asked for a little ahead of their clusters.
    constexpr std::size_t lead = 32;
    std::size_t asked = 0;
    for (std::size_t i = 0; i < s.extents.size();) {
        for (; asked < s.extents.size() && asked < i + lead; ++asked) __builtin_prefetch(s.extents[asked].record);
        bool several = false;
        std::uint64_t end = 0;
        const std::size_t last = cluster_end(s, i, several, end);
        if (several && !all_the_same(s, i, last)) {
            take_members(s, i, last);
            judge_cluster(s);
        } else {
            s.open = false;
        }
        i = last;
    }
    return std::move(s.found);
}

std::vector<conflict_pair> find_conflict_pairs(const std::vector<patch>& patches, const patch_conflicts& conflicts) {
    search s{.patches = patches};
    list_records(s);
    sort_by_key(s.extents, [](const record_extent& e) { return e.address; });
    pairing p;
    std::size_t next = 0;  // of conflicts.ranges
    for (std::size_t i = 0; i < s.extents.size() && next < conflicts.ranges.size();) {
        bool several = false;
        std::uint64_t end = 0;
        const std::size_t last = cluster_end(s, i, several, end);
        if (conflicts.ranges[next].first < end) {
            take_members(s, i, last);
            make_spans(s);
            p.by_patch = s.spans;
            std::sort(p.by_patch.begin(), p.by_patch.end(), [](const patch_span& a, const patch_span& b) {
                return a.patch_index != b.patch_index ? a.patch_index < b.patch_index : a.start < b.start;
            });
            // A range may go on into the next cluster, which touches this one.
            const std::uint64_t start = s.extents[i].address;
            for (std::size_t r = next; r < conflicts.ranges.size() && conflicts.ranges[r].first < end; ++r)
                add_range_pairs(s, p, conflicts.ranges[r], std::max(conflicts.ranges[r].first, start),
                                std::min(conflicts.ranges[r].last, end - 1));
            while (next < conflicts.ranges.size() && conflicts.ranges[next].last < end) ++next;
        }
        i = last;
    }
    std::sort(p.pairs.begin(), p.pairs.end(), [](const conflict_pair& a, const conflict_pair& b) {
        return a.first_patch != b.first_patch ? a.first_patch < b.first_patch : a.second_patch < b.second_patch;
    });
    return std::move(p.pairs);
}
