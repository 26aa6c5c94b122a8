// The fast engines against the plain models on many random pairs: sparse and
// dense differences, runs near every address ending in 7 and every block
// boundary, all block sizes, block addresses near the 32-bit wrap, different
// lengths, and inputs handed over in reads of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "byte_comparer.h"
#include "collect_runs.h"
#include "models.h"
#include "run_reporter.h"

namespace {

enum class shape { sparse, dense, half, five_percent, near_sevens, near_block_edges, every_byte };
const shape shapes[] = {shape::sparse, shape::dense, shape::half, shape::five_percent,
                        shape::near_sevens, shape::near_block_edges, shape::every_byte};

struct random_case {
    bytes original;
    bytes patched;
    std::uint32_t block_address;
    int block_size;
};

bool chance(std::mt19937_64& random, double probability) {
    return std::uniform_real_distribution<double>(0, 1)(random) < probability;
}

std::size_t below(std::mt19937_64& random, std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

random_case make_case(std::mt19937_64& random, std::size_t length, shape form) {
    random_case c;
    c.block_size = static_cast<int>(1 + below(random, 256));
    const std::uint32_t addresses[] = {0, 7, static_cast<std::uint32_t>(random()),
                                       0xFFFFFFFFu - static_cast<std::uint32_t>(below(random, 64))};
    c.block_address = addresses[below(random, 4)];
    c.original.resize(length);
    for (unsigned char& byte : c.original) byte = static_cast<unsigned char>(random());
    c.patched = c.original;
    auto change = [&](std::size_t at) {
        if (at < length) c.patched[at] = static_cast<unsigned char>(c.original[at] + 1 + below(random, 255));
    };
    const auto block = static_cast<std::size_t>(c.block_size);
    for (std::size_t at = 0; at < length; ++at) {
        std::uint32_t address = c.block_address + static_cast<std::uint32_t>(at);
        std::size_t from_edge = std::min(at % block, block - at % block);
        bool changed = false;
        switch (form) {
        case shape::sparse: changed = chance(random, 0.01); break;
        case shape::dense: changed = chance(random, 0.7); break;
        case shape::half: changed = chance(random, 0.5); break;
        case shape::five_percent: changed = chance(random, 0.05); break;
        case shape::near_sevens: changed = ((address + 1) & 7) <= 2 && chance(random, 0.5); break;
        case shape::near_block_edges: changed = from_edge <= 6 && chance(random, 0.4); break;
        case shape::every_byte: changed = true; break;
        }
        if (changed) change(at);
    }
    // Now and then one file is longer than the other.
    if (chance(random, 0.3)) {
        bytes& longer = chance(random, 0.5) ? c.original : c.patched;
        for (std::size_t extra = below(random, 40); extra > 0; --extra)
            longer.push_back(static_cast<unsigned char>(random()));
    }
    return c;
}

// Reads of random sizes: the byte comparer takes any split.
std::string fast_byte_listing(const random_case& c, std::mt19937_64& random, std::size_t largest_read) {
    collected_lines lines{line_style::arrow, {}};
    run_sink sink = collecting_sink(lines);
    byte_comparison comparison = start_byte_comparison(c.block_address);
    std::size_t length = std::min(c.original.size(), c.patched.size());
    for (std::size_t at = 0; at < length;) {
        std::size_t read = std::min(length - at, 1 + below(random, largest_read));
        compare_bytes(comparison, c.original.data() + at, c.patched.data() + at, read, sink);
        at += read;
    }
    end_byte_comparison(comparison, sink);
    return lines.text;
}

// Reads of whole blocks, as the program makes them, of random counts of blocks.
std::string fast_block_listing(const random_case& c, std::mt19937_64& random, std::size_t largest_read) {
    collected_lines lines{line_style::vkp8, {}};
    run_sink sink = collecting_sink(lines);
    block_comparison comparison{c.block_address, c.block_size};
    const auto block = static_cast<std::size_t>(c.block_size);
    std::size_t length = std::min(c.original.size(), c.patched.size());
    for (std::size_t at = 0; at < length;) {
        std::size_t blocks = 1 + below(random, std::max<std::size_t>(1, largest_read / block));
        std::size_t read = std::min(length - at, blocks * block);
        compare_blocks(comparison, c.original.data() + at, c.patched.data() + at, read, sink);
        at += read;
    }
    end_block_comparison(comparison, sink);
    return lines.text;
}

std::string describe(const random_case& c, std::size_t round) {
    return "round " + std::to_string(round) + ", block address " + std::to_string(c.block_address) +
           ", block size " + std::to_string(c.block_size) + ", lengths " +
           std::to_string(c.original.size()) + "/" + std::to_string(c.patched.size());
}

// The byte comparer by the walk built for SSE2 and, where the processor has it,
// by the one built for AVX2; the block comparer by its walk for this processor.
TEST(Differential, EnginesMatchTheModelsOnRandomPairs) {
    std::mt19937_64 random(20261222);
    for (std::size_t round = 0; round < 3000; ++round) {
        shape form = shapes[round % std::size(shapes)];
        random_case c = make_case(random, below(random, 1500), form);
        with_and_without_avx2([&](bool avx2) {
            ASSERT_EQ(fast_byte_listing(c, random, 700),
                      model_byte_listing(c.original, c.patched, c.block_address, line_style::arrow))
                << describe(c, round) << (avx2 ? ", AVX2" : "");
        });
        ASSERT_EQ(fast_block_listing(c, random, 700),
                  model_block_listing(c.original, c.patched, c.block_size, c.block_address))
            << describe(c, round);
    }
}

// Blocks that tile the block comparer's windows of 64 bytes, decided a window at
// a time, by the walk built for SSE2 and, where the processor has it, by the one
// built for AVX2.
TEST(Differential, TiledBlocksMatchTheModelInEitherWalk) {
    with_and_without_avx2([](bool avx2) {
        std::mt19937_64 random(20261223);
        for (std::size_t round = 0; round < 1400; ++round) {
            shape form = shapes[round % std::size(shapes)];
            random_case c = make_case(random, 64 + below(random, 1500), form);
            const int tiling[] = {1, 2, 4, 8, 16, 32, 64};
            c.block_size = tiling[round / std::size(shapes) % std::size(tiling)];
            ASSERT_EQ(fast_block_listing(c, random, 700),
                      model_block_listing(c.original, c.patched, c.block_size, c.block_address))
                << describe(c, round) << (avx2 ? ", AVX2" : "");
        }
    });
}

// Inputs longer than the read buffer, with runs across its edges, handed over in
// the program's own read size.
TEST(Differential, RunsAcrossTheReadBuffersEdge) {
    std::mt19937_64 random(7);
    const std::size_t length = 2 * input_buffer_size + 777;
    for (std::size_t round = 0; round < 12; ++round) {
        random_case c = make_case(random, length, shape::sparse);
        for (std::size_t edge : {input_buffer_size, 2 * input_buffer_size})
            for (std::size_t at = edge - 12; at < edge + 12; ++at)
                if (chance(random, 0.5)) c.patched[at] = static_cast<unsigned char>(~c.original[at]);
        const auto block = static_cast<std::size_t>(c.block_size);
        collected_lines bytes_lines{line_style::vkp6, {}};
        collected_lines block_lines{line_style::vkp8, {}};
        run_sink byte_sink = collecting_sink(bytes_lines);
        run_sink block_sink = collecting_sink(block_lines);
        byte_comparison by_byte = start_byte_comparison(c.block_address);
        block_comparison by_block{c.block_address, c.block_size};
        std::size_t common = std::min(c.original.size(), c.patched.size());
        for (std::size_t at = 0; at < common; at += input_buffer_size)
            compare_bytes(by_byte, c.original.data() + at, c.patched.data() + at,
                          std::min(input_buffer_size, common - at), byte_sink);
        end_byte_comparison(by_byte, byte_sink);
        const std::size_t chunk = input_buffer_size / block * block;
        for (std::size_t at = 0; at < common; at += chunk)
            compare_blocks(by_block, c.original.data() + at, c.patched.data() + at,
                           std::min(chunk, common - at), block_sink);
        end_block_comparison(by_block, block_sink);
        ASSERT_EQ(bytes_lines.text, model_byte_listing(c.original, c.patched, c.block_address, line_style::vkp6))
            << describe(c, round);
        ASSERT_EQ(block_lines.text, model_block_listing(c.original, c.patched, c.block_size, c.block_address))
            << describe(c, round);
    }
}

}  // namespace
