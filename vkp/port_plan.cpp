// The port plan: contexts searched in rounds of growing length, the free
// area, and references written anew for where their records and targets went.
#include "port_plan.h"

#include <algorithm>
#include <cstring>

#include "port_search.h"
#include "port_shift.h"
#include "text.h"

namespace {

// The lengths of surroundings tried beyond the shortest context, a round of
// four at a time: each round is one search of OLD and one of IMAGE for every
// place still open, so that most records cost one round.
constexpr std::size_t extra_lengths[] = {0, 8, 16, 32, 48, 64, 96, 128, 192, 256, 384, 512};
constexpr std::size_t extras_per_round = 4;
constexpr std::size_t rounds = sizeof extra_lengths / sizeof extra_lengths[0] / extras_per_round;

// The surroundings alone that tell where a record whose old data changed
// went.
constexpr std::size_t surroundings_lengths[] = {32, 64};

enum side : unsigned char { both_sides, left_side, right_side, side_count };

// A place to find in IMAGE: a record's bytes, or the target of a reference
// (no bytes of its own), with OLD's bytes around it.
struct place_job {
    std::uint64_t offset;           // in OLD
    std::size_t length;             // of the middle
    const unsigned char* middle;    // the bytes OLD holds there with the patch not applied
    const unsigned char* applied;   // with it applied; null when they are the same
    // What the rounds found.
    bool open = true;
    bool dead[side_count] = {};
    bool placed = false;
    bool already = false;
    std::uint64_t to = 0;  // IMAGE's offset
    bool refused = false;  // two finds disagree
    std::uint64_t several = 0;
    std::uint64_t several_where[2] = {};
    bool repeats_in_old = false;
    // Where the surroundings alone put it, or -1.
    std::int64_t by_left = -1;
    std::int64_t by_right = -1;
    bool surroundings_unsure = false;
};

// One pattern of a job's context: which job, with which middle, and how it
// lies around the middle.
struct candidate {
    std::size_t job;
    std::size_t left;   // bytes before the middle
    std::size_t right;  // bytes after it
    unsigned char side;
    bool applied;       // the applied middle
    bool surroundings;  // surroundings alone, without the middle
    std::size_t pattern;
};

// The union of the records' ranges in OLD, disjoint and by offset: bytes that
// are open in a context, as OLD may hold the patch applied or not.
struct ranges {
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> ends;
};

ranges union_of(std::vector<std::pair<std::uint64_t, std::uint64_t>> spans) {
    std::sort(spans.begin(), spans.end());
    ranges r;
    for (const auto& s : spans) {
        if (s.first == s.second) continue;
        if (!r.ends.empty() && s.first <= r.ends.back()) {
            r.ends.back() = std::max(r.ends.back(), s.second);
            continue;
        }
        r.starts.push_back(s.first);
        r.ends.push_back(s.second);
    }
    return r;
}

// The patterns' bytes and masks, in one store that grows as a round's
// patterns are made; the patterns point into it once it is complete.
struct pattern_store {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> masks;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // start and length of each
    std::vector<std::uint64_t> old_starts;  // where each lies in OLD
};

// Whether the 8 bytes can anchor a search: no byte four times in a row and at
// most two bytes 00 or FF. A pattern of FF bytes (the free area) or of a
// table's zeros has none, and its every window occurs hundreds of thousands
// of times in an image, each a comparison: such a context tells nothing and
// would cost the image's size times the patterns.
bool rare_window(const unsigned char* bytes) {
    std::size_t common = 0;
    for (std::size_t k = 0; k < 8; ++k) common += bytes[k] == 0x00 || bytes[k] == 0xFF;
    for (std::size_t k = 0; k + 4 <= 8; ++k)
        if (bytes[k] == bytes[k + 1] && bytes[k] == bytes[k + 2] && bytes[k] == bytes[k + 3]) return false;
    return common <= 2;
}

// Makes the pattern of OLD's bytes from `start` to `end`, with `middle` at
// `middle_at` over `middle_length` bytes and the patch's ranges elsewhere
// open. False when it has fewer than the shortest context's fixed bytes, or
// no rare window of 8 fixed bytes (rare_window) to anchor its search, or
// when OLD cannot be read there.
bool add_pattern(pattern_store& store, port_image& old_image, const ranges& open, std::uint64_t start,
                 std::uint64_t end, std::uint64_t middle_at, const unsigned char* middle, std::size_t middle_length) {
    const std::size_t first = store.bytes.size();
    const std::size_t length = static_cast<std::size_t>(end - start);
    const unsigned char* bytes = port_image_bytes(old_image, start, length);
    if (bytes == nullptr) return false;
    store.bytes.insert(store.bytes.end(), bytes, bytes + length);
    store.masks.insert(store.masks.end(), length, 0xFF);
    auto at = std::upper_bound(open.ends.begin(), open.ends.end(), start);
    for (std::size_t k = static_cast<std::size_t>(at - open.ends.begin()); k < open.starts.size() && open.starts[k] < end;
         ++k) {
        const std::uint64_t from = std::max(open.starts[k], start);
        const std::uint64_t to = std::min(open.ends[k], end);
        std::memset(store.masks.data() + first + (from - start), 0, static_cast<std::size_t>(to - from));
    }
    if (middle_length > 0) {
        std::memcpy(store.bytes.data() + first + (middle_at - start), middle, middle_length);
        std::memset(store.masks.data() + first + (middle_at - start), 0xFF, middle_length);
    }
    std::size_t fixed = 0;
    std::size_t run = 0;
    bool rare = false;
    for (std::size_t k = 0; k < length; ++k) {
        const bool on = store.masks[first + k] == 0xFF;
        fixed += on;
        run = on ? run + 1 : 0;
        rare = rare || (run >= 8 && rare_window(store.bytes.data() + first + k - 7));
    }
    if (fixed < port_shortest_context || !rare) {
        store.bytes.resize(first);
        store.masks.resize(first);
        return false;
    }
    store.spans.emplace_back(first, length);
    store.old_starts.push_back(start);
    return true;
}

// The occurrences of a candidate's pattern in OLD other than at its own
// place.
std::uint64_t elsewhere(const port_matches& m, std::uint64_t own) {
    const bool at_own = (m.count >= 1 && m.first[0] == own) || (m.count >= 2 && m.first[1] == own);
    return m.count - (at_own ? 1 : 0);
}

// A pattern of an earlier round, kept with its job: a longer pattern of the
// job with the same middle whose bytes in OLD hold it holds it too, at the
// same distance from its start, wherever it occurs in either image.
struct searched_pattern {
    bool applied;
    bool surroundings;
    std::uint64_t start;  // its bytes in OLD
    std::uint64_t end;
    port_matches in_old;
    port_matches in_image;
};

// The occurrences in `image` of `pattern`, which holds at `back` bytes from
// its start a pattern that occurs as `inner` says: false when `inner` does
// not list them all.
bool matches_around(port_image& image, const port_pattern& pattern, std::uint64_t back, const port_matches& inner,
                    port_matches& out) {
    if (inner.count > port_listed_matches) return false;
    out = port_matches{};
    for (std::uint64_t k = 0; k < inner.count; ++k) {
        if (inner.first[k] < back || !port_pattern_fits(image, pattern, inner.first[k] - back)) continue;
        if (out.count < port_listed_matches) out.first[out.count] = inner.first[k] - back;
        ++out.count;
    }
    return true;
}

// Settles the matches of a candidate's pattern from a shorter pattern of its
// job that it holds and that is listed whole in both images: false when no
// such pattern is among `inners`.
bool settle_by_inner(port_image& old_image, port_image& image, const candidate& c,
                     const port_pattern& pattern, std::uint64_t start, const std::vector<searched_pattern>& inners,
                     port_matches& in_old, port_matches& in_image) {
    const std::uint64_t end = start + pattern.length;
    for (const searched_pattern& inner : inners) {
        if (inner.applied != c.applied || inner.surroundings != c.surroundings || inner.start < start ||
            inner.end > end)
            continue;
        if (matches_around(old_image, pattern, inner.start - start, inner.in_old, in_old) &&
            matches_around(image, pattern, inner.start - start, inner.in_image, in_image))
            return true;
    }
    return false;
}

// Finds the round's patterns in both images. The contexts of a job grow
// around one another, and every occurrence of a longer one holds one of each
// shorter one it contains: so only the patterns that contain no other of
// their job are searched, and the rest are compared at the places of one
// they contain, from this round or an earlier one, where that one is listed
// whole in both images. The few whose shorter ones occur too often to be
// listed are searched after. The port row's first round of 8,000 patterns
// thus searches 2,300 of them, and a later round, whose patterns grow the
// first round's, mostly searches none and makes no pass over the images.
void search_round(port_image& old_image, port_image& image, const std::vector<candidate>& candidates,
                  const pattern_store& store, std::vector<std::vector<searched_pattern>>& searched,
                  std::vector<port_matches>& in_old, std::vector<port_matches>& in_image) {
    const std::size_t count = store.spans.size();
    std::vector<port_pattern> patterns;
    patterns.reserve(count);
    for (const auto& s : store.spans)
        patterns.push_back({store.bytes.data() + s.first, store.masks.data() + s.first, s.second});
    in_old.assign(count, port_matches{});
    in_image.assign(count, port_matches{});
    const auto search = [&](const std::vector<std::size_t>& chosen) {
        std::vector<port_pattern> list;
        list.reserve(chosen.size());
        for (const std::size_t k : chosen) list.push_back(patterns[candidates[k].pattern]);
        std::vector<port_matches> found_old;
        std::vector<port_matches> found_image;
        if (!list.empty()) find_port_patterns(old_image, image, list, found_old, found_image);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const candidate& c = candidates[chosen[i]];
            in_old[c.pattern] = found_old[i];
            in_image[c.pattern] = found_image[i];
        }
    };
    // A job's candidates come one after another, from `job_first` on.
    const auto holds_another = [&](std::size_t k, std::size_t job_first) {
        const candidate& c = candidates[k];
        const std::uint64_t start = store.old_starts[c.pattern];
        const std::uint64_t end = start + patterns[c.pattern].length;
        for (std::size_t o = job_first; o < candidates.size() && candidates[o].job == c.job; ++o) {
            const candidate& d = candidates[o];
            if (o == k || d.applied != c.applied || d.surroundings != c.surroundings) continue;
            const std::uint64_t inner = store.old_starts[d.pattern];
            if (inner >= start && inner + patterns[d.pattern].length <= end) return true;
        }
        return false;
    };
    const auto remember = [&](std::size_t k) {
        const candidate& c = candidates[k];
        const std::uint64_t start = store.old_starts[c.pattern];
        searched[c.job].push_back({c.applied, c.surroundings, start, start + patterns[c.pattern].length,
                                   in_old[c.pattern], in_image[c.pattern]});
    };
    std::vector<std::size_t> first;
    std::vector<std::size_t> later;
    std::vector<std::size_t> settled;
    for (std::size_t k = 0, job_first = 0; k < candidates.size(); ++k) {
        const candidate& c = candidates[k];
        if (candidates[job_first].job != c.job) job_first = k;
        if (settle_by_inner(old_image, image, c, patterns[c.pattern], store.old_starts[c.pattern], searched[c.job],
                            in_old[c.pattern], in_image[c.pattern]))
            settled.push_back(k);
        else
            (holds_another(k, job_first) ? later : first).push_back(k);
    }
    search(first);
    for (const std::size_t k : first) remember(k);
    std::vector<std::size_t> rest;
    for (const std::size_t k : later) {
        const candidate& c = candidates[k];
        if (!settle_by_inner(old_image, image, c, patterns[c.pattern], store.old_starts[c.pattern], searched[c.job],
                             in_old[c.pattern], in_image[c.pattern]))
            rest.push_back(k);
    }
    search(rest);
    for (const std::size_t k : settled) remember(k);
    for (const std::size_t k : later) remember(k);
}

