// Many byte patterns found in one pass: the anchors' windows, the scan that
// looks at one window in s, and the pieces joined where a match straddles two.
#include "byte_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The bytes of a window: 4, the fewest that tell firmware's code apart.
constexpr std::size_t window_length = 4;
// The most windows a scan passes over: beyond, an anchor's s windows fill
// the table faster than the scan gains.
constexpr std::size_t widest_stride = 64;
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

// How common each stretch of a pattern is likely to be in firmware, the lower
// the rarer: bytes 00 and FF fill free areas and tables, and a window of one
// byte repeated matches wherever they do. Kept as counts from the pattern's
// start, so that a stretch costs two subtractions whatever its length (a
// port's thousands of patterns of up to 500 bytes made counting each stretch
// anew a tenth of a search).
struct commonness_counts {
    std::vector<std::size_t> common;   // [k]: the bytes 00 or FF before k
    std::vector<std::size_t> repeats;  // [k]: the windows of one byte repeated that start before k
};

void count_commonness(const unsigned char* bytes, std::size_t length, commonness_counts& counts) {
    counts.common.assign(length + 1, 0);
    counts.repeats.assign(length + 1, 0);
    for (std::size_t k = 0; k < length; ++k) {
        const bool repeated = k + window_length <= length && bytes[k] == bytes[k + 1] && bytes[k] == bytes[k + 2] &&
                              bytes[k] == bytes[k + 3];
        counts.common[k + 1] = counts.common[k] + (bytes[k] == 0x00 || bytes[k] == 0xFF);
        counts.repeats[k + 1] = counts.repeats[k] + repeated;
    }
}

