// libFuzzer target: patches from chosen records against a small image, through
// check, apply and undo as vkptool plans them. The input is read as choices:
// the image's size, content and base address, then four bytes a record (its
// size class, its old data, its place, its pragma), so that records at every
// edge of the store and the pass come at once. It must never crash or read
// out of bounds (the sanitizers watch), check must say what apply does, and a
// patch given twice must not conflict with itself. The input's bytes are
// also a patch's first bytes for its header.
//
// With the top five bits of the base's byte set, the input makes a crowd
// instead: up to 4,096 small patches of two overlapping records each, all on
// one range or spread over an image of up to 4 MiB, after a patch of one
// record over the whole image or none, so that a path whose time grows with
// the patches times the span they share shows as a timeout (4,096 patches
// over 4 MiB make tens of gigabytes of compares for a check that compares
// the span for each patch).
// Check must judge each patch of the crowd as it judges it alone.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "conflicts.h"
#include "image_case.h"
#include "patch_header.h"

namespace {

constexpr std::size_t image_sizes[] = {0, 1, 64, 4096, 70000};
constexpr std::uint32_t bases[] = {0, 0x1000, 0xA0000000, 0xFFFF0000};

// The first `period` bytes again and again to the end: the crowd's largest
// image and its record over it made byte by byte took most of a second, the
// fuzzer's tracing of each loop's comparisons.
constexpr std::size_t period = 70000;

void repeat_period(unsigned char* bytes, std::size_t size) {
    for (std::size_t done = period; done < size; done *= 2)
        std::memcpy(bytes + done, bytes, std::min(done, size - done));
}

// FF bytes, or with data[1]'s low bit set, bytes from a generator it seeds.
void fill_image(const std::uint8_t* data, std::size_t size, image_bytes& image) {
    image.assign(size, 0xFF);
    std::uint32_t seed = data[1];
    if (data[1] & 1) {
        for (std::size_t i = 0; i < std::min(size, period); ++i)
            image[i] = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
        repeat_period(image.data(), size);
    }
}

void decode(const std::uint8_t* data, std::size_t size, image_case& c, std::vector<record_choice>& choices) {
    fill_image(data, image_sizes[data[0] % 5], c.image);
    c.base = bases[data[2] % 4];
    for (std::size_t at = 3; at + 4 <= size && choices.size() < 24; at += 4) {
        const std::uint8_t* r = data + at;
        record_choice choice{};
        choice.new_length = record_size_classes[r[0] % record_size_class_count];
        choice.old_kind = r[1] & 3;
        choice.old_extra = (r[1] >> 2) & 3;
        choice.place = (r[1] >> 4) % 3;
        choice.undo_off = (r[1] & 0x40) != 0;
        choice.position = static_cast<std::uint32_t>(r[2]) * 257u + r[3];
        choice.fill = static_cast<unsigned char>(r[0] ^ r[3]);
        choices.push_back(choice);
    }
}

// One input in 32: a crowd takes tens of times what another input takes.
bool crowd_chosen(const std::uint8_t* data) { return (data[2] & 0xF8) == 0xF8; }

// A crowd of thousands lies on an image of 4 MiB, where the span times the
// patches passes a timeout of seconds: the slowest input, and a rare one.
constexpr std::size_t crowd_image_sizes[] = {64, 4096, 70000};
constexpr std::size_t large_crowd_image_size = 4 * 1024 * 1024;

// Adds a record to a patch of the crowd, its pragmas at their defaults but
// undo as given.
void add_crowd_record(patch& p, std::uint32_t address, const unsigned char* old_data, std::size_t old_length,
                      bool has_old, const unsigned char* new_data, std::size_t new_length, bool undo_on) {
    vkp_record record{address, has_old, old_data, old_length, new_data, new_length, {}, p.records.size() + 1};
    for (int k = 0; k < vkp_pragma_count; ++k) record.pragmas[k] = vkp_pragma_defaults[k];
    record.pragmas[undo] = undo_on;
    add_record(p, record);
}

// The crowd's patches: data[0] the image's size, data[1] its bytes and
// data[2] its base as for one patch; data[3] whether a patch of one record
// over the whole image comes first (bit 0, without old data with bit 1) and
// whether the small patches lie on one range (bit 2); data[5] how many small
// patches, up to 64, or with data[4] FF up to 4,096 on the largest image
// (the crowds of thousands take a tenth of a second each under the
// sanitizers, and the fuzzer keeps its pace on the rest); then four bytes a
// small patch, taken in turn: its records' lengths (1 to 16 bytes each), where
// the second starts within the first and what its old data are (the image's,
// what the first leaves, other bytes, none), the new data's first byte, and
// whether undo is off.
void decode_crowd(const std::uint8_t* data, std::size_t size, image_bytes& image, std::uint32_t& base,
                  std::vector<patch>& patches) {
    base = bases[data[2] % 4];
    const bool large = size > 5 && data[4] == 0xFF;
    const std::size_t image_size = large ? large_crowd_image_size : crowd_image_sizes[data[0] % 3];
    fill_image(data, std::min<std::uint64_t>(image_size, 0x100000000u - base), image);
    const std::uint8_t flags = size > 3 ? data[3] : 0;
    const std::size_t count = size > 5 ? large ? (std::size_t{data[5]} % 16 + 1) << 8 : std::size_t{data[5]} % 64 + 1 : 1;
    const std::uint8_t* templates = data + std::min<std::size_t>(size, 6);
    const std::size_t template_count = size > 6 ? (size - 6) / 4 : 0;
    std::vector<unsigned char> old_data, new_data;
    if (flags & 1) {
        patch& p = patches.emplace_back();
        p.name = "whole.vkp";
        p.read = p.sound = true;
        // The image's bytes, each turned over.
        new_data.resize(image.size());
        for (std::size_t i = 0; i < std::min(image.size(), period); ++i)
            new_data[i] = static_cast<unsigned char>(~image[i]);
        repeat_period(new_data.data(), new_data.size());
        add_crowd_record(p, base, image.data(), image.size(), !(flags & 2), new_data.data(), new_data.size(), true);
        trim_patch(p);
    }
    const std::size_t room = image.size() - 32;  // two records reach 31 bytes past where the first starts
    std::uint32_t seed = data[1];
    for (std::size_t i = 0; i < count; ++i) {
        static const std::uint8_t none[4] = {};
        const std::uint8_t* t = template_count ? templates + 4 * (i % template_count) : none;
        const std::size_t first = 1 + t[0] % 16, second = 1 + t[0] / 16, inside = t[1] % first;
        const int old_kind = (t[1] >> 4) & 3;
        seed = seed * 1103515245u + 12345u;
        const std::size_t at = flags & 4 ? room / 2 : (seed >> 8) % room;
        unsigned char state[32];
        std::memcpy(state, image.data() + at, sizeof state);
        patch& p = patches.emplace_back();
        p.name = "crowd-" + std::to_string(i) + ".vkp";
        p.read = p.sound = true;
        const bool undo_on = !(t[3] & 1);
        auto add = [&](std::size_t from, std::size_t length, int kind) {
            old_data.resize(length);
            new_data.resize(length);
            for (std::size_t b = 0; b < length; ++b) {
                old_data[b] = kind == 0 ? image[at + from + b] : kind == 1 ? state[from + b]
                                                                          : static_cast<unsigned char>(0x5A ^ b);
                new_data[b] = static_cast<unsigned char>(t[2] + i + b * 7);
                state[from + b] = new_data[b];
            }
            add_crowd_record(p, static_cast<std::uint32_t>(base + at + from), old_data.data(), length, kind != 3,
                             new_data.data(), length, undo_on);
        };
        add(0, first, old_kind == 1 ? 0 : old_kind);
        add(inside, second, old_kind);
        trim_patch(p);
    }
}

bool same_view(const record_view& a, const record_view& b) {
    return a.state == b.state && a.differs_at == b.differs_at &&
           std::memcmp(a.held.bytes, b.held.bytes, sizeof a.held.bytes) == 0;
}

bool same_verdict(const patch_verdict& a, const patch_verdict& b) {
    if (a.records != b.records || a.applied != b.applied || a.only_applied != b.only_applied ||
        a.pending != b.pending || a.unchecked != b.unchecked || a.differ != b.differ || a.outside != b.outside ||
        a.with_old != b.with_old || a.with_old_differ != b.with_old_differ || a.changes != b.changes ||
        (a.views == nullptr) != (b.views == nullptr))
        return false;
    if (a.differ && (a.first_differing != b.first_differing || !same_view(a.first_differing_view, b.first_differing_view)))
        return false;
    for (std::size_t r = 0; a.views && r < a.records; ++r)
        if (!same_view(a.views[r], b.views[r])) return false;
    return true;
}

// The crowd through check, apply and undo, with and without --force; check of
// the crowd against check of a few of its patches alone (every patch alone
// would take a pass each).
void run_crowd(const std::uint8_t* data, std::size_t size) {
    image_bytes image;
    std::uint32_t base = 0;
    std::vector<patch> patches;
    decode_crowd(data, size, image, base, patches);
    const image_access access = access_to(image, base);
    std::vector<patch_verdict> verdicts;
    if (!judge_patches(access, patches, true, verdicts)) {
        std::fprintf(stderr, "check of the crowd failed to read\n");
        std::abort();
    }
    const std::size_t step = std::max<std::size_t>(1, patches.size() / 8);
    for (std::size_t i = 0; i < patches.size(); i += step) {
        std::vector<patch_verdict> alone;
        judge_patches(access, {patches[i]}, true, alone);
        if (!same_verdict(verdicts[i], alone[0])) {
            std::fprintf(stderr, "check of patch %zu in the crowd is not check of it alone\n", i);
            std::abort();
        }
    }
    const bool force = size > 3 && (data[3] & 8);
    plan_apply(access, patches, force);
    plan_undo(access, patches, force);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    header_of(data, size, true);
    header_of(data, size, false);
    if (size < 3) return 0;
    if (crowd_chosen(data)) {
        run_crowd(data, size);
        return 0;
    }
    image_case c;
    std::vector<record_choice> choices;
    decode(data, size, c, choices);
    build_image_case(c, choices);
    const std::string breach = property_breach(c);
    if (!breach.empty()) {
        std::fprintf(stderr, "%s\n", breach.c_str());
        std::abort();
    }
    // --force and two patches at once: only that nothing breaks.
    patch p;
    p.name = "case.vkp";
    read_patch_text(c.text, p);
    if (!p.sound) return 0;
    const std::vector<patch> twice{p, p};
    plan_apply(access_to(c.image, c.base), twice, true);
    plan_undo(access_to(c.image, c.base), twice, true);
    std::vector<patch_verdict> verdicts;
    judge_patches(access_to(c.image, c.base), twice, true, verdicts);
    conflict_search search;
    if (prepare_conflicts(access_to(c.image, c.base), twice, search) &&
        find_conflicts(search, {[](void*, const conflict_range&) {}, nullptr}) != 0) {
        std::fprintf(stderr, "a patch given twice conflicts with itself\n");
        std::abort();
    }
    // The second left out of the search: one patch alone conflicts with none.
    const std::vector<unsigned char> first_only{1, 0};
    conflict_search alone;
    if (prepare_conflicts(access_to(c.image, c.base), twice, alone, &first_only) &&
        find_conflicts(alone, {[](void*, const conflict_range&) {}, nullptr}) != 0) {
        std::fprintf(stderr, "a patch left out of the search conflicts\n");
        std::abort();
    }
    return 0;
}