// Takes what the round's patterns, found as `in_old` and `in_image` say, tell
// of each job.
void judge_round(std::vector<place_job>& jobs, const std::vector<candidate>& candidates,
                 const std::vector<port_matches>& in_old, const std::vector<port_matches>& in_image) {
    // A candidate's two middles (old and applied) are judged together: the
    // candidates of one context come one after the other, the old middle's
    // first.
    struct find {
        std::size_t job;
        std::uint64_t to;
        bool already;
    };
    std::vector<find> finds;
    for (std::size_t c = 0; c < candidates.size();) {
        const candidate& first = candidates[c];
        place_job& job = jobs[first.job];
        std::size_t end = c + 1;
        while (end < candidates.size() && candidates[end].job == first.job && candidates[end].side == first.side &&
               candidates[end].left == first.left && candidates[end].right == first.right &&
               candidates[end].surroundings == first.surroundings)
            ++end;
        const std::uint64_t own = job.offset - first.left;
        std::uint64_t old_elsewhere = 0;
        std::uint64_t image_count = 0;
        std::uint64_t where[2] = {};
        bool already = false;
        for (std::size_t k = c; k < end; ++k) {
            const port_matches& o = in_old[candidates[k].pattern];
            const port_matches& n = in_image[candidates[k].pattern];
            old_elsewhere += elsewhere(o, own);
            for (std::uint64_t m = 0; m < n.count && m < 2; ++m)
                if (image_count + m < 2) where[image_count + m] = n.first[m] + first.left;
            if (n.count == 1 && image_count == 0) already = candidates[k].applied;
            image_count += n.count;
        }
        if (first.surroundings) {
            if (old_elsewhere == 0 && image_count == 1) {
                const std::int64_t place = first.side == left_side
                                               ? static_cast<std::int64_t>(where[0])
                                               : static_cast<std::int64_t>(where[0]) -
                                                     static_cast<std::int64_t>(first.left);
                std::int64_t& by = first.side == left_side ? job.by_left : job.by_right;
                if (by >= 0 && by != place) job.surroundings_unsure = true;
                by = place;
            }
        } else if (old_elsewhere == 0) {
            if (image_count == 0) job.dead[first.side] = true;
            if (image_count == 1) finds.push_back({first.job, where[0], already});
            if (image_count >= 2) {
                job.several = image_count;
                job.several_where[0] = where[0];
                job.several_where[1] = where[1];
            }
        } else if (image_count >= 1) {
            job.repeats_in_old = true;
            if (image_count >= 2) {
                job.several = image_count;
                job.several_where[0] = where[0];
                job.several_where[1] = where[1];
            }
        }
        c = end;
    }
    // Every find of a job must name the same place.
    for (const find& f : finds) {
        place_job& job = jobs[f.job];
        if (job.refused) continue;
        if (job.placed && job.to != f.to) {
            job.refused = true;
            job.placed = false;
            job.several = 2;
            job.several_where[0] = std::min(job.to, f.to);
            job.several_where[1] = std::max(job.to, f.to);
            continue;
        }
        job.placed = true;
        job.to = f.to;
        job.already = f.already;
    }
}

