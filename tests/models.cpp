// The models follow the editions' rules step by step, with nothing skipped and
// nothing kept between calls.
#include "models.h"

#include <algorithm>
#include <cstdio>

// Builds the expected listings in plain steps: one function formats a line with snprintf, and two
// others find the runs of differing bytes and hand them to it through add_line. The byte model
// grows a run pair by pair in a single pass. The block model notes each block's first and last
// difference and holds that run back until the next block is seen, since the two may have to be
// joined.
std::string model_patch_line(line_style style, std::uint32_t address,
                             const unsigned char* original, const unsigned char* patched,
                             std::size_t count) {
    const bool arrow = style == line_style::arrow;
    char piece[16];
    std::string line;
    auto add = [&](const char* format, unsigned value) {
        // The call to snprintf is evaluated before append runs, so piece is filled by the time it
        // is read. The longest piece, eight digits with colon, blank and ending zero, takes 11 of
        // the 16 bytes.
        line.append(piece, static_cast<std::size_t>(std::snprintf(piece, sizeof piece, format, value)));
    };
    add(style == line_style::vkp8 ? "%08X: " : "%06X: ", address);
    for (std::size_t i = 0; i < count; ++i) add(arrow ? "%02X " : "%02X", original[i]);
    line += arrow ? " -> " : " ";
    for (std::size_t i = 0; i < count; ++i) add(arrow ? "%02X " : "%02X", patched[i]);
    line += "\n";
    return line;
}

namespace {

void add_line(std::string& listing, line_style style, std::uint32_t address,
              const unsigned char* original, const unsigned char* patched, std::size_t count) {
    listing += model_patch_line(style, address, original, patched, count);
}

}  // namespace

std::string model_byte_listing(const std::vector<unsigned char>& original,
                               const std::vector<unsigned char>& patched,
                               std::uint32_t block_address, line_style style) {
    std::string listing;
    std::size_t next = 0;  // offset of the next pair in both files
    // Takes the next pair; false once either file has no byte left.
    auto take = [&](unsigned char& o, unsigned char& p) {
        if (next >= original.size() || next >= patched.size()) return false;
        o = original[next];
        p = patched[next];
        ++next;
        return true;
    };
    // Starts one below the block so that the first pair taken brings it to block_address; for
    // block 0 it wraps round and back.
    std::uint32_t address = block_address - 1;  // address of the last pair taken
    unsigned char o[16];
    unsigned char p[16];
    bool inputs_left = true;
    while (inputs_left && take(o[0], p[0])) {
        ++address;
        if (o[0] == p[0]) continue;
        std::uint32_t run_start = address;
        std::size_t k = 1;
        for (;;) {
            if (!take(o[k], p[k])) {
                inputs_left = false;
                break;
            }
            ++address;
            ++k;
            // Two equal pairs in a row end the run, while a single one stays inside it. k is at
            // least 2 here, so k - 2 is a valid index.
            if (o[k - 1] == p[k - 1] && o[k - 2] == p[k - 2]) break;
            // Ends the run at the last address of a group of eight. The test comes after a further
            // pair is taken, so a run that starts at address 7 goes on to 15: nine pairs, the
            // longest possible, which fit in the 16.
            if ((address & 7) == 7) break;
        }
        while (o[k - 1] == p[k - 1]) --k;
        // The loop above has dropped equal pairs from the tail; it stops at the first pair at the
        // latest, because that one differs.
        add_line(listing, style, run_start, o, p, k);
    }
    return listing;
}

std::string model_block_listing(const std::vector<unsigned char>& original,
                                const std::vector<unsigned char>& patched, int block_size,
                                std::uint32_t block_address) {
    std::string listing;
    // The held run's offsets in the previous block, the end exclusive; a run_start of -1 means
    // that no run is held.
    int run_start = -1;
    int run_end = -1;
    int prev_len = 0;
    std::uint32_t prev_address = 0;
    // Each holds one whole block, so block_size must lie between 1 and 256.
    std::vector<unsigned char> prev_original(256);
    std::vector<unsigned char> prev_patched(256);

    auto report = [&](std::uint32_t address, const unsigned char* o, const unsigned char* p, int n) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < n; ++i) {
            if (o[i] != p[i]) {
                if (first == -1) first = i;
                last = i + 1;
            }
        }
        // Joins the runs when at most four equal bytes part them. With prev_len 16, run_end 14 and
        // first 2 the gap is 2 + 2 = 4: the held run is stretched to 16 and this one starts at 0,
        // still as two lines.
        if (first != -1 && run_start != -1 && (prev_len - run_end) + first <= 4) {
            run_end = prev_len;
            first = 0;
        }
        if (run_start != -1) {
            // A run that stops one byte short of its block's end takes in that last equal byte
            // too.
            if (prev_len - run_end == 1) run_end = prev_len;
            add_line(listing, line_style::vkp8, prev_address + static_cast<std::uint32_t>(run_start),
                     prev_original.data() + run_start, prev_patched.data() + run_start,
                     static_cast<std::size_t>(run_end - run_start));
        }
        run_start = first;
        run_end = last;
        prev_len = n;
        prev_address = address;
        std::copy(o, o + n, prev_original.begin());
        std::copy(p, p + n, prev_patched.begin());
    };

    std::size_t length = std::min(original.size(), patched.size());
    std::uint32_t address = block_address;
    for (std::size_t at = 0; at < length; at += static_cast<std::size_t>(block_size)) {
        int n = static_cast<int>(std::min(length - at, static_cast<std::size_t>(block_size)));
        report(address, original.data() + at, patched.data() + at, n);
        address += static_cast<std::uint32_t>(n);
    }
    // An empty block has no difference, so this prints the run still held and reads nothing
    // through the pointers.
    report(address, original.data(), patched.data(), 0);
    return listing;
}
