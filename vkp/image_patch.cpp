// Patches against an image, in one pass over the records sorted by offset.
#include "image_patch.h"

#include <algorithm>
#include <cstring>

namespace {

// The first run that ends after `from`.
std::vector<write_run>::const_iterator run_after(const image_writes& writes, std::uint64_t from) {
    return std::partition_point(writes.runs.begin(), writes.runs.end(), [from](const write_run& run) {
        return std::uint64_t{run.offset} + run.length <= from;
    });
}

}  // namespace

std::uint64_t next_written(const image_writes& writes, std::uint64_t from) {
    const auto run = run_after(writes, from);
    return run == writes.runs.end() ? UINT64_MAX : std::max<std::uint64_t>(from, run->offset);
}

void put_writes(const image_writes& writes, std::uint64_t offset, unsigned char* piece, std::size_t length) {
    const std::uint64_t end = offset + length;
    for (auto run = run_after(writes, offset); run != writes.runs.end() && run->offset < end; ++run) {
        const std::uint64_t from = std::max<std::uint64_t>(offset, run->offset);
        const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{run->offset} + run->length);
        std::memcpy(piece + static_cast<std::size_t>(from - offset), run->bytes + static_cast<std::size_t>(from - run->offset),
                    static_cast<std::size_t>(to - from));
    }
}

