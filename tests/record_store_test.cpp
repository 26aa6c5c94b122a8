// The record store: every record's bytes kept whole across its blocks, the
// record list's blocks, and the sort that orders records by where they lie.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "case_name.h"
#include "record_store.h"
#include "vkp_reader.h"

namespace {

using bytes = std::vector<unsigned char>;

// The store keeps every record's bytes whole whatever their size and order:
// a record of any size class at the start of a patch, then one of each size
// after it (a record of 1 to 16 KiB at the start once went into a 1 KiB
// block).
TEST(RecordStore, KeepsEveryRecordWhole) {
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 1600, 16383, 16384, 16385, 65537, 1024 * 1024};
    for (std::size_t first : sizes) {
        patch p;
        std::vector<bytes> kept;
        unsigned char fill = 1;
        auto add = [&](std::size_t length) {
            bytes old(length + 1, fill), fresh(length, static_cast<unsigned char>(fill + 1));
            fill = static_cast<unsigned char>(fill + 2);
            vkp_record r{};
            r.address = 0x1000;
            r.has_old = true;
            r.old_data = old.data();
            r.old_length = old.size();
            r.new_data = fresh.data();
            r.new_length = fresh.size();
            r.line = kept.size() / 2 + 1;
            add_record(p, r);
            kept.push_back(old);
            kept.push_back(fresh);
        };
        auto expect_kept = [&](const char* when) {
            ASSERT_EQ(p.records.size(), kept.size() / 2);
            for (std::size_t i = 0; i < p.records.size(); ++i) {
                const patch_record& r = p.records[i];
                EXPECT_EQ(bytes(old_data(r).begin(), old_data(r).end()), kept[2 * i])
                    << first << " then record " << i << " " << when;
                EXPECT_EQ(bytes(new_data(r).begin(), new_data(r).end()), kept[2 * i + 1])
                    << first << " then record " << i << " " << when;
                EXPECT_EQ(r.line, i + 1);
            }
        };
        add(first);
        for (std::size_t next : sizes) add(next);
        expect_kept("as read");
        // The block being filled is given back (a record of its own block
        // came last), and a record after that opens another.
        trim_patch(p);
        expect_kept("trimmed");
        add(3);
        add(20000);
        trim_patch(p);
        add(1);
        trim_patch(p);
        trim_patch(p);
        expect_kept("trimmed and added to");
    }
}

// Many records: the record list's blocks (16 records doubling to 4,096, then
// 4,096 each) give each record back at its index.
TEST(RecordStore, ListsRecordsAcrossItsBlocks) {
    record_list list;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        patch_record r{};
        r.address = i;
        list.push_back(r);
    }
    ASSERT_EQ(list.size(), 20000u);
    for (std::uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(list[i].address, i);
}

// A record list cut to the records it holds keeps each at its index, and
// records added after the cut go on from there: cuts at the blocks' edges.
struct trim_case {
    const char* name;
    std::size_t before;  // records before the cut
    std::size_t after;   // and after it
};

class TrimRecords : public testing::TestWithParam<trim_case> {};

TEST_P(TrimRecords, KeepsEachRecordAndGrowsOn) {
    record_list list;
    auto add = [&list](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            patch_record r{};
            r.address = static_cast<std::uint32_t>(list.size());
            list.push_back(r);
        }
    };
    add(GetParam().before);
    trim_records(list);
    trim_records(list);
    add(GetParam().after);
    ASSERT_EQ(list.size(), GetParam().before + GetParam().after);
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].address, i);
}

INSTANTIATE_TEST_SUITE_P(RecordStore, TrimRecords,
                         testing::Values(trim_case{"Empty", 0, 3}, trim_case{"First", 1, 0},
                                         trim_case{"FirstThenMore", 1, 20}, trim_case{"InFirstBlock", 5, 40},
                                         trim_case{"FirstBlockFull", 17, 3}, trim_case{"DoublingDone", 4081, 5000},
                                         trim_case{"InFullSizedBlock", 4100, 4096}),
                         case_name());

// Small patches trimmed into one pool keep their bytes; a copy of one keeps
// them once the others and the pool are gone; a patch trimmed again after a
// record more keeps both records' bytes.
TEST(RecordStore, PooledPatchesKeepTheirBytes) {
    auto add = [](patch& p, std::size_t length, unsigned char fill) {
        const bytes old(length, fill), fresh(length, static_cast<unsigned char>(fill + 1));
        vkp_record r{};
        r.has_old = true;
        r.old_data = old.data();
        r.old_length = old.size();
        r.new_data = fresh.data();
        r.new_length = fresh.size();
        add_record(p, r);
    };
    auto holds = [](const patch_record& r, std::size_t length, unsigned char fill) {
        return bytes(old_data(r).begin(), old_data(r).end()) == bytes(length, fill) &&
               bytes(new_data(r).begin(), new_data(r).end()) == bytes(length, static_cast<unsigned char>(fill + 1));
    };
    std::vector<patch> patches(300);
    {
        byte_pool pool;
        for (std::size_t i = 0; i < patches.size(); ++i) {
            add(patches[i], i % 512 + 1, static_cast<unsigned char>(2 * i));
            trim_patch(patches[i], &pool);
        }
        add(patches[0], 3, 7);
        trim_patch(patches[0], &pool);
    }
    for (std::size_t i = 0; i < patches.size(); ++i)
        EXPECT_TRUE(holds(patches[i].records[0], i % 512 + 1, static_cast<unsigned char>(2 * i))) << i;
    EXPECT_TRUE(holds(patches[0].records[1], 3, 7));
    const patch copy = patches[299];
    patches.clear();
    EXPECT_TRUE(holds(copy.records[0], 299 % 512 + 1, static_cast<unsigned char>(2 * 299)));
}

// Keys at the edges of the sort's 11-bit digits, and the order that the sort
// must give: by key, equal keys as they came.
struct sort_case {
    const char* name;
    std::vector<std::uint32_t> keys;
    std::vector<std::size_t> order;  // the items' first places, as sorted
};

class SortByKey : public testing::TestWithParam<sort_case> {};

TEST_P(SortByKey, OrdersByKeyAndKeepsEqualKeysInTheirOrder) {
    struct item {
        std::uint32_t key;
        std::size_t place;
    };
    std::vector<item> items;
    for (std::size_t i = 0; i < GetParam().keys.size(); ++i) items.push_back({GetParam().keys[i], i});
    sort_by_key(items, [](const item& it) { return it.key; });
    std::vector<std::size_t> order;
    for (const item& it : items) order.push_back(it.place);
    EXPECT_EQ(order, GetParam().order);
}

constexpr std::uint32_t digit = 1u << 11;

INSTANTIATE_TEST_SUITE_P(
    RecordStore, SortByKey,
    testing::Values(sort_case{"None", {}, {}}, sort_case{"One", {7}, {0}},
                    sort_case{"FirstDigitsEdge", {digit, digit - 1, 0}, {2, 1, 0}},
                    sort_case{"SecondDigitsEdge", {digit * digit, digit * digit - 1, digit}, {2, 1, 0}},
                    sort_case{"LastDigitsTop", {UINT32_MAX, 0, UINT32_MAX - 1, digit * digit * 2}, {1, 3, 2, 0}},
                    sort_case{"EqualKeysAsTheyCame", {5, UINT32_MAX, 5, 0, UINT32_MAX, 5}, {3, 0, 2, 5, 1, 4}},
                    sort_case{"EqualLowDigitsApart", {digit + 3, 3, 2 * digit + 3, 3}, {1, 3, 0, 2}}),
    case_name{});

}  // namespace
