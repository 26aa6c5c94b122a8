// The record store: a patch's records in blocks that never move and their
// bytes in blocks of their own.
#include "record_store.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Record blocks, for the records after the first: 16 records, doubling for
// eight blocks (4,080 records in all), then 4,096 each.
constexpr std::size_t doubling_blocks = 8;
constexpr std::size_t doubled_records = 16 * ((std::size_t{1} << doubling_blocks) - 1);
constexpr std::size_t largest_record_block = 4096;

std::size_t record_block_size(std::size_t block) {
    return block < doubling_blocks ? std::size_t{16} << block : largest_record_block;
}

// The block and the place in it of the record `index` places after the first.
void locate(std::size_t index, std::size_t& block, std::size_t& at) {
    if (index < doubled_records) {
        block = static_cast<std::size_t>(std::bit_width(index / 16 + 1)) - 1;
        at = index - 16 * ((std::size_t{1} << block) - 1);
    } else {
        block = doubling_blocks + (index - doubled_records) / largest_record_block;
        at = (index - doubled_records) % largest_record_block;
    }
}

// A block of `size` records holding the first `count` of `from`'s.
std::unique_ptr<patch_record[]> block_of(const patch_record* from, std::size_t count, std::size_t size) {
    std::unique_ptr<patch_record[]> block(new patch_record[size]);
    std::copy(from, from + count, block.get());
    return block;
}

}  // namespace

patch_record& record_list::operator[](std::size_t index) {
    if (index == 0) return first;
    std::size_t block = 0, at = 0;
    locate(index - 1, block, at);
    return rest->blocks[block][at];
}

const patch_record& record_list::operator[](std::size_t index) const {
    if (index == 0) return first;
    std::size_t block = 0, at = 0;
    locate(index - 1, block, at);
    return rest->blocks[block][at];
}

void record_list::push_back(const patch_record& record) {
    if (count == 0) {
        first = record;
        ++count;
        return;
    }
    if (!rest) rest = std::make_shared<record_blocks>();
    std::vector<std::unique_ptr<patch_record[]>>& blocks = rest->blocks;
    std::size_t block = 0, at = 0;
    locate(count - 1, block, at);
    if (block == blocks.size())
        blocks.emplace_back(new patch_record[record_block_size(block)]);
    else if (rest->trimmed)
        blocks[block] = block_of(blocks[block].get(), at, record_block_size(block));
    rest->trimmed = false;
    blocks[block][at] = record;
    ++count;
}

void trim_records(record_list& list) {
    if (!list.rest || list.rest->trimmed) return;
    std::size_t block = 0, at = 0;
    locate(list.count - 1, block, at);
    // The place of a record after the last lies in the next block when the
    // last is full.
    std::vector<std::unique_ptr<patch_record[]>>& blocks = list.rest->blocks;
    if (block < blocks.size()) blocks[block] = block_of(blocks[block].get(), at, at);
    list.rest->trimmed = true;
}

namespace {

// Records of more than this many bytes have a block of their own.
constexpr std::size_t largest_block = 64 * 1024;
constexpr std::size_t shared_record_size = largest_block / 4;

// Keeps `old_data` and then `new_data` in the patch's store. Blocks grow from
// 1 KiB to 64 KiB, so that a small patch takes little; a record of more than
// 16 KiB has a block of its own, and a block is never smaller than the
// record that opens it.
const unsigned char* keep_bytes(patch& p, const unsigned char* old_bytes, std::size_t old_length,
                                const unsigned char* new_bytes, std::size_t new_length) {
    const std::size_t count = old_length + new_length;
    if (count == 0) return nullptr;
    unsigned char* at = nullptr;
    if (count > shared_record_size) {
        p.blocks.emplace_back(new unsigned char[count]);
        at = p.blocks.back().get();
    } else {
        if (count > p.room) {
            p.block_size = std::max(count, std::min(largest_block, std::max<std::size_t>(1024, 2 * p.block_size)));
            p.blocks.emplace_back(new unsigned char[p.block_size]);
            p.next = p.blocks.back().get();
            p.room = p.block_size;
        }
        at = p.next;
        p.next += count;
        p.room -= count;
    }
    if (old_length > 0) std::memcpy(at, old_bytes, old_length);
    if (new_length > 0) std::memcpy(at + old_length, new_bytes, new_length);
    return at;
}

// The record kept with its bytes at `bytes`.
void push_record(patch& p, const vkp_record& record, const unsigned char* bytes) {
    patch_record r{};
    r.bytes = bytes;
    // Data lie below 2^32: the mask only tells the compiler so.
    constexpr std::uint64_t length_mask = (std::uint64_t{1} << 40) - 1;
    r.old_length = (record.has_old ? record.old_length : 0) & length_mask;
    r.new_length = record.new_length & length_mask;
    r.line = record.line < unknown_line ? static_cast<std::uint32_t>(record.line) : unknown_line;
    r.address = record.address;
    r.has_old = record.has_old;
    r.undo = record.pragmas[undo];
    r.warn_no_old = record.pragmas[warn_no_old_on_apply];
    r.warn_if_new_exists = record.pragmas[warn_if_new_exist_on_apply];
    r.warn_if_old_exists = record.pragmas[warn_if_old_exist_on_undo];
    p.records.push_back(r);
}

}  // namespace

