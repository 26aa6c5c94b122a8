// Image pairs for the port plan's tests and bench: an OLD image made from a
// seed, and a NEW image made of OLD's pieces with insertions, deletions and
// moved blocks between them, with the truth of where each OLD byte went.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace port_model {

using bytes = std::vector<unsigned char>;

// A piece of OLD that NEW holds: `length` bytes from `from` at `to`.
struct piece {
    std::size_t from;
    std::size_t length;
    std::size_t to;
};

struct image_pair {
    bytes old_image;
    bytes new_image;
    std::vector<piece> pieces;  // by `from`
};

// Firmware-like bytes: mostly random, with FF and 00 runs and, with
// `copies`, copies of other blocks (a firmware repeats its code and tables),
// so that some contexts repeat.
inline bytes firmware_bytes(std::mt19937& random, std::size_t size, bool copies = true) {
    bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>(random());
    std::uniform_int_distribution<std::size_t> at(0, size - 1);
    for (std::size_t k = 0; copies && k < size / 16384; ++k) {
        const std::size_t length = 64 + random() % 1024;
        const std::size_t from = at(random);
        const std::size_t to = at(random);
        if (from + length > size || to + length > size) continue;
        std::memmove(out.data() + to, out.data() + from, length);
    }
    for (std::size_t k = 0; k < size / 32768; ++k) {
        const std::size_t length = 16 + random() % 512;
        const std::size_t to = at(random);
        if (to + length <= size) std::memset(out.data() + to, k % 2 == 0 ? 0xFF : 0x00, length);
    }
    return out;
}

// NEW from OLD: OLD cut in pieces of 8 to 40 KiB, some of 2 to 8 KiB left
// out, new bytes of 2 to 8 KiB put between some, and some neighbouring
// pieces swapped (a moved block). Without `copies`, OLD holds no block twice:
// without OLD, nothing tells the copy that survived of a block from the
// block itself.
inline image_pair make_pair(std::uint32_t seed, std::size_t size, bool copies = true) {
    std::mt19937 random(seed);
    image_pair pair;
    pair.old_image = firmware_bytes(random, size, copies);
    std::vector<piece> order;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min(size - at, std::size_t{8192} + random() % 32768);
        order.push_back({at, length, 0});
        at += length;
        if (random() % 3 == 0) at += 2048 + random() % 6144;
    }
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        if (random() % 5 == 0) std::swap(order[k], order[k + 1]);
    for (piece& p : order) {
        if (random() % 3 == 0) {
            const bytes inserted = firmware_bytes(random, 2048 + random() % 6144);
            pair.new_image.insert(pair.new_image.end(), inserted.begin(), inserted.end());
        }
        p.length = std::min(p.length, size - std::min(size, p.from));
        p.to = pair.new_image.size();
        pair.new_image.insert(pair.new_image.end(), pair.old_image.begin() + static_cast<long>(p.from),
                              pair.old_image.begin() + static_cast<long>(p.from + p.length));
    }
    std::sort(order.begin(), order.end(), [](const piece& a, const piece& b) { return a.from < b.from; });
    pair.pieces = order;
    return pair;
}

// Where NEW holds OLD's `length` bytes from `from`, kept together (in one
// piece, or in pieces that follow each other in both), or -1 when they are
// not.
inline long truth_of(const image_pair& pair, std::size_t from, std::size_t length) {
    for (std::size_t k = 0; k < pair.pieces.size(); ++k) {
        const piece& p = pair.pieces[k];
        if (from < p.from || from >= p.from + p.length) continue;
        std::size_t end = p.from + p.length;
        for (std::size_t n = k + 1; end < from + length; ++n) {
            const piece& q = pair.pieces[n - 1];
            if (n >= pair.pieces.size() || pair.pieces[n].from != end || pair.pieces[n].to != q.to + q.length)
                return -1;
            end += pair.pieces[n].length;
        }
        return static_cast<long>(p.to + (from - p.from));
    }
    return -1;
}

}  // namespace port_model
