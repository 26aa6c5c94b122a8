// libFuzzer target: patches from chosen records against a small image, through
// check, apply and undo as vkptool plans them. The input is read as choices:
// the image's size, content and base address, then four bytes a record (its
// size class, its old data, its place, its pragma), so that records at every
// edge of the store and the pass come at once. It must never crash or read
// out of bounds (the sanitizers watch), check must say what apply does, and a
// patch given twice must not conflict with itself. The input's bytes are
// also a patch's first bytes for its header.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "conflicts.h"
#include "image_case.h"
#include "patch_header.h"

namespace {

constexpr std::size_t image_sizes[] = {0, 1, 64, 4096, 70000};
constexpr std::uint32_t bases[] = {0, 0x1000, 0xA0000000, 0xFFFF0000};

void decode(const std::uint8_t* data, std::size_t size, image_case& c, std::vector<record_choice>& choices) {
    c.image.assign(image_sizes[data[0] % 5], 0xFF);
    std::uint32_t seed = data[1];
    if (data[1] & 1)
        for (unsigned char& b : c.image) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    header_of(data, size, true);
    header_of(data, size, false);
    if (size < 3) return 0;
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
    return 0;
}
