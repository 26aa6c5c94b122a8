// libFuzzer target: the search for many byte patterns, against trying every
// offset. The input is read as choices: the number of patterns, the size of
// the pieces the image comes in, the match limit, then four bytes a pattern
// (where in the image it is taken from, its length, which of its bytes are
// wildcards or nibbles), then the image. Patterns taken from the image match
// at least once, so that the anchors, the pieces' edges and the limits are
// all met; the search must find exactly the matches every offset tried
// finds, and never read outside its pieces (the sanitizers watch).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "byte_search.h"

namespace {

struct fuzz_pattern {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> masks;
};

constexpr std::size_t settings = 3;
constexpr std::size_t pattern_choice = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < settings) return 0;
    const std::size_t count = 1 + data[0] % 8;
    const std::size_t piece = 1 + data[1];
    const std::size_t limit = data[2] & 0x80 ? 100000 : data[2] % 4;
    if (size < settings + count * pattern_choice) return 0;
    const std::uint8_t* image = data + settings + count * pattern_choice;
    const std::size_t image_size = size - settings - count * pattern_choice;
    static const unsigned char masks[] = {0x00, 0xF0, 0x0F};
    std::vector<fuzz_pattern> patterns(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint8_t* c = data + settings + p * pattern_choice;
        const std::size_t length = 1 + c[2] % 72;
        const std::size_t from = image_size == 0 ? 0 : (std::size_t{c[0]} | std::size_t{c[1]} << 8) % image_size;
        for (std::size_t k = 0; k < length; ++k) {
            // Past the image's end, bytes that may still match elsewhere.
            patterns[p].bytes.push_back(from + k < image_size ? image[from + k] : static_cast<unsigned char>(k));
            // One byte in (c[3] >> 4) + 2 is a wildcard or a nibble.
            const bool loose = (k + c[3]) % ((c[3] >> 4) + 2) == 0 && (c[3] & 8) != 0;
            patterns[p].masks.push_back(loose ? masks[(k + c[3]) % 3] : 0xFF);
        }
    }
    std::vector<search_pattern> given;
    for (const fuzz_pattern& p : patterns) given.push_back({p.bytes.data(), p.masks.data(), p.bytes.size()});
    byte_search search;
    start_search(search, given.data(), given.size(), limit);
    for (std::size_t at = 0; at < image_size; at += piece) {
        const std::size_t length = std::min(piece, image_size - at);
        // A piece of its own, so that a read past it is seen.
        const std::vector<unsigned char> part(image + at, image + at + length);
        search_bytes(search, part.data(), part.size());
    }
    end_search(search);
    for (std::size_t p = 0; p < count; ++p) {
        const fuzz_pattern& pattern = patterns[p];
        const std::size_t length = pattern.bytes.size();
        std::uint64_t matches = 0;
        std::vector<std::uint64_t> first;
        for (std::size_t at = 0; at + length <= image_size; ++at) {
            bool fit = true;
            for (std::size_t k = 0; k < length && fit; ++k)
                fit = (image[at + k] & pattern.masks[k]) == (pattern.bytes[k] & pattern.masks[k]);
            if (!fit) continue;
            ++matches;
            if (first.size() < limit) first.push_back(at);
        }
        if (search.matches[p].count != matches || search.matches[p].offsets != first) std::abort();
    }
    return 0;
}
