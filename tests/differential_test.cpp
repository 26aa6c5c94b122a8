// The fast engines against the plain models on many random pairs: sparse and
// dense differences, runs near every address ending in 7 and every block
// boundary, all block sizes, block addresses near the 32-bit wrap, different
// lengths, and inputs handed over in reads of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "byte_comparer.h"
#include "memory_listing.h"
#include "models.h"
#include "block_comparer.h"

namespace {

// Draws random pairs of inputs, runs them through the byte and block engines and requires the
// listing text to equal what the plain models give for the same pair. A case is built from a
// shape, which decides where the two inputs differ, and is then handed to an engine in several
// reads between its start and end calls, with state carried from read to read. One generator is
// passed by reference through case building and read splitting, so the order of draws decides the
// later cases. Two tests go through the levels that run here; the last one drives a single level
// with the read buffer's size.
enum class shape { sparse, dense, half, five_percent, near_sevens, near_block_edges, every_byte };
const shape shapes[] = {shape::sparse, shape::dense, shape::half, shape::five_percent,
                        shape::near_sevens, shape::near_block_edges, shape::every_byte};

// The two inputs agree in length unless make_case lengthens one of them; block_size lies between 1
// and 256.
struct random_case {
    bytes original;
    bytes patched;
    std::uint32_t block_address;
    int block_size;
};

// The draw lies in [0, 1), so a probability of 0 never holds and 1 always does.
bool chance(std::mt19937_64& random, double probability) {
    return std::uniform_real_distribution<double>(0, 1)(random) < probability;
}

// Gives 0 to bound - 1, both included. The bound must be at least 1, since 0 - 1 wraps to the
// largest size_t.
std::size_t below(std::mt19937_64& random, std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

random_case make_case(std::mt19937_64& random, std::size_t length, shape form) {
    random_case c;
    c.block_size = static_cast<int>(1 + below(random, 256));
    // All four candidates are built before one is picked, so a case uses the same kinds of draw
    // whichever address it gets. The last lies within the top 64 addresses, so longer inputs run
    // past FFFFFFFF.
    const std::uint32_t addresses[] = {0, 7, static_cast<std::uint32_t>(random()),
                                       0xFFFFFFFFu - static_cast<std::uint32_t>(below(random, 64))};
    c.block_address = addresses[below(random, 4)];
    c.original.resize(length);
    for (unsigned char& byte : c.original) byte = static_cast<unsigned char>(random());
    c.patched = c.original;
    auto change = [&](std::size_t at) {
        // Adds 1 to 255 modulo 256, so the new byte always differs from the old: FF plus 1 becomes
        // 00, and no sum comes back to FF.
        if (at < length) c.patched[at] = static_cast<unsigned char>(c.original[at] + 1 + below(random, 255));
    };
    const auto block = static_cast<std::size_t>(c.block_size);
    for (std::size_t at = 0; at < length; ++at) {
        // Unsigned 32-bit arithmetic wraps: block address FFFFFFFE at offset 3 gives address 1.
        std::uint32_t address = c.block_address + static_cast<std::uint32_t>(at);
        // Distance to the nearest block boundary, counted from the start of the input and not from
        // the address. With blocks of 10, offset 7 gives min(7, 3) = 3.
        std::size_t from_edge = std::min(at % block, block - at % block);
        bool changed = false;
        switch (form) {
        case shape::sparse: changed = chance(random, 0.01); break;
        case shape::dense: changed = chance(random, 0.7); break;
        case shape::half: changed = chance(random, 0.5); break;
        case shape::five_percent: changed = chance(random, 0.05); break;
        // Holds for addresses whose low three bits are 7, 0 or 1: adding 1 gives 0, 1 or 2 after
        // the mask. Differences thus gather on both sides of the cut.
        case shape::near_sevens: changed = ((address + 1) & 7) <= 2 && chance(random, 0.5); break;
        // Blocks of 13 bytes or fewer have no offset farther than 6 from an edge, so there the
        // whole block takes part.
        case shape::near_block_edges: changed = from_edge <= 6 && chance(random, 0.4); break;
        case shape::every_byte: changed = true; break;
        }
        if (changed) change(at);
    }
    // Now and then one file is longer than the other.
    if (chance(random, 0.3)) {
        bytes& longer = chance(random, 0.5) ? c.original : c.patched;
        // Adds 0 to 39 bytes, so the lengths may still come out equal.
        for (std::size_t extra = below(random, 40); extra > 0; --extra)
            longer.push_back(static_cast<unsigned char>(random()));
    }
    return c;
}

// Reads of random sizes: the byte comparer takes any split.
std::string fast_byte_listing(const random_case& c, line_style style, isa_level level,
                              std::mt19937_64& random, std::size_t largest_read) {
    const padded_pair pair = pad(c.original, c.patched);
    memory_listing listing;
    byte_comparison comparison = start_byte_comparison(c.block_address, style, level);
    for (std::size_t at = 0; at < pair.length;) {
        // Between 1 byte and largest_read, cut to what is left; at least 1, so the loop always
        // advances.
        std::size_t read = std::min(pair.length - at, 1 + below(random, largest_read));
        compare_bytes(comparison, pair.original.data() + at, pair.patched.data() + at, read, listing.lines());
        at += read;
    }
    // A run may still be open after the last read, so the text is taken only after this call.
    end_byte_comparison(comparison, listing.lines());
    return listing.text();
}

// Reads of whole blocks, as the program makes them, of random counts of blocks.
std::string fast_block_listing(const random_case& c, isa_level level, std::mt19937_64& random,
                               std::size_t largest_read) {
    const padded_pair pair = pad(c.original, c.patched);
    memory_listing listing;
    block_comparison comparison = start_block_comparison(c.block_address, c.block_size, level);
    const auto block = static_cast<std::size_t>(c.block_size);
    for (std::size_t at = 0; at < pair.length;) {
        // A block larger than largest_read makes the quotient 0, and the maximum turns that into
        // one block. With 700 and blocks of 256 the quotient is 2, so a read holds one or two
        // blocks.
        std::size_t blocks = 1 + below(random, std::max<std::size_t>(1, largest_read / block));
        // Only the last read can end inside a block; the earlier ones keep the next read starting
        // on a block boundary.
        std::size_t read = std::min(pair.length - at, blocks * block);
        compare_blocks(comparison, pair.original.data() + at, pair.patched.data() + at, read, listing.lines());
        at += read;
    }
    end_block_comparison(comparison, listing.lines());
    return listing.text();
}

std::string describe(const random_case& c, std::size_t round) {
    return "round " + std::to_string(round) + ", block address " + std::to_string(c.block_address) +
           ", block size " + std::to_string(c.block_size) + ", lengths " +
           std::to_string(c.original.size()) + "/" + std::to_string(c.patched.size());
}

// Both engines at every level that runs here, both styles of the first edition
// taken in turn.
TEST(Differential, EnginesMatchTheModelsOnRandomPairs) {
    // The fixed seed repeats the same cases from run to run. The read splits draw from this
    // generator too, once per level, so a machine with other levels sees other cases after the
    // first round.
    std::mt19937_64 random(20261222);
    for (std::size_t round = 0; round < 3000; ++round) {
        shape form = shapes[round % std::size(shapes)];
        random_case c = make_case(random, below(random, 1500), form);
        // Seven shapes against two styles: the cycle has 14 rounds, and each shape meets both
        // styles.
        const line_style style = round % 2 ? line_style::vkp6 : line_style::arrow;
        // The models take neither level nor read size, so one listing per round serves every
        // level.
        const std::string byte_model = model_byte_listing(c.original, c.patched, c.block_address, style);
        const std::string block_model = model_block_listing(c.original, c.patched, c.block_size, c.block_address);
        for (isa_level level : levels_here()) {
            ASSERT_EQ(fast_byte_listing(c, style, level, random, 700), byte_model)
                << describe(c, round) << ", " << isa_level_name(level);
            ASSERT_EQ(fast_block_listing(c, level, random, 700), block_model)
                << describe(c, round) << ", " << isa_level_name(level);
        }
    }
}

// Blocks that tile the block comparer's windows of 64 bytes, decided a window at
// a time, at every level.
TEST(Differential, TiledBlocksMatchTheModelAtEveryLevel) {
    std::mt19937_64 random(20261223);
    for (std::size_t round = 0; round < 1400; ++round) {
        shape form = shapes[round % std::size(shapes)];
        random_case c = make_case(random, 64 + below(random, 1500), form);
        const int tiling[] = {1, 2, 4, 8, 16, 32, 64};
        // The size changes every seven rounds, so each one meets all seven shapes before the next:
        // rounds 0 to 6 use 1, rounds 7 to 13 use 2, and round 49 starts over.
        c.block_size = tiling[round / std::size(shapes) % std::size(tiling)];
        const std::string model = model_block_listing(c.original, c.patched, c.block_size, c.block_address);
        for (isa_level level : levels_here())
            ASSERT_EQ(fast_block_listing(c, level, random, 700), model)
                << describe(c, round) << ", " << isa_level_name(level);
    }
}

// Inputs longer than the read buffer, with runs across its edges, handed over in
// the program's own read size.
TEST(Differential, RunsAcrossTheReadBuffersEdge) {
    std::mt19937_64 random(7);
    // Two full buffers and a shorter rest give two inner edges and a last read that does not fill
    // the buffer.
    const std::size_t length = 2 * input_buffer_size + 777;
    for (std::size_t round = 0; round < 12; ++round) {
        random_case c = make_case(random, length, shape::sparse);
        for (std::size_t edge : {input_buffer_size, 2 * input_buffer_size})
            for (std::size_t at = edge - 12; at < edge + 12; ++at)
                if (chance(random, 0.5)) c.patched[at] = static_cast<unsigned char>(~c.original[at]);
        const auto block = static_cast<std::size_t>(c.block_size);
        const padded_pair pair = pad(c.original, c.patched);
        const isa_level level = levels_here().back();
        memory_listing byte_lines;
        memory_listing block_lines;
        byte_comparison by_byte = start_byte_comparison(c.block_address, line_style::vkp6, level);
        block_comparison by_block = start_block_comparison(c.block_address, c.block_size, level);
        for (std::size_t at = 0; at < pair.length; at += input_buffer_size)
            compare_bytes(by_byte, pair.original.data() + at, pair.patched.data() + at,
                          std::min(input_buffer_size, pair.length - at), byte_lines.lines());
        end_byte_comparison(by_byte, byte_lines.lines());
        // Rounded down to whole blocks, as the block engine's reads must end on a block boundary
        // until the last: a buffer of 1024 with blocks of 100 would give 1000. The byte engine
        // above takes the full buffer size.
        const std::size_t chunk = input_buffer_size / block * block;
        for (std::size_t at = 0; at < pair.length; at += chunk)
            compare_blocks(by_block, pair.original.data() + at, pair.patched.data() + at,
                           std::min(chunk, pair.length - at), block_lines.lines());
        end_block_comparison(by_block, block_lines.lines());
        ASSERT_EQ(byte_lines.text(), model_byte_listing(c.original, c.patched, c.block_address, line_style::vkp6))
            << describe(c, round);
        ASSERT_EQ(block_lines.text(), model_block_listing(c.original, c.patched, c.block_size, c.block_address))
            << describe(c, round);
    }
}

}  // namespace
