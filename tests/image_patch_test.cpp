// Patches against an image held in memory: the state of each kind of record
// for check, apply and undo, the pragmas that change what is said and done,
// and patches that build on each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "image_case.h"
#include "image_patch.h"
#include "pass_texts.h"
#include "patch_text.h"

namespace {

using bytes = std::vector<unsigned char>;

bool read_memory(void* context, std::uint64_t offset, unsigned char* out, std::size_t count) {
    const auto& image = *static_cast<const bytes*>(context);
    std::memcpy(out, image.data() + offset, count);
    return true;
}

image_access access_of(const bytes& image, std::uint32_t base = 0x1000) {
    return {base, image.size(), read_memory, const_cast<bytes*>(&image)};
}

// The patch as vkptool reads it from text.
patch read_patch(const std::string& text) {
    patch p;
    p.name = "p.vkp";
    read_patch_text(text, p);
    return p;
}

// The image after the plan's writes, as the copy loop puts them in.
bytes written(bytes image, const patch_plan& plan) {
    put_writes(plan.writes, 0, image.data(), image.size());
    return image;
}

// How many warnings a plan gives, of every kind.
std::size_t warning_count(const patch_plan& plan) {
    std::size_t count = 0;
    for (const patch_notes& notes : plan.notes)
        for (std::size_t n : notes.count) count += n;
    return count;
}

// check's verdict of one patch on its own.
patch_verdict check_patch(const bytes& image, const patch& p) {
    std::vector<patch> patches;
    patches.push_back(p);
    std::vector<patch_verdict> verdicts;
    EXPECT_TRUE(judge_patches(access_of(image), patches, false, verdicts));
    return std::move(verdicts[0]);
}

bytes first_four(const bytes& image) { return bytes(image.begin(), image.begin() + 4); }

// 16 bytes from address 1000: 00 01 02 ... 0F.
bytes counting_image() {
    bytes image(16);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i);
    return image;
}

struct state_case {
    const char* name;
    std::string record;
    const char* verdict;  // check's word for the patch of this one record
    bool apply_fits;
    bytes after_apply;    // the first four bytes
    std::size_t apply_warnings;
    bool undo_fits;
    bytes after_undo;
    std::size_t undo_warnings;
};

class RecordStates : public testing::TestWithParam<state_case> {};

TEST_P(RecordStates, CheckApplyAndUndo) {
    const state_case& c = GetParam();
    const bytes image = counting_image();
    const patch p = read_patch(c.record);
    ASSERT_TRUE(p.sound);
    const patch_verdict v = check_patch(image, p);
    const std::string verdict = v.differ ? "differs" : !v.changes ? "applied" : v.only_applied ? "partly"
                                : v.unchecked ? "unchecked" : "applicable";
    EXPECT_EQ(verdict, c.verdict);
    const patch_plan applied = plan_apply(access_of(image), {p}, false);
    EXPECT_EQ(applied.misfit_count == 0, c.apply_fits);
    EXPECT_EQ(first_four(written(image, applied)), c.after_apply);
    EXPECT_EQ(warning_count(applied), c.apply_warnings);
    const patch_plan undone = plan_undo(access_of(image), {p}, false);
    EXPECT_EQ(undone.misfit_count == 0, c.undo_fits);
    EXPECT_EQ(first_four(written(image, undone)), c.after_undo);
    EXPECT_EQ(warning_count(undone), c.undo_warnings);
}

const bytes unchanged = {0x00, 0x01, 0x02, 0x03};