// Places the jobs by context, in rounds of growing length.
void place_jobs(const port_images& images, port_image& old_image, port_image& image, const ranges& open,
                std::vector<place_job>& jobs) {
    std::vector<std::vector<searched_pattern>> searched(jobs.size());
    for (std::size_t round = 0; round < rounds; ++round) {
        pattern_store store;
        std::vector<candidate> candidates;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            place_job& job = jobs[j];
            if (!job.open) continue;
            const std::size_t shortest = std::max(port_shortest_context, job.length);
            for (std::size_t e = round * extras_per_round; e < (round + 1) * extras_per_round; ++e) {
                const std::size_t surrounding = shortest + extra_lengths[e] - job.length;
                if (surrounding > port_longest_surroundings + port_shortest_context) continue;
                for (unsigned char s = 0; s < side_count; ++s) {
                    if (job.dead[s] || (surrounding == 0 && s != both_sides)) continue;
                    const std::size_t left = s == both_sides ? surrounding / 2 : s == left_side ? surrounding : 0;
                    const std::size_t right = surrounding - left;
                    if (left > job.offset || job.offset + job.length + right > images.old_size) continue;
                    const std::uint64_t start = job.offset - left;
                    const std::uint64_t end = job.offset + job.length + right;
                    for (int applied = 0; applied < 2; ++applied) {
                        if (applied == 1 && job.applied == nullptr) continue;
                        if (!add_pattern(store, old_image, open, start, end, job.offset,
                                         applied == 1 ? job.applied : job.middle, job.length))
                            continue;
                        candidates.push_back({j, left, right, s, applied == 1, false, store.spans.size() - 1});
                    }
                }
            }
            if (round < sizeof surroundings_lengths / sizeof surroundings_lengths[0]) {
                const std::size_t e = surroundings_lengths[round];
                if (e <= job.offset &&
                    add_pattern(store, old_image, open, job.offset - e, job.offset, job.offset, nullptr, 0))
                    candidates.push_back({j, e, 0, left_side, false, true, store.spans.size() - 1});
                if (job.offset + job.length + e <= images.old_size &&
                    add_pattern(store, old_image, open, job.offset + job.length, job.offset + job.length + e,
                                job.offset, nullptr, 0))
                    candidates.push_back({j, 0, job.length, right_side, false, true, store.spans.size() - 1});
            }
        }
        if (candidates.empty()) break;
        std::vector<port_matches> in_old;
        std::vector<port_matches> in_image;
        search_round(old_image, image, candidates, store, searched, in_old, in_image);
        judge_round(jobs, candidates, in_old, in_image);
        for (place_job& job : jobs)
            job.open = job.open && !job.placed && !job.refused && !(job.dead[0] && job.dead[1] && job.dead[2]);
    }
}