namespace {

enum class pass_mode { check, apply, undo };

// A record inside the image, by its offset there, the length of its longer
// data (UINT32_MAX for 2^32 - 1 bytes and more, looked up then) and its
// number among the records of all the patches: 12 bytes, so that a record,
// its place and its run of writes stay within 64 bytes, and the pass finds
// where records end without reaching into the patches.
struct record_place {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t index;
};

// A run of places whose records overlap one another, directly or through
// others: what one of them writes may change how another is judged.
struct cluster {
    std::size_t first;
    std::size_t last;  // one past
    std::uint64_t end;
};

// A record of a read, found among the patches: 16 bytes, as the patches and
// a patch's records number below 2^32.
struct found_record {
    const patch_record* record;
    std::uint32_t patch_index;
    std::uint32_t record_index;
};

// The state of one pass over the records: what it reads, what it fills in,
// and the room it uses again.
struct pass {
    const image_access& image;
    const std::vector<patch>& patches;
    pass_mode mode;
    bool force = false;
    bool verbose = false;
    std::vector<patch_verdict>* verdicts = nullptr;  // check
    patch_plan* plan = nullptr;                      // apply and undo
    std::vector<std::size_t> first_index{};  // of each patch's first record, and the count after the last
    std::vector<std::uint32_t> owner{};      // the patch of each placed record, by its number
    // Each record by its number: found through its patch's list of blocks, a
    // record took two more misses of the cache (3% of a check of 10,000
    // patches).
    std::vector<const patch_record*> record_at{};
    std::vector<record_place> places{};
    std::vector<cluster> clusters{};
    std::vector<std::uint32_t> members{};
    std::vector<found_record> found{};  // of the places of one read
    std::vector<std::size_t> groups{};  // undo: where each patch's members start
    std::vector<unsigned char> window{}, own{}, state{}, left{}, back{};
    std::vector<unsigned char> undoing{};  // undo: which records of a patch are undone
    // With force: by patch, its records with old data that differ or lie
    // outside the image, for patch_notes::fits_nowhere.
    std::vector<std::uint32_t> unfit_with_old{};
};

// The patch of record `index` among all the patches' records.
std::size_t patch_of(const pass& s, std::size_t index) { return s.owner[index]; }

const patch_record& record_of(const pass& s, std::size_t index, std::size_t& pi, std::size_t& ri) {
    pi = patch_of(s, index);
    ri = index - s.first_index[pi];
    return *s.record_at[index];
}

std::uint64_t place_end(const pass& s, const record_place& place) {
    if (place.length < UINT32_MAX) return std::uint64_t{place.offset} + place.length;
    std::size_t pi = 0, ri = 0;
    return std::uint64_t{place.offset} + held_length(record_of(s, place.index, pi, ri));
}

bool equal_bytes(const unsigned char* a, const unsigned char* b, std::size_t count) {
    return count == 0 || std::memcmp(a, b, count) == 0;
}

// The record against `held`, the image's bytes over its longer data; `left`,
// when given, what its patch leaves over its new data.
record_state judge(const patch_record& r, const unsigned char* held, const unsigned char* left) {
    const byte_span fresh = new_data(r);
    const bool applied =
        equal_bytes(fresh.data(), held, fresh.size()) || (left && equal_bytes(left, held, fresh.size()));
    const bool applicable = r.has_old && equal_bytes(r.bytes, held, old_length(r));
    if (applied && applicable) return record_state::applied_and_applicable;
    if (applied) return record_state::applied;
    if (applicable) return record_state::applicable;
    return r.has_old ? record_state::differs : record_state::unchecked;
}

// The record's view where the image holds `held` over its `expected` data:
// of one that differs, the first byte that does and the image's bytes around
// it, which messages show.
record_view view_of(record_state state, const unsigned char* held, byte_span expected) {
    record_view view{state, {}};
    if (state != record_state::differs || held == nullptr) return view;
    const std::size_t length = expected.size();
    const auto first = std::mismatch(held, held + length, expected.data()).first - held;
    view.differs_at = static_cast<std::uint32_t>(first == static_cast<std::ptrdiff_t>(length) ? 0 : first);
    const std::size_t from = shown_from(view.differs_at, length);
    std::memcpy(view.held.bytes, held + from, std::min(length - from, shown_bytes));
    return view;
}

bool misfits(record_state state) { return state == record_state::differs || state == record_state::outside; }

// check: the record counted into its patch's verdict.
void tally(pass& s, const patch_record& r, std::size_t pi, std::size_t ri, record_state state,
           const unsigned char* held) {
    patch_verdict& v = (*s.verdicts)[pi];
    // The view only where it is kept: most records fit, and without -v their
    // bytes are not shown.
    if (s.verbose) v.views[ri] = view_of(state, held, expected_data(r));
    if (r.has_old) {
        ++v.with_old;
        if (misfits(state)) ++v.with_old_differ;
    }
    if (misfits(state)) {
        if (state == record_state::outside) ++v.outside;
        // The records come by offset: the first is the one of lowest index.
        if (v.differ++ == 0 || ri < v.first_differing) {
            v.first_differing = static_cast<std::uint32_t>(ri);
            v.first_differing_view = view_of(state, held, expected_data(r));
        }
    } else if (state == record_state::applied || state == record_state::applied_and_applicable) {
        ++v.applied;
        if (state == record_state::applied) ++v.only_applied;
    } else {
        ++v.pending;
        if (state == record_state::unchecked) ++v.unchecked;
    }
}

void note_warning(pass& s, std::size_t pi, warning_kind kind, const record_note& note) {
    patch_notes& n = s.plan->notes[pi];
    std::deque<record_note>& firsts = s.plan->first_notes;
    const std::size_t k = warning_slot(kind);
    if (n.count[k]++ == 0) {
        n.first[k] = static_cast<std::uint32_t>(firsts.size());
        firsts.push_back(note);
    } else if (note.record_index < firsts[n.first[k]].record_index) {
        firsts[n.first[k]] = note;
    }
}

void note_misfit(pass& s, std::size_t pi, const record_note& note) {
    patch_plan& plan = *s.plan;
    ++plan.notes[pi].misfits;
    if (note.view.state == record_state::outside) ++plan.notes[pi].misfits_outside;
    ++plan.misfit_count;
    // The first ten by order, whatever order they come in.
    const misfit m{pi, note};
    const auto later = std::upper_bound(plan.misfits.begin(), plan.misfits.end(), m, [](const misfit& a, const misfit& b) {
        return a.patch_index != b.patch_index ? a.patch_index < b.patch_index
                                              : a.note.record_index < b.note.record_index;
    });
    if (later - plan.misfits.begin() >= static_cast<std::ptrdiff_t>(misfits_kept)) return;
    plan.misfits.insert(later, m);
    if (plan.misfits.size() > misfits_kept) plan.misfits.pop_back();
}

// apply: what the record's state makes of it; true when its new data are to
// be written.
bool act_on(pass& s, std::size_t pi, std::size_t ri, record_state state, const unsigned char* held) {
    const patch_record& r = s.patches[pi].records[ri];
    const record_note note{static_cast<std::uint32_t>(ri), view_of(state, held, old_data(r)), false};
    if (s.force && r.has_old && misfits(state)) ++s.unfit_with_old[pi];
    switch (state) {
    case record_state::outside: note_misfit(s, pi, note); return false;  // not even --force writes there
    case record_state::applied:
        if (r.warn_if_new_exists) note_warning(s, pi, warning_kind::applied_already, note);
        return false;
    case record_state::applied_and_applicable: return false;
    case record_state::applicable: return true;
    case record_state::unchecked:
        if (r.warn_no_old) note_warning(s, pi, warning_kind::unchecked, note);
        return true;
    case record_state::differs:
        if (!s.force) {
            note_misfit(s, pi, note);
            return false;
        }
        note_warning(s, pi, warning_kind::forced, note);
        return true;
    }
    return false;
}

void undo_problem(pass& s, std::size_t pi, const record_note& note) {
    if (s.force && s.patches[pi].records[note.record_index].has_old) ++s.unfit_with_old[pi];
    if (s.force)
        note_warning(s, pi, note.view.state == record_state::outside ? warning_kind::left_outside : warning_kind::left,
                     note);
    else
        note_misfit(s, pi, note);
}

// undo: whether the record (whose undo is enabled) is to be undone where the
// image holds `held`; `left` and `back`, when given, what its patch leaves
// and what undoing the patch leaves over its new data.
bool undo_decision(pass& s, std::size_t pi, std::size_t ri, const unsigned char* held, const unsigned char* left,
                   const unsigned char* back) {
    const patch_record& r = s.patches[pi].records[ri];
    const byte_span fresh = new_data(r);
    if (!r.has_old) {
        record_note note{static_cast<std::uint32_t>(ri), {}, true};
        note.view.state = record_state::differs;
        undo_problem(s, pi, note);
        return false;
    }
    const bool applied = equal_bytes(fresh.data(), held, fresh.size()) || (left && equal_bytes(left, held, fresh.size()));
    const bool undone =
        equal_bytes(r.bytes, held, old_length(r)) || (back && equal_bytes(back, held, fresh.size()));
    if (applied && !undone) return true;
    if (undone) {
        // The warning shows no bytes.
        if (!applied && r.warn_if_old_exists)
            note_warning(s, pi, warning_kind::undone_already, record_note{static_cast<std::uint32_t>(ri), {}, false});
        return false;
    }
    undo_problem(s, pi, record_note{static_cast<std::uint32_t>(ri), view_of(record_state::differs, held, fresh), false});
    return false;
}

void add_run(image_writes& writes, std::uint64_t offset, const unsigned char* bytes, std::uint64_t length) {
    // A run's length is 32-bit; a cluster may reach 2^32 bytes.
    constexpr std::uint64_t longest = std::uint64_t{1} << 31;
    while (length > 0) {
        const std::uint64_t part = std::min(length, longest);
        writes.runs.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(part), bytes});
        offset += part;
        bytes += static_cast<std::size_t>(part);
        length -= part;
    }
}