INSTANTIATE_TEST_SUITE_P(
    Table, RecordStates,
    testing::Values(
        state_case{"Applicable", "1000: 0001 AABB\n", "applicable", true, {0xAA, 0xBB, 0x02, 0x03}, 0, true,
                   unchanged, 1},
        state_case{"Applied", "1000: 1122 0001\n", "applied", true, unchanged, 1, true, {0x11, 0x22, 0x02, 0x03},
                   0},
        state_case{"AppliedWithoutItsWarning", "#pragma disable warn_if_new_exist_on_apply\n1000: 1122 0001\n",
                   "applied", true, unchanged, 0, true, {0x11, 0x22, 0x02, 0x03}, 0},
        state_case{"Unchecked", "1000: AABB\n", "unchecked", true, {0xAA, 0xBB, 0x02, 0x03}, 1, false, unchanged,
                   0},
        state_case{"UncheckedWithoutItsWarning", "#pragma disable warn_no_old_on_apply\n1000: AABB\n", "unchecked",
                   true, {0xAA, 0xBB, 0x02, 0x03}, 0, false, unchanged, 0},
        state_case{"UncheckedButApplied", "1000: 0001\n", "applied", true, unchanged, 1, false, unchanged, 0},
        state_case{"OldEqualFf", "#pragma enable old_equal_ff\n1000: AABB\n", "differs", false, unchanged, 0,
                   false, unchanged, 0},
        state_case{"Differs", "1000: 5566 AABB\n", "differs", false, unchanged, 0, false, unchanged, 0},
        state_case{"PastTheEnd", "100F: 0F10 AABB\n", "differs", false, unchanged, 0, false, unchanged, 0},
        state_case{"BeforeTheImage", "0FFF: 0000 AABB\n", "differs", false, unchanged, 0, false, unchanged, 0},
        state_case{"AlreadyUndone", "1000: 0001 AABB\n#pragma disable undo\n1002: 0203 CCDD\n#pragma enable undo\n",
                   "applicable", true, {0xAA, 0xBB, 0xCC, 0xDD}, 0, true, unchanged, 1},
        state_case{"UndoneWithoutItsWarning", "#pragma disable warn_if_old_exist_on_undo\n1000: 0001 AABB\n",
                   "applicable", true, {0xAA, 0xBB, 0x02, 0x03}, 0, true, unchanged, 0},
        state_case{"UndoDisabled", "#pragma disable undo\n1000: 1122 0001\n#pragma enable undo\n", "applied", true,
                   unchanged, 1, true, unchanged, 0},
        state_case{"SameOldAndNewNeverPartlyApplied", "1000: 0001 0001\n1002: 0203 AABB\n", "applicable", true,
                   {0x00, 0x01, 0xAA, 0xBB}, 0, true, unchanged, 1},
        state_case{"PartlyApplied", "1000: 1122 0001\n1002: 0203 AABB\n", "partly", true, {0x00, 0x01, 0xAA, 0xBB},
                   1, true, {0x11, 0x22, 0x02, 0x03}, 1},
        state_case{"OldLongerThanNew", "1000: 000102 AA\n", "applicable", true, {0xAA, 0x01, 0x02, 0x03}, 0, true,
                   unchanged, 1}),
    case_name());