// The place's reason once the rounds found none.
void settle_unplaced(const place_job& job, const port_images& images, port_place& place) {
    if (job.several >= 2) {
        place.reason = port_reason::found_several;
        place.found = job.several;
        place.where[0] = static_cast<std::uint32_t>(images.base + job.several_where[0]);
        place.where[1] = static_cast<std::uint32_t>(images.base + job.several_where[1]);
        return;
    }
    const std::int64_t by = job.by_left >= 0 ? job.by_left : job.by_right;
    if (!job.surroundings_unsure && by >= 0 && (job.by_left < 0 || job.by_right < 0 || job.by_left == job.by_right)) {
        place.reason = port_reason::old_data_differs;
        place.where[0] = static_cast<std::uint32_t>(images.base + static_cast<std::uint64_t>(by));
        return;
    }
    place.reason = job.repeats_in_old ? port_reason::not_unique_in_old : port_reason::not_found;
}

// Old data found once may be a copy that survived while the record's own
// place went, which nothing but OLD would tell: such a find stands only where
// another record within shift_piece_gap bytes was placed with the same shift
// (by its old data, a note, or as a neighbour whose old data hold at that
// shift). Records by address, each compared with the next ones within the
// gap, 16 at most.
void corroborate(const port_record* records, std::size_t count, std::vector<shift_place>& shifted) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i)
        if (shifted[i].how != shift_how::not_placed) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return records[a].address < records[b].address; });
    std::vector<bool> agreed(count, false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const std::int64_t shift = static_cast<std::int64_t>(shifted[i].to) - records[i].address;
        for (std::size_t m = k + 1; m < order.size() && m <= k + 16; ++m) {
            const std::size_t j = order[m];
            if (records[j].address - records[i].address > shift_piece_gap) break;
            if (static_cast<std::int64_t>(shifted[j].to) - records[j].address != shift) continue;
            agreed[i] = true;
            agreed[j] = true;
        }
    }
    for (const std::size_t i : order)
        if (!agreed[i] && shifted[i].how == shift_how::old_data) shifted[i] = {shift_how::not_placed, shifted[i].to, 1, 0};
}