// A record that overlaps no other, its image bytes at `held`.
void take_alone(pass& s, const found_record& found, std::uint64_t offset, const unsigned char* held) {
    const std::size_t pi = found.patch_index, ri = found.record_index;
    const patch_record& r = *found.record;
    if (s.mode == pass_mode::check) {
        const record_state state = judge(r, held, nullptr);
        tally(s, r, pi, ri, state, held);
        if (state == record_state::applicable || state == record_state::unchecked) (*s.verdicts)[pi].changes = true;
    } else if (s.mode == pass_mode::apply) {
        const record_state state = judge(r, held, nullptr);
        if (act_on(s, pi, ri, state, held)) add_run(s.plan->writes, offset, r.bytes + old_length(r), new_length(r));
    } else if (r.undo && undo_decision(s, pi, ri, held, nullptr, nullptr)) {
        add_run(s.plan->writes, offset, r.bytes, new_length(r));
    }
}

// What the records of one patch in a cluster (members[from] to members[to])
// leave there, written into `left` in their order: the bytes that the
// patch's later records may overwrite are judged by it.
void fill_left(pass& s, std::size_t from, std::size_t to, std::uint64_t start) {
    for (std::size_t m = from; m < to; ++m) {
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        if (new_length(r) > 0) std::memcpy(s.left.data() + at, r.bytes + old_length(r), new_length(r));
    }
}