TEST(RecordStates, ForceWritesWhatDiffersAndUndoLeavesIt) {
    const bytes image = counting_image();
    const patch p = read_patch("1000: 5566 AABB\n1002: 0203 CCDD\n");
    const patch_plan applied = plan_apply(access_of(image), {p}, true);
    EXPECT_TRUE(applied.misfit_count == 0);
    EXPECT_EQ(warning_count(applied), 1u);
    EXPECT_EQ(first_four(written(image, applied)), (bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    // On the image as it was, the record that differs is left as it is.
    const patch_plan undone = plan_undo(access_of(image), {p}, true);
    EXPECT_TRUE(undone.misfit_count == 0);
    EXPECT_EQ(written(image, undone), image);
    EXPECT_EQ(warning_count(undone), 2u);
    // Outside the image nothing is written, with or without --force.
    const patch outside = read_patch("2000: 00 11\n");
    EXPECT_EQ(plan_apply(access_of(image), {outside}, true).misfit_count, 1u);
}

// Each patch sees the image as the ones before it leave it: a second patch
// that writes the bytes of the first differently does not fit, and undoing
// both in reverse order gives the image back.
TEST(RecordStates, PatchesBuildOnEachOther) {
    const bytes image = counting_image();
    const patch first = read_patch("1000: 0001 AABB\n");
    const patch second = read_patch("1001: BB02 CCDD\n");
    const patch rival = read_patch("1000: 0001 EEFF\n");
    const patch_plan both = plan_apply(access_of(image), {first, second}, false);
    ASSERT_TRUE(both.misfit_count == 0);
    const bytes patched = written(image, both);
    EXPECT_EQ(first_four(patched), (bytes{0xAA, 0xCC, 0xDD, 0x03}));
    EXPECT_EQ(check_patch(patched, second).pending, 0u);
    const patch_plan clash = plan_apply(access_of(image), {first, rival}, false);
    ASSERT_EQ(clash.misfits.size(), 1u);
    EXPECT_EQ(clash.misfits[0].patch_index, 1u);
    EXPECT_EQ(misfit_text(rival.records[0], clash.misfits[0].note, false), "first difference at 00001000: the image holds AA BB, the patch expects 00 01");
    const patch_plan back = plan_undo(access_of(patched), {first, second}, false);
    ASSERT_TRUE(back.misfit_count == 0);
    EXPECT_EQ(written(patched, back), image);
}

}  // namespace

namespace {

// A record is 32 bytes, so that a record, its place in
// the pass's sort and its run of writes stay within 64 bytes.
static_assert(sizeof(patch_record) <= 32);
static_assert(sizeof(write_run) <= 16);
static_assert(sizeof(patch_record) + 12 + sizeof(write_run) <= 64);

// Records of one patch that meet, on an image of FF bytes from 1000: what
// check says, whether apply fits, what it leaves, what check says of that,
// and what undo of it leaves.
struct meeting_case {
    const char* name;
    std::string text;
    const char* verdict;  // check's word: applicable, partly, applied, differs
    bool apply_fits;
    bytes after_apply;    // the first four bytes
    const char* verdict_after;
    bool undo_fits;
    bytes after_undo;
};

std::string verdict_word(const patch_verdict& v) {
    return v.differ ? "differs" : !v.changes ? "applied" : v.only_applied ? "partly" : "applicable";
}

class MeetingRecords : public testing::TestWithParam<meeting_case> {};

TEST_P(MeetingRecords, CheckSaysWhatApplyDoes) {
    const meeting_case& c = GetParam();
    const bytes image(4096, 0xFF);
    const patch p = read_patch(c.text);
    ASSERT_TRUE(p.sound);
    EXPECT_EQ(verdict_word(check_patch(image, p)), c.verdict);
    const patch_plan applied = plan_apply(access_of(image), {p}, false);
    EXPECT_EQ(applied.misfit_count == 0, c.apply_fits);
    // What apply writes: nothing when a record does not fit.
    const bytes after = applied.misfit_count == 0 ? written(image, applied) : image;
    EXPECT_EQ(first_four(after), c.after_apply);
    EXPECT_EQ(verdict_word(check_patch(after, p)), c.verdict_after);
    const patch_plan undone = plan_undo(access_of(after), {p}, false);
    EXPECT_EQ(undone.misfit_count == 0, c.undo_fits);
    EXPECT_EQ(first_four(written(after, undone)), c.after_undo);
}

const bytes all_ff = {0xFF, 0xFF, 0xFF, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Table, MeetingRecords,
    testing::Values(
        // The later record's old data is the earlier one's new data.
        meeting_case{"OldDataOfTheRecordBefore", "1000: FFFF 1122\n1001: 22 33\n", "applicable", true,
                     {0x11, 0x33, 0xFF, 0xFF}, "applied", true, all_ff},
        // The later record writes inside the earlier one, its old data the image's.
        meeting_case{"WritesInsideTheRecordBefore", "1000: FFFFFFFF 11223344\n1001: FF 99\n", "differs", false, all_ff,
                     "differs", true, all_ff},
        meeting_case{"WritesOverTheRecordBefore", "1000: FFFFFFFF 11223344\n1001: 2233 9999\n", "applicable", true,
                     {0x11, 0x99, 0x99, 0x44}, "applied", true, all_ff},
        // Two records that write the same bytes back: apply changes nothing.
        meeting_case{"BackAndForth", "1000: FF 11\n1000: 11 FF\n", "applied", true, all_ff, "applied", true, all_ff},
        // Old data that contradict each other: the second record is applied
        // where the first leaves the image, and undo gives back the first's.
        meeting_case{"ContradictingOldData", "1000: FF CC\n1000: AA CC\n", "partly", true, {0xCC, 0xFF, 0xFF, 0xFF},
                     "applied", true, all_ff},
        meeting_case{"SideBySide", "1000: FF 11\n1001: FF 22\n", "applicable", true, {0x11, 0x22, 0xFF, 0xFF},
                     "applied", true, all_ff}),
    case_name());

// Patches whose records meet within one record of another patch, so that
// check takes them in one cluster: each patch's verdict, and each record's
// state, is what check says of that patch alone, on an image of FF bytes from
// 1000 whatever the other patches write.
struct crowd_case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<const char*> verdicts;
};

class CrowdedPatches : public testing::TestWithParam<crowd_case> {};

TEST_P(CrowdedPatches, EachIsJudgedAlone) {
    const crowd_case& c = GetParam();
    const bytes image(4096, 0xFF);
    std::vector<patch> patches;
    for (const std::string& text : c.texts) patches.push_back(read_patch(text));
    std::vector<patch_verdict> together;
    ASSERT_TRUE(judge_patches(access_of(image), patches, true, together));
    for (std::size_t i = 0; i < patches.size(); ++i) {
        SCOPED_TRACE(c.texts[i]);
        std::vector<patch_verdict> alone;
        ASSERT_TRUE(judge_patches(access_of(image), {patches[i]}, true, alone));
        EXPECT_EQ(verdict_word(together[i]), c.verdicts[i]);
        EXPECT_EQ(verdict_word(alone[0]), c.verdicts[i]);
        ASSERT_TRUE(together[i].views && alone[0].views);
        ASSERT_EQ(together[i].records, alone[0].records);
        for (std::size_t r = 0; r < alone[0].records; ++r)
            EXPECT_EQ(together[i].views[r].state, alone[0].views[r].state) << "record " << r;
    }
}

const std::string over_eight = "1000: FFFFFFFFFFFFFFFF 0011223344556677\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CrowdedPatches,
    testing::Values(
        // The second patch expects FF where the first writes.
        crowd_case{"AfterOneThatWrites",
                   {over_eight, "1001: FFFF AAAA\n1002: AA BB\n", "1002: FF 11\n1003: FF 22\n"},
                   {"applicable", "applicable", "applicable"}},
        crowd_case{"AppliedAfterOneThatWrites",
                   {over_eight, "1004: FF 55\n1005: FF 66\n", "1004: 00 FF\n1005: 00 FF\n"},
                   {"applicable", "applicable", "applied"}},
        crowd_case{"AppliedBeforeOneThatWrites",
                   {"1004: 00 FF\n1005: 00 FF\n", over_eight, "1004: FF 55\n1005: FF 66\n"},
                   {"applied", "applicable", "applicable"}},
        // Records that write the image's bytes back change nothing, and old
        // data that contradict each other leave the patch partly applied.
        crowd_case{"BackAndForthAndContradicting",
                   {over_eight, "1006: FF 11\n1006: 11 FF\n", "1006: FF CC\n1006: AA CC\n",
                    "1001: FFFFFF 123456\n1002: 00 99\n"},
                   {"applicable", "applied", "partly", "differs"}}),
    case_name());