// A record as the placing by shifts placed it.
void settle_shifted(const shift_place& s, const port_record& r, port_place& p) {
    switch (s.how) {
        case shift_how::old_data:
            p.how = port_how::old_data;
            break;
        case shift_how::neighbours:
            p.how = port_how::neighbours;
            break;
        case shift_how::note:
            p.how = port_how::note;
            break;
        case shift_how::not_placed:
            p.reason = !r.has_old       ? port_reason::no_old_data
                       : s.places >= 2  ? port_reason::found_several
                       : s.places == 1  ? port_reason::weak_evidence
                                        : port_reason::not_found;
            p.found = s.places;
            p.where[0] = s.to;
            p.where[1] = s.other;
            return;
    }
    p.to = s.to;
}

bool all_ff(const unsigned char* bytes, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (bytes[k] != 0xFF) return false;
    return count > 0;
}

std::uint32_t le32(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void put_le32(std::uint32_t w, unsigned char* b) {
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(w >> (8 * k));
}

std::int64_t sign_extend(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
}

// A reading of 4 bytes of new data as a reference: its kind, and its target
// as an offset in OLD.
struct reading {
    std::size_t offset;
    reference_kind kind;
    std::uint64_t target;  // in OLD
    std::uint32_t old_value;  // the address or word it led to
};

// The readings of a record's new data at `address`, by offset.
void read_references(const port_images& images, std::uint64_t reach, std::uint32_t address, const unsigned char* data,
                     std::size_t length, std::vector<reading>& out) {
    out.clear();
    const std::int64_t low = images.base;
    const std::int64_t high = low + static_cast<std::int64_t>(reach);
    for (std::size_t p = 0; p + 4 <= length; p += 2) {
        const std::int64_t at = static_cast<std::int64_t>(address) + static_cast<std::int64_t>(p);
        if (at % 2 != 0) continue;
        const unsigned h1 = unsigned{data[p]} | unsigned{data[p + 1]} << 8;
        const unsigned h2 = unsigned{data[p + 2]} | unsigned{data[p + 3]} << 8;
        if (h1 >= 0xF000 && h1 <= 0xF7FF && (h2 >= 0xF800 || (h2 >= 0xE800 && h2 <= 0xEFFF && (h2 & 1) == 0))) {
            const std::int64_t off = sign_extend(((h1 & 0x7FFu) << 12) | ((h2 & 0x7FFu) << 1), 23);
            const bool blx = h2 < 0xF800;
            const std::int64_t target = (blx ? ((at + 4) & ~std::int64_t{3}) : at + 4) + off;
            if (target >= low && target < high)
                out.push_back({p, blx ? reference_kind::thumb_blx : reference_kind::thumb_bl,
                               static_cast<std::uint64_t>(target - low), static_cast<std::uint32_t>(target)});
        }
        if (at % 4 != 0) continue;
        const std::uint32_t w = le32(data + p);
        if ((w & 0xFF000000u) == 0xEB000000u || (w & 0xFE000000u) == 0xFA000000u) {
            const bool blx = (w & 0xFE000000u) == 0xFA000000u;
            const std::int64_t target = at + 8 + sign_extend(w & 0xFFFFFFu, 24) * 4 + (blx ? ((w >> 24) & 1) * 2 : 0);
            if (target >= low && target < high)
                out.push_back({p, blx ? reference_kind::arm_blx : reference_kind::arm_bl,
                               static_cast<std::uint64_t>(target - low), static_cast<std::uint32_t>(target)});
        }
        if (w >= images.map && std::uint64_t{w} - images.map < reach)
            out.push_back({p, reference_kind::pointer, std::uint64_t{w} - images.map, w});
    }
}

// The 4 bytes of a reading written for the new address `at` of its first
// byte and its target's new offset in IMAGE; false when they cannot say it
// (out of reach, or an alignment that the instruction cannot keep).
bool write_reference(const port_images& images, const reading& r, std::int64_t at, std::uint64_t target,
                     const unsigned char* was, unsigned char* out, std::uint32_t& new_value) {
    std::memcpy(out, was, 4);
    const std::int64_t address = static_cast<std::int64_t>(images.base) + static_cast<std::int64_t>(target);
    switch (r.kind) {
        case reference_kind::thumb_bl:
        case reference_kind::thumb_blx: {
            if (at % 2 != 0) return false;
            const bool blx = r.kind == reference_kind::thumb_blx;
            const std::int64_t off = address - (blx ? ((at + 4) & ~std::int64_t{3}) : at + 4);
            if (off % (blx ? 4 : 2) != 0 || off < -(std::int64_t{1} << 22) || off >= (std::int64_t{1} << 22))
                return false;
            const unsigned h1 = 0xF000u | (static_cast<unsigned>(off >> 12) & 0x7FFu);
            const unsigned h2 = (unsigned{was[2]} | unsigned{was[3]} << 8) & 0xF800u;
            const unsigned h2_new = h2 | (static_cast<unsigned>(off >> 1) & 0x7FFu);
            out[0] = static_cast<unsigned char>(h1);
            out[1] = static_cast<unsigned char>(h1 >> 8);
            out[2] = static_cast<unsigned char>(h2_new);
            out[3] = static_cast<unsigned char>(h2_new >> 8);
            new_value = static_cast<std::uint32_t>(address);
            return true;
        }
        case reference_kind::arm_bl:
        case reference_kind::arm_blx: {
            if (at % 4 != 0) return false;
            const bool blx = r.kind == reference_kind::arm_blx;
            const std::int64_t off = address - (at + 8);
            if (off % (blx ? 2 : 4) != 0 || off < -(std::int64_t{1} << 25) || off >= (std::int64_t{1} << 25))
                return false;
            const std::uint32_t imm = static_cast<std::uint32_t>(off >> 2) & 0xFFFFFFu;
            const std::uint32_t w = blx ? 0xFA000000u | (static_cast<std::uint32_t>((off >> 1) & 1) << 24) | imm
                                        : 0xEB000000u | imm;
            put_le32(w, out);
            new_value = static_cast<std::uint32_t>(address);
            return true;
        }
        case reference_kind::pointer: {
            const std::uint64_t w = std::uint64_t{images.map} + target;
            if (w > UINT32_MAX) return false;
            put_le32(static_cast<std::uint32_t>(w), out);
            new_value = static_cast<std::uint32_t>(w);
            return true;
        }
    }
    return false;
}

// A record's range in OLD, for references whose target lies in a record.
struct record_range {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t record;
};

// The record whose range holds `offset`, or -1 when none of the few ranges
// that start below it does.
long record_holding(const std::vector<record_range>& by_start, std::uint64_t offset) {
    auto at = std::upper_bound(by_start.begin(), by_start.end(), offset,
                               [](std::uint64_t o, const record_range& r) { return o < r.start; });
    for (int step = 0; step < 16 && at != by_start.begin(); ++step) {
        --at;
        if (offset < at->end) return static_cast<long>(at->record);
    }
    return -1;
}

}  // namespace