// The records of one patch in a cluster (members[from] to members[to], by
// their order) judged in turn against `state`, the image's bytes from
// `start` on as the records before them leave it, and written into it as
// apply writes them.
void apply_group(pass& s, std::size_t from, std::size_t to, std::uint64_t start) {
    const bool alone = to - from == 1;
    if (!alone) fill_left(s, from, to, start);
    for (std::size_t m = from; m < to; ++m) {
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        unsigned char* held = s.state.data() + at;
        const record_state state = judge(r, held, alone ? nullptr : s.left.data() + at);
        bool write = false;
        if (s.mode == pass_mode::check) {
            tally(s, r, pi, ri, state, held);
            write = state == record_state::applicable || state == record_state::unchecked;
        } else {
            write = act_on(s, pi, ri, state, held);
        }
        if (write && new_length(r) > 0) std::memcpy(held, r.bytes + old_length(r), new_length(r));
    }
}

// The records of one patch in a cluster undone together against `state`.
void undo_group(pass& s, std::size_t from, std::size_t to, std::uint64_t start) {
    const bool alone = to - from == 1;
    if (!alone) {
        fill_left(s, from, to, start);
        // Each byte back to the old data of the first record that writes it.
        for (std::size_t m = to; m-- > from;) {
            std::size_t pi = 0, ri = 0;
            const patch_record& r = record_of(s, s.members[m], pi, ri);
            const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
            if (r.undo && r.has_old && new_length(r) > 0) std::memcpy(s.back.data() + at, r.bytes, new_length(r));
        }
    }
    s.undoing.assign(to - from, 0);
    for (std::size_t m = from; m < to; ++m) {
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        if (!r.undo) continue;
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        s.undoing[m - from] = undo_decision(s, pi, ri, s.state.data() + at, alone ? nullptr : s.left.data() + at,
                                            alone ? nullptr : s.back.data() + at);
    }
    for (std::size_t m = to; m-- > from;) {
        if (!s.undoing[m - from]) continue;
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        if (new_length(r) > 0) std::memcpy(s.state.data() + at, r.bytes, new_length(r));
    }
}

// The end of the group of members that starts at `from`: the members of one
// patch.
std::size_t group_end(const pass& s, std::size_t from) {
    const std::size_t pi = patch_of(s, s.members[from]);
    std::size_t to = from + 1;
    while (to < s.members.size() && s.members[to] < s.first_index[pi + 1]) ++to;
    return to;
}

