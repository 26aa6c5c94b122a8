// The port plan's searches: each pattern is anchored by a window of fixed
// bytes, the anchors of all patterns sit in one hash table, and one pass over
// the image looks each window of the image up there and checks the patterns
// whose anchor it is in place.
#include "port_search.h"

#include <cstring>

namespace {

constexpr std::size_t anchor_length = 8;

// The window of `anchor_length` fixed bytes that anchors a pattern: the first
// one whose bytes are not all the same (a run of 00 or FF occurs everywhere
// in a firmware), else the first one; -1 when none is fixed throughout.
long anchor_of(const port_pattern& p) {
    long first = -1;
    std::size_t fixed = 0;
    for (std::size_t k = 0; k < p.length; ++k) {
        fixed = p.mask[k] == 0xFF ? fixed + 1 : 0;
        if (fixed < anchor_length) continue;
        const std::size_t at = k + 1 - anchor_length;
        if (first < 0) first = static_cast<long>(at);
        for (std::size_t j = at + 1; j <= k; ++j)
            if (p.bytes[j] != p.bytes[at]) return static_cast<long>(at);
    }
    return first;
}

std::uint64_t window_at(const unsigned char* bytes) {
    std::uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

std::size_t slot_of(std::uint64_t w, std::size_t mask) {
    w ^= w >> 29;
    w *= 0xBF58476D1CE4E5B9ull;
    w ^= w >> 32;
    return static_cast<std::size_t>(w) & mask;
}

bool matches_at(const port_pattern& p, const unsigned char* at) {
    for (std::size_t k = 0; k < p.length; ++k)
        if (((at[k] ^ p.bytes[k]) & p.mask[k]) != 0) return false;
    return true;
}

void note_match(port_matches& m, std::uint64_t offset) {
    if (m.count < 2) m.first[m.count] = offset;
    ++m.count;
}

}  // namespace

void find_port_patterns(const unsigned char* image, std::size_t size, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& out) {
    out.assign(patterns.size(), port_matches{});
    // The anchored patterns chained by the slot of their anchor; the rest
    // (no window fixed throughout) checked at every offset.
    std::size_t slots = 16;
    while (slots < patterns.size() * 2) slots *= 2;
    std::vector<long> head(slots, -1);
    std::vector<long> next(patterns.size(), -1);
    std::vector<long> anchors(patterns.size(), -1);
    std::vector<std::size_t> unanchored;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].length == 0 || patterns[i].length > size) continue;
        anchors[i] = anchor_of(patterns[i]);
        if (anchors[i] < 0) {
            unanchored.push_back(i);
            continue;
        }
        const std::size_t s = slot_of(window_at(patterns[i].bytes + anchors[i]), slots - 1);
        next[i] = head[s];
        head[s] = static_cast<long>(i);
    }
    for (std::size_t at = 0; at + anchor_length <= size; ++at) {
        const std::uint64_t w = window_at(image + at);
        for (long i = head[slot_of(w, slots - 1)]; i >= 0; i = next[static_cast<std::size_t>(i)]) {
            const port_pattern& p = patterns[static_cast<std::size_t>(i)];
            const std::size_t anchor = static_cast<std::size_t>(anchors[static_cast<std::size_t>(i)]);
            if (at < anchor || at - anchor + p.length > size) continue;
            if (window_at(p.bytes + anchor) != w) continue;
            if (matches_at(p, image + at - anchor)) note_match(out[static_cast<std::size_t>(i)], at - anchor);
        }
    }
    for (const std::size_t i : unanchored)
        for (std::size_t at = 0; at + patterns[i].length <= size; ++at)
            if (matches_at(patterns[i], image + at)) note_match(out[i], at);
}