void add_record(patch& p, const vkp_record& record) {
    const std::size_t kept_old = record.has_old ? record.old_length : 0;
    push_record(p, record, keep_bytes(p, record.old_data, kept_old, record.new_data, record.new_length));
}

void add_read_record(patch& p, const vkp_record& record, vkp_reader& reader) {
    const std::size_t kept_old = record.has_old ? record.old_length : 0;
    const std::size_t count = kept_old + record.new_length;
    unsigned char* const start = reader.data.bytes.get();
    // The reader's block holds the old data and then the new, or, where it
    // made the old data, the new and then the old.
    const bool old_first = kept_old == 0 ? record.new_data == start : record.old_data == start &&
                                                                           record.new_data == start + kept_old;
    const bool new_first = kept_old > 0 && record.new_data == start && record.old_data == start + record.new_length;
    if (count <= shared_record_size || !(old_first || new_first)) {
        add_record(p, record);
        return;
    }
    if (new_first) std::rotate(start, start + record.new_length, start + count);
    // The block shrinks to the record's bytes where it stands; should the
    // system move it instead and fail, the larger block serves as well.
    unsigned char* block = reader.data.bytes.release();
    reader.data.length = 0;
    reader.data.room = 0;
    if (void* shrunk = std::realloc(block, count)) block = static_cast<unsigned char*>(shrunk);
    p.blocks.emplace_back(block, vkp_free{});
    push_record(p, record, block);
}

namespace {

// `count` bytes of room in the pool, and the pool's block in `block`.
unsigned char* pool_room(byte_pool& pool, std::size_t count, std::shared_ptr<unsigned char[]>& block) {
    constexpr std::size_t pool_block = 64 * 1024;
    if (!pool.block || count > pool_block - pool.used) {
        pool.block.reset(new unsigned char[pool_block]);
        pool.used = 0;
    }
    block = pool.block;
    pool.used += count;
    return pool.block.get() + pool.used - count;
}

}  // namespace

void trim_patch(patch& p, byte_pool* pool) {
    if (p.room == 0 || p.next == nullptr) return;
    // The block being filled; a record of its own block may have come after.
    unsigned char* const start = p.next + p.room - p.block_size;
    const std::size_t used = p.block_size - p.room;
    std::shared_ptr<unsigned char[]>* block = nullptr;
    for (auto& b : p.blocks)
        if (b.get() == start) block = &b;
    if (block == nullptr || used == 0) return;
    std::shared_ptr<unsigned char[]> copy;
    unsigned char* to = nullptr;
    const bool pooled = pool != nullptr && used <= 1024 && !p.pooled;
    if (pooled) {
        to = pool_room(*pool, used, p.pooled);
    } else {
        copy.reset(new unsigned char[used]);
        to = copy.get();
    }
    std::memcpy(to, start, used);
    for (std::size_t i = 0; i < p.records.size(); ++i) {
        patch_record& r = p.records[i];
        const auto at = reinterpret_cast<std::uintptr_t>(r.bytes) - reinterpret_cast<std::uintptr_t>(start);
        if (r.bytes != nullptr && at < used) r.bytes = to + at;
    }
    if (pooled) {
        p.blocks.erase(p.blocks.begin() + (block - p.blocks.data()));
        // A list left empty gives its heap block back: 32 bytes of a patch of
        // one small record.
        if (p.blocks.empty()) p.blocks.shrink_to_fit();
    } else {
        *block = std::move(copy);
    }
    p.next = nullptr;
    p.room = 0;
}