// check: the records of one patch in a cluster (members[from] to
// members[to]), the image's bytes from `start` on at `bytes`, judged as apply
// of the patch alone takes them. Judging and writing them reach only the
// bytes they cover, and apply of the patch changes a byte only where a
// record's new data lie: so `state` takes the image's bytes over these
// records alone, and the work follows the bytes of the patch's records, not
// the cluster's span (10,000 patches of two records inside one record of 16
// MiB: 13.1 s when each patch compared and copied the span, 0.46 s so).
void check_group(pass& s, std::size_t from, std::size_t to, std::uint64_t start, const unsigned char* bytes) {
    for (std::size_t m = from; m < to; ++m) {
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        std::memcpy(s.state.data() + at, bytes + at, held_length(r));
    }
    apply_group(s, from, to, start);
    for (std::size_t m = from; m < to; ++m) {
        std::size_t pi = 0, ri = 0;
        const patch_record& r = record_of(s, s.members[m], pi, ri);
        const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
        if (!equal_bytes(s.state.data() + at, bytes + at, new_length(r))) {
            (*s.verdicts)[pi].changes = true;
            return;
        }
    }
}

// Records that overlap, their image bytes from `start` on at `bytes`: taken
// patch by patch by the order of their records, in check each patch from the
// image as it is, in apply each from where the ones before it leave it, and
// in undo in reverse.
void take_together(pass& s, const cluster& c, std::uint64_t start, const unsigned char* bytes) {
    s.members.clear();
    for (std::size_t i = c.first; i < c.last; ++i) s.members.push_back(s.places[i].index);
    std::sort(s.members.begin(), s.members.end());
    const auto span = static_cast<std::size_t>(c.end - start);
    if (s.mode == pass_mode::check) {
        for (std::size_t from = 0; from < s.members.size();) {
            const std::size_t to = group_end(s, from);
            if (to - from == 1) {
                // A patch's one record here: judged against the image as it
                // is, as a record alone (most clusters are variants of one
                // patch, a record each).
                std::size_t pi = 0, ri = 0;
                const patch_record& r = record_of(s, s.members[from], pi, ri);
                const auto at = static_cast<std::size_t>(std::uint64_t{r.address} - s.image.base - start);
                const found_record found{&r, static_cast<std::uint32_t>(pi), static_cast<std::uint32_t>(ri)};
                take_alone(s, found, start + at, bytes + at);
            } else {
                // Room for the span; each group puts there the image's bytes
                // over its records.
                s.state.resize(std::max(s.state.size(), span));
                s.left.resize(std::max(s.left.size(), span));
                check_group(s, from, to, start, bytes);
            }
            from = to;
        }
        return;
    }
    s.state.assign(bytes, bytes + span);
    s.left.resize(std::max(s.left.size(), span));
    if (s.mode == pass_mode::undo) s.back.resize(std::max(s.back.size(), span));
    if (s.mode == pass_mode::apply) {
        for (std::size_t from = 0; from < s.members.size();) {
            const std::size_t to = group_end(s, from);
            apply_group(s, from, to, start);
            from = to;
        }
    } else {
        s.groups.clear();
        for (std::size_t from = 0; from < s.members.size();) {
            const std::size_t to = group_end(s, from);
            s.groups.push_back(from);
            from = to;
        }
        for (std::size_t g = s.groups.size(); g-- > 0;)
            undo_group(s, s.groups[g], g + 1 < s.groups.size() ? s.groups[g + 1] : s.members.size(), start);
    }
    if (std::memcmp(s.state.data(), bytes, span) == 0) return;
    s.plan->writes.chunks.emplace_back(new unsigned char[span]);
    std::memcpy(s.plan->writes.chunks.back().get(), s.state.data(), span);
    add_run(s.plan->writes, start, s.plan->writes.chunks.back().get(), span);
}

