// What the fuzzers make of their random input: a pair, a block size, a block
// address and a read size, so that both engines are held against the models on
// inputs no table foresaw.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct fuzz_case {
    std::vector<unsigned char> original;
    std::vector<unsigned char> patched;
    int block_size;              // 1 to 256
    std::uint32_t block_address;
    std::size_t read_size;       // 1 to 256 pairs, or blocks 1 to 8
};

// The first seven bytes choose the settings; the rest is split in two: the
// original file and a mask that gives the patched file, so that zero bytes of
// the mask are equal pairs. The last setting byte shortens one file.
inline bool decode_fuzz_case(const std::uint8_t* data, std::size_t size, fuzz_case& c) {
    constexpr std::size_t settings = 7;
    if (size < settings) return false;
    c.block_size = 1 + data[0];
    std::memcpy(&c.block_address, data + 1, 4);
    c.read_size = 1 + data[5];
    const std::size_t half = (size - settings) / 2;
    const std::uint8_t* content = data + settings;
    c.original.assign(content, content + half);
    c.patched.resize(half);
    for (std::size_t i = 0; i < half; ++i) c.patched[i] = c.original[i] ^ content[half + i];
    const std::size_t cut = std::min<std::size_t>(data[6] & 0x3F, half);
    (data[6] & 0x40 ? c.original : c.patched).resize(half - cut);
    return true;
}