// The property, on generated patches and images: check's verdict is apply's
// without --force, the image apply leaves is applied, and where every record
// has old data and undo is on, undo of it gives back what the old data say.
// Records of every size class, inside, after or over the one before, and
// outside.
TEST(CheckAgreesWithApply, OnGeneratedPatches) {
    std::mt19937 random(26);
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 16383, 16384, 16385, 65537, 1024 * 1024};
    std::size_t fits = 0;
    for (int n = 0; n < 400; ++n) {
        const bool large = n % 40 == 0;  // a few with records of 1 MiB
        image_case c;
        c.image.assign(large ? 3 * 1024 * 1024 : (n % 3 == 0 ? 4096 : 200000), 0xFF);
        if (n % 2) for (unsigned char& b : c.image) b = static_cast<unsigned char>(random());
        c.base = n % 4 == 0 ? 0 : 0xA0000000;
        std::vector<record_choice> choices(1 + random() % 8);
        for (record_choice& r : choices) {
            r.new_length = sizes[random() % (large ? 10 : 9)];
            r.old_kind = static_cast<int>(random() % 4);
            r.old_extra = random() % 3;
            r.place = static_cast<int>(random() % 8 < 4 ? 0 : random() % 8 < 7 ? 1 : 2);
            r.position = static_cast<std::uint32_t>(random());
            r.undo_off = random() % 16 == 0;
            r.fill = static_cast<unsigned char>(random());
        }
        build_image_case(c, choices);
        ASSERT_EQ(property_breach(c), "") << "case " << n << ":\n" << c.text.substr(0, 400);
        patch p;
        read_patch_text(c.text, p);
        std::vector<patch_verdict> verdicts;
        judge_patches(access_to(c.image, c.base), {p}, false, verdicts);
        if (verdicts[0].differ == 0) ++fits;
    }
    // The generator reaches both sides of the property.
    EXPECT_GT(fits, 40u);
    EXPECT_LT(fits, 360u);
}

}  // namespace