// A record outside the image, judged without a read.
void take_outside(pass& s, std::size_t pi, std::size_t ri) {
    const patch_record& r = s.patches[pi].records[ri];
    const record_note note{static_cast<std::uint32_t>(ri), {record_state::outside, {}}, false};
    if (s.mode == pass_mode::check)
        tally(s, r, pi, ri, record_state::outside, nullptr);
    else if (s.mode == pass_mode::apply)
        act_on(s, pi, ri, record_state::outside, nullptr);
    else if (r.undo)
        undo_problem(s, pi, note);
}

// Lists every record of the sound patches: those outside the image judged at
// once, the others placed by offset.
void place_records(pass& s) {
    // Lists of the size they come to, not the room that growing leaves.
    std::size_t records = 0;
    for (const patch& p : s.patches) records += p.records.size();
    s.first_index.reserve(s.patches.size() + 1);
    s.owner.reserve(records);
    s.record_at.reserve(records);
    s.places.reserve(records);
    s.first_index.assign(1, 0);
    for (std::size_t pi = 0; pi < s.patches.size(); ++pi) {
        const patch& p = s.patches[pi];
        s.first_index.push_back(s.first_index.back() + p.records.size());
        // A look-up rather than a search among thousands of patches for each
        // record the pass meets.
        s.owner.insert(s.owner.end(), p.records.size(), static_cast<std::uint32_t>(pi));
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) s.record_at.push_back(&p.records[ri]);
        if (!p.sound) continue;
        if (s.verdicts) {
            (*s.verdicts)[pi].records = static_cast<std::uint32_t>(p.records.size());
            if (s.verbose) (*s.verdicts)[pi].views = std::make_unique<record_view[]>(p.records.size());
        }
        std::size_t outside = 0;
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& r = p.records[ri];
            const std::uint64_t offset = std::uint64_t{r.address} - s.image.base;
            if (r.address < s.image.base || offset + held_length(r) > s.image.size) ++outside;
        }
        if (s.plan && outside > 0 && outside == p.records.size()) {
            s.plan->notes[pi].every_record_outside = true;
            // One misfit for the whole patch, unless undo --force leaves its
            // records one by one.
            if (!s.force || s.mode == pass_mode::apply) {
                s.plan->misfit_count += p.records.size();
                continue;
            }
        }
        for (std::size_t ri = 0; ri < p.records.size(); ++ri) {
            const patch_record& r = p.records[ri];
            const std::uint64_t offset = std::uint64_t{r.address} - s.image.base;
            if (r.address < s.image.base || offset + held_length(r) > s.image.size)
                take_outside(s, pi, ri);
            else
                s.places.push_back({static_cast<std::uint32_t>(offset),
                                    static_cast<std::uint32_t>(std::min<std::size_t>(held_length(r), UINT32_MAX)),
                                    static_cast<std::uint32_t>(s.first_index[pi] + ri)});
        }
    }
}

// The records that overlap from place `first` on.
cluster cluster_from(const pass& s, std::size_t first) {
    cluster c{first, first + 1, place_end(s, s.places[first])};
    while (c.last < s.places.size() && s.places[c.last].offset < c.end) {
        c.end = std::max(c.end, place_end(s, s.places[c.last]));
        ++c.last;
    }
    return c;
}