// The commonness of the `length` bytes from `start`: each byte 00 or FF
// counts 1, each window of one byte repeated within them 4.
std::size_t commonness(const commonness_counts& counts, std::size_t start, std::size_t length) {
    const std::size_t common = counts.common[start + length] - counts.common[start];
    const std::size_t repeats = counts.repeats[start + length + 1 - window_length] - counts.repeats[start];
    return common + 4 * repeats;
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

// Where the anchor of `anchor_length` whole fixed bytes (at least a window)
// starts in the pattern: the rarest-looking such stretch, the first of
// equals. `counts` is room for the pattern's counts.
std::size_t anchor_start(const unsigned char* bytes, const unsigned char* masks, std::size_t length,
                         std::size_t anchor_length, commonness_counts& counts) {
    count_commonness(bytes, length, counts);
    std::size_t best = 0;
    std::size_t best_score = SIZE_MAX;
    std::size_t run = 0;
    for (std::size_t k = 0; k < length; ++k) {
        run = masks[k] == 0xFF ? run + 1 : 0;
        if (run < anchor_length) continue;
        const std::size_t start = k + 1 - anchor_length;
        const std::size_t score = commonness(counts, start, anchor_length);
        if (score < best_score) {
            best = start;
            best_score = score;
        }
    }
    return best;
}

// Makes the scan's table and buckets from its entries.
void index_scan(stride_scan& scan) {
    // 64 places or more a window keep the table's false hits below one in
    // 64 windows looked at, each of which costs a lookup among the entries
    // and a branch mispredicted; 100 patterns of a stride of 13 take 128 KiB,
    // a port's 30,000 entries 2 MiB, and the most is 4 MiB. (With 16 places
    // the scan took half as long again; with at most 1 MiB, the port row's
    // CPU time was a tenth longer.)
    const unsigned table_bits = std::clamp(bits_for(scan.entries.size() * 64), 12u, 22u);
    const unsigned bucket_bits = std::clamp(bits_for(scan.entries.size()), 4u, table_bits);
    scan.table_shift = 32 - table_bits;
    scan.bucket_shift = 32 - bucket_bits;
    scan.held.assign(std::size_t{1} << table_bits, 0);
    for (const stride_scan::entry& e : scan.entries) scan.held[window_hash(e.window) >> scan.table_shift] = 1;
    // The entries put in their buckets by counting (a port's hundred
    // thousand entries took a sort as long as a scan of the image), and
    // within a bucket ordered by window and, within a window, the largest
    // `back` first: the starts it gives then come in increasing order. A
    // bucket holds about one entry, and few need a sort.
    const unsigned shift = scan.bucket_shift;
    scan.bucket_starts.assign((std::size_t{1} << bucket_bits) + 1, 0);
    for (const stride_scan::entry& e : scan.entries) ++scan.bucket_starts[(window_hash(e.window) >> shift) + 1];
    for (std::size_t b = 1; b < scan.bucket_starts.size(); ++b) scan.bucket_starts[b] += scan.bucket_starts[b - 1];
    std::vector<std::uint32_t> next(scan.bucket_starts.begin(), scan.bucket_starts.end() - 1);
    std::vector<stride_scan::entry> placed(scan.entries.size());
    for (const stride_scan::entry& e : scan.entries) placed[next[window_hash(e.window) >> shift]++] = e;
    const auto before = [](const stride_scan::entry& a, const stride_scan::entry& b) {
        return a.window != b.window ? a.window < b.window : a.back > b.back;
    };
    for (std::size_t b = 0; b + 1 < scan.bucket_starts.size(); ++b)
        if (scan.bucket_starts[b + 1] - scan.bucket_starts[b] >= 2)
            std::sort(placed.begin() + scan.bucket_starts[b], placed.begin() + scan.bucket_starts[b + 1], before);
    scan.entries = std::move(placed);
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
void scan_windows(byte_search& s, const unsigned char* bytes, std::uint64_t base, std::size_t length, bool last) {
    stride_scan& scan = s.scan;
    if (scan.entries.empty()) return;
    const std::uint64_t end = base + length;
    const std::size_t need = last ? window_length : scan.reach;
    if (end < need || scan.next_window > end - need) return;
    const std::size_t stop = static_cast<std::size_t>(end - need - base);
    const std::size_t stride = scan.stride;
    const unsigned shift = scan.table_shift;
    const unsigned char* held = scan.held.data();
    std::size_t i = static_cast<std::size_t>(scan.next_window - base);
    // Four windows at a time, their places tested together: the table
    // almost never holds one, and four loads that do not wait on each other
    // take little more time than one (2.5 times as fast as one at a time).
    // Each in a variable of its own: in an array, the compiler makes the
    // four multiplications one of vector registers, which SSE2 has not, and
    // the scan took a third longer.
    if (stop >= 3 * stride)
        for (; i <= stop - 3 * stride; i += 4 * stride) {
            const std::uint32_t w0 = window_at(bytes + i);
            const std::uint32_t w1 = window_at(bytes + i + stride);
            const std::uint32_t w2 = window_at(bytes + i + 2 * stride);
            const std::uint32_t w3 = window_at(bytes + i + 3 * stride);
            const unsigned char h0 = held[window_hash(w0) >> shift];
            const unsigned char h1 = held[window_hash(w1) >> shift];
            const unsigned char h2 = held[window_hash(w2) >> shift];
            const unsigned char h3 = held[window_hash(w3) >> shift];
            if ((h0 | h1 | h2 | h3) == 0) continue;
            if (h0 != 0) look_closer(s, scan, bytes, base, end, base + i, w0);
            if (h1 != 0) look_closer(s, scan, bytes, base, end, base + i + stride, w1);
            if (h2 != 0) look_closer(s, scan, bytes, base, end, base + i + 2 * stride, w2);
            if (h3 != 0) look_closer(s, scan, bytes, base, end, base + i + 3 * stride, w3);
        }
    for (; i <= stop; i += stride) {
        const std::uint32_t window = window_at(bytes + i);
        if (held[window_hash(window) >> shift] != 0) look_closer(s, scan, bytes, base, end, base + i, window);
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
    scan_windows(s, bytes, base, length, last);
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
    // The patterns that the scan finds, with their longest runs of fixed
    // bytes.
    std::vector<std::uint32_t> anchored;
    std::size_t stride = widest_stride;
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
        anchored.push_back(static_cast<std::uint32_t>(p));
        stride = std::min(stride, run + 1 - window_length);
    }
    stride_scan& scan = search.scan;
    scan.stride = stride;
    commonness_counts counts;
    for (const std::uint32_t pattern : anchored) {
        const std::size_t start = search.starts[pattern];
        const std::size_t anchor = anchor_start(search.bytes.data() + start, search.masks.data() + start,
                                                search.lengths[pattern], stride + window_length - 1, counts);
        for (std::size_t j = 0; j < stride; ++j) {
            const std::size_t back = anchor + j;
            scan.entries.push_back({window_at(search.bytes.data() + start + back), pattern, static_cast<std::uint32_t>(back)});
            scan.reach = std::max(scan.reach, search.lengths[pattern] - back);
        }
    }
    if (!anchored.empty()) index_scan(scan);
    // A window not yet looked at reaches back at most `longest` bytes to a
    // pattern's start and forward at most as many to its end.
    search.keep = 2 * longest;
}

void restart_search(byte_search& search) {
    search.scan.next_window = 0;
    search.next_everywhere = 0;
    search.tail.clear();
    search.position = 0;
    search.matches.assign(search.matches.size(), pattern_matches{});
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
