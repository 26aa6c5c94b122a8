// The port plan from memory: the model of image pairs whose truth is known,
// where no record may ever be placed but where its bytes went, and a table of
// the traps a porter meets, each in a small pair of images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "port_model.h"
#include "port_plan.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr std::uint32_t base = 0xA0000000;

// A record of a test: its address, old data and new data.
struct test_record {
    std::uint32_t address;
    bytes old_data;
    bytes new_data;
};

std::vector<port_place> plan_of(const bytes& old_image, const bytes& image, const std::vector<test_record>& records,
                                std::uint32_t map = 0xA0000000) {
    std::vector<port_record> list;
    for (const test_record& r : records)
        list.push_back({r.address, !r.old_data.empty(), r.old_data.data(), r.old_data.size(), r.new_data.data(),
                        r.new_data.size()});
    std::vector<port_place> out;
    plan_port({old_image.data(), old_image.size(), image.data(), image.size(), base, map, nullptr, 0}, list.data(),
              list.size(), out);
    return out;
}

bytes random_bytes(std::uint32_t seed, std::size_t size) {
    std::mt19937 random(seed);
    bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>(random());
    return out;
}

bytes slice(const bytes& b, std::size_t from, std::size_t length) {
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + length));
}

// `image` with `count` new bytes put in at `at`.
bytes inserted(const bytes& image, std::size_t at, std::size_t count, std::uint32_t seed = 99) {
    bytes out(image.begin(), image.begin() + static_cast<long>(at));
    const bytes more = random_bytes(seed, count);
    out.insert(out.end(), more.begin(), more.end());
    out.insert(out.end(), image.begin() + static_cast<long>(at), image.end());
    return out;
}

// `image` without its `count` bytes from `at`.
bytes deleted(const bytes& image, std::size_t at, std::size_t count) {
    bytes out(image.begin(), image.begin() + static_cast<long>(at));
    out.insert(out.end(), image.begin() + static_cast<long>(at + count), image.end());
    return out;
}

// A record of `length` bytes at OLD's offset `at`, its old data OLD's.
test_record record_at(const bytes& old_image, std::size_t at, std::size_t length = 4) {
    bytes new_data(length, 0x5A);
    return {base + static_cast<std::uint32_t>(at), slice(old_image, at, length), new_data};
}

// A patch of the model: 60 records of 2 to 13 bytes in clusters of 10
// within 4 KiB, as a patch's records gather around the code they change.
// None lies on FF bytes only: the free area's rule keeps such a record
// where it is, and the traps show it.
std::vector<test_record> model_patch(const port_model::image_pair& pair, std::uint32_t seed) {
    std::mt19937 random(seed * 7919);
    std::vector<test_record> records;
    std::size_t centre = 0;
    for (int k = 0; k < 60; ++k) {
        if (k % 10 == 0) centre = random() % (pair.old_image.size() - 8192);
        const std::size_t length = 2 + random() % 12;
        std::size_t at = (centre + random() % 4096) & ~std::size_t{1};
        while (std::all_of(pair.old_image.begin() + static_cast<long>(at),
                           pair.old_image.begin() + static_cast<long>(at + length),
                           [](unsigned char b) { return b == 0xFF; }))
            at += 2;
        records.push_back(record_at(pair.old_image, at, length));
        records.back().new_data = random_bytes(seed * 100 + static_cast<std::uint32_t>(k), length);
    }
    return records;
}

// How many of the model's records were placed and could be: over 40 seeds,
// no record placed but where the truth puts its bytes. Without OLD, the
// model's OLD holds no block twice (see make_pair).
void run_model(bool with_old, std::size_t& placed, std::size_t& placeable) {
    placed = 0;
    placeable = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const port_model::image_pair pair = port_model::make_pair(seed, 256 * 1024, with_old);
        const std::vector<test_record> records = model_patch(pair, seed);
        const std::vector<port_place> plan = plan_of(with_old ? pair.old_image : bytes(), pair.new_image, records);
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::size_t from = records[k].address - base;
            const long truth = port_model::truth_of(pair, from, records[k].old_data.size());
            placeable += truth >= 0;
            if (plan[k].how == port_how::not_placed) continue;
            ++placed;
            ASSERT_EQ(static_cast<long>(plan[k].to - base), truth) << "seed " << seed << " record " << k;
        }
    }
    std::printf("%s: placed %zu of %zu placeable records (%.1f%%)\n", with_old ? "with OLD" : "without OLD", placed,
                placeable, 100.0 * static_cast<double>(placed) / static_cast<double>(placeable));
}

