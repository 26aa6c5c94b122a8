// Many byte patterns found in one pass: the anchors' windows, the scans that
// look at one window in s, and the pieces joined where a match straddles two.
#include "byte_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The bytes of a window: 4, the fewest that tell firmware's code apart.
constexpr std::size_t window_length = 4;
// The scans look at one window in 1, 2, 4, ... or 32.
constexpr unsigned widest_level = 5;
// Knuth's multiplier: its top bits spread windows that differ in any byte.
constexpr std::uint32_t hash_multiplier = 0x9E3779B1u;

std::uint32_t window_at(const unsigned char* bytes) {
    std::uint32_t window;
    std::memcpy(&window, bytes, window_length);
    return window;
}

std::uint32_t window_hash(std::uint32_t window) { return window * hash_multiplier; }

// The fewest bits whose 2^bits is at least `count`.
unsigned bits_for(std::size_t count) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < count) ++bits;
    return bits;
}

// How common the window of `length` bytes is likely to be in firmware, the
// lower the rarer: bytes 00 and FF fill free areas and tables, and a window
// of one byte repeated matches wherever they do.
std::size_t commonness(const unsigned char* bytes, std::size_t length) {
    std::size_t score = 0;
    for (std::size_t k = 0; k < length; ++k) score += bytes[k] == 0x00 || bytes[k] == 0xFF;
    for (std::size_t k = 0; k + window_length <= length; ++k)
        score += 4 * (bytes[k] == bytes[k + 1] && bytes[k] == bytes[k + 2] && bytes[k] == bytes[k + 3]);
    return score;
}