// The pass itself: a few large reads of the image rather than one a record
// (75,000 reads of the image were 86% of the system time of a check of 2,000
// patches), only where records lie, and no image bytes kept but for one read.
bool run_pass(pass& s) {
    place_records(s);
    sort_by_key(s.places, [](const record_place& p) { return p.offset; });
    constexpr std::uint64_t reach = 128 * 1024;
    s.window.resize(reach);
    for (std::size_t i = 0; i < s.places.size();) {
        // The clusters of one read: the first whole, then each that ends
        // within reach of its start.
        const std::uint64_t start = s.places[i].offset;
        s.clusters.assign(1, cluster_from(s, i));
        std::uint64_t end = s.clusters[0].end;
        while (s.clusters.back().last < s.places.size()) {
            const cluster next = cluster_from(s, s.clusters.back().last);
            if (next.end > start + reach) break;
            end = std::max(end, next.end);
            s.clusters.push_back(next);
        }
        unsigned char* bytes = s.window.data();
        if (end - start > reach) {
            s.own.resize(static_cast<std::size_t>(end - start));
            bytes = s.own.data();
        }
        // The records lie all over memory, in the order of their patches:
        // asked for while the read runs, and those alone in their clusters
        // found for the judging. A cluster finds its records itself: where
        // a crowd lies on one range, finding each took 16 bytes a record.
        s.found.clear();
        for (const cluster& c : s.clusters) {
            for (std::size_t k = c.first; k < c.last; ++k) {
                std::size_t pi = 0, ri = 0;
                const patch_record* record = &record_of(s, s.places[k].index, pi, ri);
                __builtin_prefetch(record);
                if (c.last - c.first == 1)
                    s.found.push_back({record, static_cast<std::uint32_t>(pi), static_cast<std::uint32_t>(ri)});
            }
        }
        if (end > start && !s.image.read(s.image.context, start, bytes, static_cast<std::size_t>(end - start)))
            return false;
        // The records have come in meanwhile; their bytes are asked for now.
        for (std::size_t k = i; k < s.clusters.back().last; ++k)
            __builtin_prefetch(s.record_at[s.places[k].index]->bytes);
        std::size_t next_found = 0;
        for (const cluster& c : s.clusters) {
            const std::uint64_t at = s.places[c.first].offset;
            if (c.last - c.first == 1)
                take_alone(s, s.found[next_found++], at, bytes + static_cast<std::size_t>(at - start));
            else
                take_together(s, c, at, bytes + static_cast<std::size_t>(at - start));
        }
        i = s.clusters.back().last;
    }
    return true;
}

// With force, which patches fit nowhere: their records with old data that
// the command takes, at least two, against those of them that did not fit.
void note_fits_nowhere(pass& s) {
    for (std::size_t pi = 0; pi < s.patches.size(); ++pi) {
        const patch& p = s.patches[pi];
        if (!p.sound) continue;
        const std::size_t with_old = records_with_old(p, s.mode == pass_mode::undo);
        s.plan->notes[pi].fits_nowhere = with_old >= 2 && s.unfit_with_old[pi] == with_old;
    }
}

patch_plan plan(const image_access& image, const std::vector<patch>& patches, pass_mode mode, bool force) {
    patch_plan result;
    result.notes.resize(patches.size());
    result.undo = mode == pass_mode::undo;
    pass s{.image = image, .patches = patches, .mode = mode, .force = force, .plan = &result};
    if (force) s.unfit_with_old.assign(patches.size(), 0);
    if (!run_pass(s)) result.read_failed = true;
    if (force && !result.read_failed) note_fits_nowhere(s);
    return result;
}

}  // namespace

std::size_t records_with_old(const patch& p, bool undo) {
    std::size_t count = 0;
    for (std::size_t ri = 0; ri < p.records.size(); ++ri)
        count += p.records[ri].has_old && (!undo || p.records[ri].undo);
    return count;
}

bool judge_patches(const image_access& image, const std::vector<patch>& patches, bool verbose,
                   std::vector<patch_verdict>& verdicts) {
    verdicts.clear();
    verdicts.resize(patches.size());
    pass s{.image = image, .patches = patches, .mode = pass_mode::check, .verbose = verbose, .verdicts = &verdicts};
    return run_pass(s);
}

patch_plan plan_apply(const image_access& image, const std::vector<patch>& patches, bool force) {
    return plan(image, patches, pass_mode::apply, force);
}

patch_plan plan_undo(const image_access& image, const std::vector<patch>& patches, bool force) {
    return plan(image, patches, pass_mode::undo, force);
}

record_state judge_record(const patch_record& r, const unsigned char* held, const unsigned char* left) {
    return judge(r, held, left);
}