// Show that with OLD no record is placed but where the truth puts its bytes,
// and that nearly every record whose bytes NEW keeps together is placed.
TEST(PortModel, WithOldPlacesNoRecordButWhereItsBytesWent) {
    std::size_t placed = 0;
    std::size_t placeable = 0;
    run_model(true, placed, placeable);
    EXPECT_GE(placed * 100, placeable * 95);
}

// Show the same without OLD, where old data, shifts and notes place fewer.
TEST(PortModel, WithoutOldPlacesNoRecordButWhereItsBytesWent) {
    std::size_t placed = 0;
    std::size_t placeable = 0;
    run_model(false, placed, placeable);
    EXPECT_GE(placed * 100, placeable * 60);
}

// The traps: each row builds OLD and IMAGE around one record and says what
// the plan must make of it.
struct trap {
    const char* name;
    void (*build)(bytes& old_image, bytes& image, std::vector<test_record>& records);
    port_reason reason;      // none: placed
    long shift;              // when placed: how far it moved
    bool already_there;
};

constexpr std::size_t at = 40000;

void copy_survives(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(1, 100000);
    std::memcpy(o.data() + 70000, o.data() + at - 100, 200);  // a copy of its surroundings
    n = deleted(o, at - 3000, 6000);                           // its own place deleted
    r.push_back(record_at(o, at));
}

void both_survive(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(2, 100000);
    std::memcpy(o.data() + 70000, o.data() + at - 1000, 2000);
    n = inserted(o, 20000, 4096);
    r.push_back(record_at(o, at));
}

void copy_told_apart(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(3, 100000);
    std::memcpy(o.data() + 70000, o.data() + at - 20, 40);  // a copy that a longer context passes
    n = inserted(o, 20000, 4096);
    r.push_back(record_at(o, at));
}

void old_data_changed(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(4, 100000);
    n = inserted(o, 20000, 4096);
    n[at + 4096 + 1] ^= 0x10;
    r.push_back(record_at(o, at));
}

void insertion_before(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(5, 100000);
    n = inserted(o, at, 3000);
    r.push_back(record_at(o, at));
}

void insertion_after(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(6, 100000);
    n = inserted(o, at + 4, 3000);
    r.push_back(record_at(o, at));
}

void new_data_there(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(7, 100000);
    n = inserted(o, 20000, 2048);
    r.push_back(record_at(o, at));
    std::memcpy(n.data() + at + 2048, r.back().new_data.data(), 4);
}

void free_area_taken(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(8, 100000);
    std::memset(o.data() + 90000, 0xFF, 10000);
    n = o;
    n[90000 + 2] = 0;
    r.push_back({base + 90000, bytes(8, 0xFF), bytes(8, 0x11)});
}

void free_area_free(bytes& o, bytes& n, std::vector<test_record>& r) {
    o = random_bytes(9, 100000);
    std::memset(o.data() + 90000, 0xFF, 10000);
    n = inserted(o, 20000, 2048);  // the rest moved; the free area stays
    std::memset(n.data() + 90000, 0xFF, 12048 - 2048);
    r.push_back({base + 90000, bytes(8, 0xFF), bytes(8, 0x11)});
}

const trap traps[] = {
    {"CopySurvivesElsewhere", copy_survives, port_reason::not_unique_in_old, 0, false},
    {"BothCopiesSurvive", both_survive, port_reason::found_several, 0, false},
    {"LongerContextTellsApart", copy_told_apart, port_reason::none, 4096, false},
    {"OldDataChanged", old_data_changed, port_reason::old_data_differs, 0, false},
    {"InsertionRightBefore", insertion_before, port_reason::none, 3000, false},
    {"InsertionRightAfter", insertion_after, port_reason::none, 0, false},
    {"NewDataAlreadyThere", new_data_there, port_reason::none, 2048, true},
    {"FreeAreaTaken", free_area_taken, port_reason::free_area_taken, 0, false},
    {"FreeAreaKept", free_area_free, port_reason::none, 0, false},
};

class PortTrap : public testing::TestWithParam<trap> {};

TEST_P(PortTrap, IsPlacedOrRefusedAsItMustBe) {
    const trap& t = GetParam();
    bytes o;
    bytes n;
    std::vector<test_record> records;
    t.build(o, n, records);
    const std::vector<port_place> plan = plan_of(o, n, records);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].reason, t.reason) << port_reason_text(plan[0]);
    if (t.reason == port_reason::none) {
        EXPECT_NE(plan[0].how, port_how::not_placed);
        EXPECT_EQ(static_cast<long>(plan[0].to) - static_cast<long>(records[0].address), t.shift);
        EXPECT_EQ(plan[0].already_there, t.already_there);
    }
}