// The longest run of whole fixed bytes in the masks.
std::size_t longest_fixed_run(const unsigned char* masks, std::size_t length) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t k = 0; k < length; ++k) {
        run = masks[k] == 0xFF ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Where the anchor of `anchor_length` whole fixed bytes starts in the
// pattern: the rarest-looking such stretch, the first of equals.
std::size_t anchor_start(const unsigned char* bytes, const unsigned char* masks, std::size_t length,
                         std::size_t anchor_length) {
    std::size_t best = 0;
    std::size_t best_score = SIZE_MAX;
    std::size_t run = 0;
    for (std::size_t k = 0; k < length; ++k) {
        run = masks[k] == 0xFF ? run + 1 : 0;
        if (run < anchor_length) continue;
        const std::size_t start = k + 1 - anchor_length;
        const std::size_t score = commonness(bytes + start, anchor_length);
        if (score < best_score) {
            best = start;
            best_score = score;
        }
    }
    return best;
}

// Makes the scan's bitmap and buckets from its entries.
void index_scan(stride_scan& scan) {
    // About 32 bits a window keeps the bitmap's false hits near one in 32
    // windows looked at, within 512 KiB.
    const unsigned bitmap_bits = std::clamp(bits_for(scan.entries.size() * 32), 12u, 22u);
    const unsigned bucket_bits = std::clamp(bits_for(scan.entries.size()), 4u, bitmap_bits);
    scan.bitmap_shift = 32 - bitmap_bits;
    scan.bucket_shift = 32 - bucket_bits;
    scan.bitmap.assign((std::size_t{1} << bitmap_bits) / 64, 0);
    for (const stride_scan::entry& e : scan.entries) {
        const std::uint32_t bit = window_hash(e.window) >> scan.bitmap_shift;
        scan.bitmap[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    const unsigned shift = scan.bucket_shift;
    // Within a window, the largest `back` first: the starts it gives then
    // come in increasing order.
    std::sort(scan.entries.begin(), scan.entries.end(), [shift](const stride_scan::entry& a, const stride_scan::entry& b) {
        const std::uint32_t ba = window_hash(a.window) >> shift;
        const std::uint32_t bb = window_hash(b.window) >> shift;
        if (ba != bb) return ba < bb;
        if (a.window != b.window) return a.window < b.window;
        return a.back > b.back;
    });
    scan.bucket_starts.assign((std::size_t{1} << bucket_bits) + 1, 0);
    for (const stride_scan::entry& e : scan.entries) ++scan.bucket_starts[(window_hash(e.window) >> shift) + 1];
    for (std::size_t b = 1; b < scan.bucket_starts.size(); ++b) scan.bucket_starts[b] += scan.bucket_starts[b - 1];
}

// Whether the pattern fits the bytes from `at` on, all of its length there.
bool fits(const byte_search& s, std::uint32_t pattern, const unsigned char* at) {
    const unsigned char* bytes = s.bytes.data() + s.starts[pattern];
    const unsigned char* masks = s.masks.data() + s.starts[pattern];
    for (std::size_t c = s.checked_starts[pattern]; c < s.checked_starts[pattern + 1]; ++c) {
        const std::uint32_t k = s.checked[c];
        if ((at[k] & masks[k]) != bytes[k]) return false;
    }
    return true;
}

void record(byte_search& s, std::uint32_t pattern, std::uint64_t offset) {
    pattern_matches& m = s.matches[pattern];
    ++m.count;
    if (m.offsets.size() < s.match_limit) m.offsets.push_back(offset);
}

// The patterns of the scan that have the window at `p` (in `bytes`, the
// image's bytes from `base` to `end`), each compared where it must start.
void look_closer(byte_search& s, const stride_scan& scan, const unsigned char* bytes, std::uint64_t base,
                 std::uint64_t end, std::uint64_t p, std::uint32_t window) {
    const std::uint32_t bucket = window_hash(window) >> scan.bucket_shift;
    for (std::uint32_t k = scan.bucket_starts[bucket]; k < scan.bucket_starts[bucket + 1]; ++k) {
        const stride_scan::entry& e = scan.entries[k];
        // A start before the image's first byte, or past its end.
        if (e.window != window || p < base + e.back) continue;
        const std::uint64_t start = p - e.back;
        if (start + s.lengths[e.pattern] > end) continue;
        if (fits(s, e.pattern, bytes + (start - base))) record(s, e.pattern, start);
    }
}

// Looks at the scan's windows in `bytes`, the image's `length` bytes from
// `base` on: those whose patterns lie in them whole, or with `last` every
// window up to the image's end.
void scan_windows(byte_search& s, stride_scan& scan, const unsigned char* bytes, std::uint64_t base,
                  std::size_t length, bool last) {
    const std::uint64_t end = base + length;
    const std::size_t need = last ? window_length : scan.reach;
    if (end < need || scan.next_window > end - need) return;
    const std::size_t stop = static_cast<std::size_t>(end - need - base);
    const std::size_t stride = scan.stride;
    const unsigned shift = scan.bitmap_shift;
    const std::uint64_t* bitmap = scan.bitmap.data();
    std::size_t i = static_cast<std::size_t>(scan.next_window - base);
    for (; i <= stop; i += stride) {
        const std::uint32_t window = window_at(bytes + i);
        const std::uint32_t bit = window_hash(window) >> shift;
        if ((bitmap[bit / 64] >> (bit % 64) & 1) != 0) look_closer(s, scan, bytes, base, end, base + i, window);
    }
    scan.next_window = base + i;
}

// Compares the patterns without an anchor at every offset of `bytes` (as
// scan_windows takes them) where they lie whole.
void compare_everywhere(byte_search& s, const unsigned char* bytes, std::uint64_t base, std::size_t length,
                        bool last) {
    if (s.everywhere.empty()) return;
    const std::uint64_t end = base + length;
    const std::size_t need = last ? 1 : s.everywhere_longest;
    if (end < need || s.next_everywhere > end - need) return;
    std::uint64_t t = s.next_everywhere;
    for (; t <= end - need; ++t)
        for (const std::uint32_t pattern : s.everywhere)
            if (t + s.lengths[pattern] <= end && fits(s, pattern, bytes + (t - base))) record(s, pattern, t);
    s.next_everywhere = t;
}

void search_all(byte_search& s, const unsigned char* bytes, std::uint64_t base, std::size_t length, bool last) {
    for (stride_scan& scan : s.scans) scan_windows(s, scan, bytes, base, length, last);
    compare_everywhere(s, bytes, base, length, last);
}

}  // namespace

void start_search(byte_search& search, const search_pattern* patterns, std::size_t count,
                  std::size_t match_limit) {
    search = byte_search{};
    search.match_limit = match_limit;
    search.matches.resize(count);
    search.checked_starts.push_back(0);
    std::size_t longest = 0;
    // The patterns that each stride's scan finds, with their anchors' starts.
    std::vector<std::pair<std::uint32_t, std::size_t>> anchored[widest_level + 1];
    for (std::size_t p = 0; p < count; ++p) {
        const search_pattern& pattern = patterns[p];
        const std::size_t start = search.bytes.size();
        search.starts.push_back(start);
        search.lengths.push_back(pattern.length);
        for (std::size_t k = 0; k < pattern.length; ++k) {
            search.bytes.push_back(pattern.bytes[k] & pattern.masks[k]);
            search.masks.push_back(pattern.masks[k]);
            if (pattern.masks[k] != 0) search.checked.push_back(static_cast<std::uint32_t>(k));
        }
        search.checked_starts.push_back(search.checked.size());
        longest = std::max(longest, pattern.length);
        if (pattern.length == 0) continue;
        const std::size_t run = longest_fixed_run(pattern.masks, pattern.length);
        if (run < window_length) {
            search.everywhere.push_back(static_cast<std::uint32_t>(p));
            search.everywhere_longest = std::max(search.everywhere_longest, pattern.length);
            continue;
        }
        unsigned level = 0;
        while (level < widest_level && (std::size_t{2} << level) + window_length - 1 <= run) ++level;
        const std::size_t anchor_length = (std::size_t{1} << level) + window_length - 1;
        anchored[level].emplace_back(static_cast<std::uint32_t>(p),
                                     anchor_start(search.bytes.data() + start, pattern.masks, pattern.length,
                                                  anchor_length));
    }
    for (unsigned level = 0; level <= widest_level; ++level) {
        if (anchored[level].empty()) continue;
        stride_scan scan;
        scan.stride = std::size_t{1} << level;
        for (const auto& [pattern, anchor] : anchored[level])
            for (std::size_t j = 0; j < scan.stride; ++j) {
                const std::size_t back = anchor + j;
                scan.entries.push_back({window_at(search.bytes.data() + search.starts[pattern] + back), pattern,
                                        static_cast<std::uint32_t>(back)});
                scan.reach = std::max(scan.reach, search.lengths[pattern] - back);
            }
        index_scan(scan);
        search.scans.push_back(std::move(scan));
    }
    // A window not yet looked at reaches back at most `longest` bytes to a
    // pattern's start and forward at most as many to its end.
    search.keep = 2 * longest;
}

void search_bytes(byte_search& search, const unsigned char* bytes, std::size_t length) {
    if (length == 0) return;
    const std::uint64_t piece_start = search.position;
    search.position += length;
    if (search.keep == 0) return;
    // The places that straddle the tail and the piece are searched in a copy
    // of both: the tail, then the piece's first `keep` bytes. What remains
    // unsearched after that lies in the piece whole.
    const std::size_t joined = std::min(length, search.keep);
    std::vector<unsigned char>& junction = search.junction;
    junction.assign(search.tail.begin(), search.tail.end());
    junction.insert(junction.end(), bytes, bytes + joined);
    search_all(search, junction.data(), piece_start - search.tail.size(), junction.size(), false);
    if (joined < length) search_all(search, bytes, piece_start, length, false);
    if (length >= search.keep)
        search.tail.assign(bytes + length - search.keep, bytes + length);
    else
        search.tail.assign(junction.end() - static_cast<std::ptrdiff_t>(std::min(junction.size(), search.keep)),
                           junction.end());
}

void end_search(byte_search& search) {
    search_all(search, search.tail.data(), search.position - search.tail.size(), search.tail.size(), true);
}