bool plan_port(const port_images& images, const port_record* records, std::size_t count,
               std::vector<port_place>& out) {
    out.assign(count, port_place{});
    port_image old_image{images.old_image, images.old_size, images.read_old, images.read_old_context};
    port_image image{images.image, images.image_size, images.read_image, images.read_context};
    // Without OLD, the records are placed by their old data, their
    // neighbours' shift and their notes, and references reach over IMAGE.
    const bool from_old = images.old_size > 0;
    const std::uint64_t reach = from_old ? images.old_size : images.image_size;
    // The records' middles: old data, or OLD's own bytes where a record has
    // none, and with the patch applied its new data over them.
    std::vector<std::vector<unsigned char>> applied(count);
    std::vector<std::vector<unsigned char>> olds(count);  // OLD's bytes, where a record has no old data
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::vector<record_range> by_start;
    std::vector<place_job> jobs;
    std::vector<long> job_of(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const port_record& r = records[i];
        const std::size_t length = r.has_old ? std::max(r.old_length, r.new_length) : r.new_length;
        const std::uint64_t offset = std::uint64_t{r.address} - images.base;
        if (r.address < images.base || length == 0 || (from_old && offset + length > images.old_size)) {
            out[i].reason = port_reason::outside;
            continue;
        }
        spans.emplace_back(offset, offset + length);
        by_start.push_back({offset, offset + length, i});
        if (r.has_old && all_ff(r.old_data, r.old_length)) {
            out[i].how = port_how::free_area;
            continue;
        }
        if (!from_old) continue;
        if (!r.has_old) {
            const unsigned char* held = port_image_bytes(old_image, offset, length);
            if (held == nullptr) continue;
            olds[i].assign(held, held + length);
        }
        const unsigned char* middle = r.has_old ? r.old_data : olds[i].data();
        applied[i].assign(middle, middle + length);
        std::memcpy(applied[i].data(), r.new_data, r.new_length);
        const bool same = std::memcmp(applied[i].data(), middle, length) == 0;
        job_of[i] = static_cast<long>(jobs.size());
        place_job job;
        job.offset = offset;
        job.length = length;
        job.middle = middle;
        job.applied = same ? nullptr : applied[i].data();
        jobs.push_back(job);
    }
    const ranges open = union_of(spans);
    std::sort(by_start.begin(), by_start.end(),
              [](const record_range& a, const record_range& b) { return a.start < b.start; });
    // The references of the records, and the targets outside the patch's
    // records, placed by context with the records, in the same searches.
    std::vector<std::vector<reading>> readings(count);
    std::vector<std::uint64_t> target_offsets;
    for (std::size_t i = 0; i < count; ++i) {
        if (out[i].reason == port_reason::outside) continue;
        read_references(images, reach, records[i].address, records[i].new_data, records[i].new_length, readings[i]);
        for (const reading& g : readings[i])
            if (record_holding(by_start, g.target) < 0) target_offsets.push_back(g.target);
    }
    std::sort(target_offsets.begin(), target_offsets.end());
    target_offsets.erase(std::unique(target_offsets.begin(), target_offsets.end()), target_offsets.end());
    const std::size_t first_target = jobs.size();
    for (const std::uint64_t t : target_offsets) {
        place_job job;
        job.offset = t;
        job.length = 0;
        job.middle = nullptr;
        job.applied = nullptr;
        jobs.push_back(job);
    }
    std::vector<shift_place> shifted;
    if (from_old) {
        place_jobs(images, old_image, image, open, jobs);
    } else {
        std::vector<shift_record> list(count);
        for (std::size_t i = 0; i < count; ++i)
            list[i] = {records[i].address, records[i].has_old ? records[i].old_data : nullptr,
                       records[i].has_old ? records[i].old_length : 0};
        shifted.resize(count);
        place_by_shift(images.image, images.image_size, images.base, list.data(), count, images.patch_text,
                       images.text_length, shifted.data());
        corroborate(records, count, shifted);
    }
    // The records as the contexts (or the shifts) and the free area place
    // them.
    for (std::size_t i = 0; i < count; ++i) {
        port_place& p = out[i];
        const port_record& r = records[i];
        if (p.reason == port_reason::outside) continue;
        const std::uint64_t offset = std::uint64_t{r.address} - images.base;
        if (p.how == port_how::free_area) {
            const std::size_t length = std::max(r.old_length, r.new_length);
            const unsigned char* held =
                offset + length <= images.image_size ? port_image_bytes(image, offset, length) : nullptr;
            if (held != nullptr && all_ff(held, length)) {
                p.to = r.address;
            } else if (held != nullptr && std::memcmp(held, r.new_data, r.new_length) == 0 &&
                       (length == r.new_length || all_ff(held + r.new_length, length - r.new_length))) {
                p.to = r.address;
                p.already_there = true;
            } else {
                p.how = port_how::not_placed;
                p.reason = port_reason::free_area_taken;
            }
            continue;
        }
        if (!from_old) {
            settle_shifted(shifted[i], r, p);
            continue;
        }
        // A record whose bytes in OLD could not be read has no job: the plan
        // fails with the read.
        if (job_of[i] < 0) continue;
        const place_job& job = jobs[static_cast<std::size_t>(job_of[i])];
        if (!job.placed) {
            settle_unplaced(job, images, p);
            continue;
        }
        p.how = port_how::context;
        p.to = static_cast<std::uint32_t>(images.base + job.to);
        p.already_there = job.already;
    }
    // A record whose reference leads into a record that is not placed is not
    // placed either, and so on along the references: each record is taken
    // off once, through the list of the records that lead into it.
    std::vector<std::pair<std::size_t, std::size_t>> leads;  // (target record, record)
    for (std::size_t i = 0; i < count; ++i)
        for (const reading& g : readings[i]) {
            const long held = record_holding(by_start, g.target);
            if (held >= 0 && static_cast<std::size_t>(held) != i) leads.emplace_back(static_cast<std::size_t>(held), i);
        }
    std::sort(leads.begin(), leads.end());
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < count; ++i)
        if (out[i].how == port_how::not_placed) work.push_back(i);
    while (!work.empty()) {
        const std::size_t gone = work.back();
        work.pop_back();
        auto at = std::lower_bound(leads.begin(), leads.end(), std::make_pair(gone, std::size_t{0}));
        for (; at != leads.end() && at->first == gone; ++at) {
            port_place& p = out[at->second];
            if (p.how == port_how::not_placed) continue;
            p.how = port_how::not_placed;
            p.reason = port_reason::reference_not_placed;
            for (const reading& g : readings[at->second])
                if (record_holding(by_start, g.target) == static_cast<long>(gone))
                    p.where[0] = g.old_value;
            work.push_back(at->second);
        }
    }
    // The new data written anew where a reference's bytes change; two
    // readings over one byte must agree on what it becomes.
    for (std::size_t i = 0; i < count; ++i) {
        port_place& p = out[i];
        if (p.how == port_how::not_placed || readings[i].empty()) continue;
        const port_record& r = records[i];
        std::vector<unsigned char> data(r.new_data, r.new_data + r.new_length);
        std::vector<unsigned char> written(r.new_length, 0);
        bool fails = false;
        for (const reading& g : readings[i]) {
            const long held = record_holding(by_start, g.target);
            std::uint64_t target = 0;
            if (held >= 0) {
                const port_place& q = out[static_cast<std::size_t>(held)];
                const std::uint64_t from = std::uint64_t{records[static_cast<std::size_t>(held)].address} - images.base;
                target = g.target - from + (std::uint64_t{q.to} - images.base);
            } else {
                const std::size_t t = static_cast<std::size_t>(
                    std::lower_bound(target_offsets.begin(), target_offsets.end(), g.target) - target_offsets.begin());
                if (!jobs[first_target + t].placed) {
                    fails = true;
                    p.reason = port_reason::reference_not_placed;
                    p.where[0] = g.old_value;
                    break;
                }
                target = jobs[first_target + t].to;
            }
            unsigned char bytes[4];
            std::uint32_t new_value = 0;
            const std::int64_t at = static_cast<std::int64_t>(p.to) + static_cast<std::int64_t>(g.offset);
            if (!write_reference(images, g, at, target, r.new_data + g.offset, bytes, new_value)) {
                fails = true;
                p.reason = port_reason::reference_unwritable;
                p.where[0] = g.old_value;
                break;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                if (written[g.offset + k] != 0 && data[g.offset + k] != bytes[k]) {
                    fails = true;
                    p.reason = port_reason::two_readings;
                    p.where[0] = r.address + static_cast<std::uint32_t>(g.offset);
                }
                data[g.offset + k] = bytes[k];
                written[g.offset + k] = 1;
            }
            if (fails) break;
            if (new_value != g.old_value) p.retargeted.push_back({static_cast<std::uint32_t>(g.offset), g.old_value,
                                                                  new_value, g.kind});
        }
        if (fails) {
            p.how = port_how::not_placed;
            p.retargeted.clear();
            continue;
        }
        if (std::memcmp(data.data(), r.new_data, r.new_length) != 0) p.new_data = std::move(data);
    }
    // A record placed as already there holds the new data as they are now
    // written, or its place holds neither.
    for (std::size_t i = 0; i < count; ++i) {
        port_place& p = out[i];
        if (!p.already_there || p.new_data.empty()) continue;
        p.already_there = false;
        p.how = port_how::not_placed;
        p.reason = port_reason::old_data_differs;
        p.where[0] = p.to;
        p.retargeted.clear();
        p.new_data.clear();
    }
    return !old_image.failed && !image.failed;
}

std::string port_reason_text(const port_place& place) {
    char a[9] = {};
    char b[9] = {};
    put_hex_address(place.where[0], a);
    put_hex_address(place.where[1], b);
    switch (place.reason) {
        case port_reason::none:
            return "";
        case port_reason::not_found:
            return "not found in IMAGE";
        case port_reason::found_several:
            return "found " + std::to_string(place.found) + " times, at " + a + " and " + b;
        case port_reason::not_unique_in_old:
            return "not unique in OLD";
        case port_reason::old_data_differs:
            return std::string("old data differs at ") + a;
        case port_reason::free_area_taken:
            return "free area taken";
        case port_reason::reference_not_placed:
            return std::string("reference to ") + a + " not placed";
        case port_reason::reference_unwritable:
            return std::string("reference to ") + a + " cannot be written at the new place (out of reach or alignment)";
        case port_reason::two_readings:
            return std::string("two readings of a reference at ") + a;
        case port_reason::outside:
            return "outside OLD";
        case port_reason::no_old_data:
            return "no old data to find it by without --from";
        case port_reason::weak_evidence:
            return "its old data, found once, are too short, repeat themselves or share their shift with no "
                   "neighbour, which is too little to place it without --from";
    }
    return "";
}