INSTANTIATE_TEST_SUITE_P(Traps, PortTrap, testing::ValuesIn(traps), case_name());

// Show that both places of a record whose surroundings survive twice are
// named, and where its changed old data stand.
TEST(PortTrapPlaces, NameWhereTheyAre) {
    bytes o;
    bytes n;
    std::vector<test_record> records;
    both_survive(o, n, records);
    std::vector<port_place> plan = plan_of(o, n, records);
    EXPECT_EQ(port_reason_text(plan[0]), "found 2 times, at A000AC40 and A0012558");
    records.clear();
    old_data_changed(o, n, records);
    plan = plan_of(o, n, records);
    EXPECT_EQ(port_reason_text(plan[0]), "old data differs at A000AC40");
}

}  // namespace

namespace {

// OLD of 100,000 bytes; IMAGE with 4 KiB put in at 20,000 and 2 KiB at
// 30,000: what lies between them moves by 4096, what lies after by 6144.
struct moved_pair {
    bytes old_image = random_bytes(11, 100000);
    bytes image = inserted(inserted(random_bytes(11, 100000), 30000, 2048, 5), 20000, 4096, 6);
};

std::int64_t moved(std::int64_t offset) { return offset + (offset >= 30000 ? 6144 : offset >= 20000 ? 4096 : 0); }

void put_thumb_bl(bytes& data, std::size_t place, std::int64_t from, std::int64_t target) {
    const std::int64_t off = target - (from + 4);
    const unsigned h1 = 0xF000u | (static_cast<unsigned>(off >> 12) & 0x7FF);
    const unsigned h2 = 0xF800u | (static_cast<unsigned>(off >> 1) & 0x7FF);
    data[place] = static_cast<unsigned char>(h1);
    data[place + 1] = static_cast<unsigned char>(h1 >> 8);
    data[place + 2] = static_cast<unsigned char>(h2);
    data[place + 3] = static_cast<unsigned char>(h2 >> 8);
}

std::int64_t thumb_bl_target(const unsigned char* b, std::int64_t from) {
    const unsigned h1 = unsigned{b[0]} | unsigned{b[1]} << 8;
    const unsigned h2 = unsigned{b[2]} | unsigned{b[3]} << 8;
    std::int64_t off = static_cast<std::int64_t>(((h1 & 0x7FFu) << 12) | ((h2 & 0x7FFu) << 1));
    if (off >= (1 << 22)) off -= 1 << 23;
    return from + 4 + off;
}

void put_word(bytes& data, std::size_t place, std::uint32_t w) {
    for (int k = 0; k < 4; ++k) data[place + static_cast<std::size_t>(k)] = static_cast<unsigned char>(w >> (8 * k));
}

std::uint32_t word_at(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

std::uint32_t arm_bl(std::int64_t from, std::int64_t target) {
    return 0xEB000000u | (static_cast<std::uint32_t>((target - from - 8) >> 2) & 0xFFFFFFu);
}

std::int64_t arm_bl_target(std::uint32_t w, std::int64_t from) {
    std::int64_t imm = w & 0xFFFFFF;
    if (imm >= (1 << 23)) imm -= 1 << 24;
    return from + 8 + imm * 4;
}

// The data a record's plan writes: rewritten, or its own.
const unsigned char* written_data(const port_place& p, const test_record& r) {
    return p.new_data.empty() ? r.new_data.data() : p.new_data.data();
}

// Show that a Thumb BL to code that moved by another shift than the record
// is written for the target's new place and named.
TEST(PortReferences, ThumbBlFollowsCodeThatMovedOtherwise) {
    moved_pair m;
    test_record r = record_at(m.old_image, 25000, 8);
    put_thumb_bl(r.new_data, 4, base + 25004, base + 60000);
    const std::vector<port_place> plan = plan_of(m.old_image, m.image, {r});
    ASSERT_EQ(plan[0].reason, port_reason::none) << port_reason_text(plan[0]);
    EXPECT_EQ(plan[0].to, base + 25000 + 4096);
    EXPECT_EQ(thumb_bl_target(written_data(plan[0], r) + 4, plan[0].to + 4), base + moved(60000));
    ASSERT_EQ(plan[0].retargeted.size(), 1u);
    EXPECT_EQ(plan[0].retargeted[0].offset, 4u);
    EXPECT_EQ(plan[0].retargeted[0].old_target, base + 60000);
    EXPECT_EQ(plan[0].retargeted[0].new_target, base + moved(60000));
}

// Show that an ARM BL to code that stayed is written anew for the record's
// new place, and not named, as its target did not move.
TEST(PortReferences, ArmBlToCodeThatStayed) {
    moved_pair m;
    test_record r = record_at(m.old_image, 40000, 4);
    put_word(r.new_data, 0, arm_bl(base + 40000, base + 10000));
    const std::vector<port_place> plan = plan_of(m.old_image, m.image, {r});
    ASSERT_EQ(plan[0].reason, port_reason::none) << port_reason_text(plan[0]);
    EXPECT_EQ(plan[0].to, base + 40000 + 6144);
    EXPECT_EQ(arm_bl_target(word_at(written_data(plan[0], r)), plan[0].to), base + 10000);
    EXPECT_TRUE(plan[0].retargeted.empty());
}

// Show that a pointer into OLD as the phone maps it follows what it points
// to, and that --map moves where pointers are read.
TEST(PortReferences, PointerFollowsWhatItPointsTo) {
    moved_pair m;
    test_record r = record_at(m.old_image, 8000, 4);
    put_word(r.new_data, 0, 0xA0000000u + 50001);
    std::vector<port_place> plan = plan_of(m.old_image, m.image, {r});
    ASSERT_EQ(plan[0].reason, port_reason::none) << port_reason_text(plan[0]);
    EXPECT_EQ(plan[0].to, base + 8000);
    EXPECT_EQ(word_at(written_data(plan[0], r)), 0xA0000000u + moved(50001));
    ASSERT_EQ(plan[0].retargeted.size(), 1u);
    plan = plan_of(m.old_image, m.image, {r}, 0x10000000);
    EXPECT_TRUE(plan[0].retargeted.empty());
    EXPECT_TRUE(plan[0].new_data.empty());
}

// Show that a branch into the patch's own body follows the record it leads
// to, and that a record whose target record is not placed is not either.
TEST(PortReferences, BranchIntoThePatchFollowsItsRecord) {
    moved_pair m;
    test_record hook = record_at(m.old_image, 40000, 4);
    put_word(hook.new_data, 0, arm_bl(base + 40000, base + 22000));
    test_record body = record_at(m.old_image, 22000, 16);
    std::vector<port_place> plan = plan_of(m.old_image, m.image, {hook, body});
    ASSERT_EQ(plan[0].reason, port_reason::none) << port_reason_text(plan[0]);
    EXPECT_EQ(arm_bl_target(word_at(written_data(plan[0], hook)), plan[0].to), base + 22000 + 4096);
    EXPECT_EQ(plan[1].to, base + 22000 + 4096);
    // The body's old data are nowhere in IMAGE: neither is ported.
    body.old_data[3] ^= 1;
    plan = plan_of(m.old_image, m.image, {hook, body});
    EXPECT_EQ(plan[1].how, port_how::not_placed);
    EXPECT_EQ(plan[0].reason, port_reason::reference_not_placed);
    EXPECT_EQ(port_reason_text(plan[0]), "reference to A00055F0 not placed");
}

// Show that a branch to nowhere (outside OLD) is no reference, and that a
// word with two readings that would be written differently is a refusal.
TEST(PortReferences, NowhereIsNoReferenceAndTwoReadingsRefuse) {
    moved_pair m;
    test_record r = record_at(m.old_image, 40000, 4);
    put_word(r.new_data, 0, arm_bl(base + 40000, base + 0x200000));
    std::vector<port_place> plan = plan_of(m.old_image, m.image, {r});
    ASSERT_EQ(plan[0].reason, port_reason::none) << port_reason_text(plan[0]);
    EXPECT_TRUE(plan[0].new_data.empty());
    // FAFFF000: an ARM BLX back by 16 KiB, and a Thumb BL pair (F000 FAFF)
    // forward by 1.5 KiB; its targets move by 4096 and 6144.
    put_word(r.new_data, 0, 0xFAFFF000u);
    plan = plan_of(m.old_image, m.image, {r});
    EXPECT_EQ(plan[0].reason, port_reason::two_readings);
    EXPECT_EQ(port_reason_text(plan[0]), "two readings of a reference at A0009C40");
}

}  // namespace
