// Finding differences quickly: equal stretches are the common case in firmware
// images, so they are passed over a word or a long stride at a time.
#include "scan.h"

namespace {

// Bytes compared per memcmp call once a stretch has proved long; the C library
// compares that much with its widest instructions.
constexpr std::size_t equal_stride = 256;

// Bytes looked at a word at a time before a stretch counts as long: the gaps
// between the differences of a densely patched pair are short.
constexpr std::size_t near_reach = 32;

}  // namespace

std::size_t first_difference_beyond_word(const unsigned char* a, const unsigned char* b,
                                         std::size_t length) {
    std::size_t i = 8;
    for (; i + 8 <= length && i < near_reach; i += 8)
        if (std::uint64_t x = difference_word(a + i, b + i)) return i + first_differing_byte(x);
    while (length - i >= equal_stride && std::memcmp(a + i, b + i, equal_stride) == 0)
        i += equal_stride;
    for (; i + 8 <= length; i += 8)
        if (std::uint64_t x = difference_word(a + i, b + i)) return i + first_differing_byte(x);
    while (i < length && a[i] == b[i]) ++i;
    return i;
}

std::size_t last_difference_end(const unsigned char* a, const unsigned char* b,
                                std::size_t length) {
    std::size_t end = length;
    for (; end >= 8; end -= 8)
        if (std::uint64_t x = difference_word(a + end - 8, b + end - 8))
            return end - 8 + last_differing_byte(x) + 1;
    while (end > 0 && a[end - 1] == b[end - 1]) --end;
    return end;
}
