// Finding the next difference quickly: equal stretches are the common case in
// firmware images, so they are passed over many bytes at a time.
#include <cstring>

#include "frame.h"

namespace {

// Bytes compared per memcmp call while the inputs agree; the C library compares
// a stretch this long with its widest instructions.
constexpr std::size_t equal_stride = 256;

std::size_t first_difference_in_words(const unsigned char* a, const unsigned char* b,
                                      std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < length && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

std::size_t first_difference(const unsigned char* a, const unsigned char* b,
                             std::size_t length) {
    // Where the inputs differ nearly everywhere the difference is close by: look
    // at the next word before setting up a long compare.
    std::size_t near = length < 8 ? length : 8;
    std::size_t i = first_difference_in_words(a, b, near);
    if (i < near) return i;
    while (length - i >= equal_stride && std::memcmp(a + i, b + i, equal_stride) == 0)
        i += equal_stride;
    std::size_t rest = length - i < equal_stride ? length - i : equal_stride;
    // The stretch that memcmp found unequal, or the tail shorter than a stride.
    return i + first_difference_in_words(a + i, b + i, rest);
}
