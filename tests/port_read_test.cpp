// The port plan with OLD and IMAGE read through the caller's function, as
// `vkptool port --from` takes them, against the plan of the images held
// whole: the same places and reasons, reads of a few pieces, and a read that
// fails is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "port_model.h"
#include "port_plan.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr std::uint32_t base = 0xA0000000;

// An image that the plan reads: its bytes, how many reads it has answered,
// the longest, and the read from which on every read fails (none by default).
struct read_image {
    const bytes* image;
    std::size_t reads = 0;
    std::size_t longest = 0;
    std::size_t failing_from = SIZE_MAX;
};

bool read_bytes(void* context, std::uint64_t offset, unsigned char* out, std::size_t count) {
    read_image& r = *static_cast<read_image*>(context);
    if (r.reads++ >= r.failing_from || offset + count > r.image->size()) return false;
    r.longest = std::max(r.longest, count);
    std::memcpy(out, r.image->data() + offset, count);
    return true;
}

// A patch over OLD: 80 records of 2 to 13 bytes in clusters of 10, every
// seventh with no old data (the plan then takes OLD's own bytes), and a
// branch or a pointer in some new data, so that targets are placed too.
struct test_patch {
    std::vector<bytes> old_data;
    std::vector<bytes> new_data;
    std::vector<port_record> records;
};

test_patch patch_over(const bytes& old_image, std::uint32_t seed) {
    std::mt19937 random(seed * 31337);
    test_patch p;
    std::vector<std::uint32_t> addresses;
    std::size_t centre = 0;
    for (int k = 0; k < 80; ++k) {
        if (k % 10 == 0) centre = random() % (old_image.size() - 8192);
        const std::size_t length = 4 + random() % 10;
        const std::size_t at = (centre + random() % 4096) & ~std::size_t{3};
        addresses.push_back(base + static_cast<std::uint32_t>(at));
        p.old_data.push_back(k % 7 == 3 ? bytes() : bytes(old_image.begin() + static_cast<long>(at),
                                                          old_image.begin() + static_cast<long>(at + length)));
        bytes fresh(length);
        for (auto& b : fresh) b = static_cast<unsigned char>(random());
        if (k % 5 == 1) {
            const std::uint32_t pointer = base + static_cast<std::uint32_t>(random() % old_image.size());
            std::memcpy(fresh.data(), &pointer, 4);
        }
        p.new_data.push_back(fresh);
    }
    for (std::size_t k = 0; k < addresses.size(); ++k)
        p.records.push_back({addresses[k], !p.old_data[k].empty(), p.old_data[k].data(), p.old_data[k].size(),
                             p.new_data[k].data(), p.new_data[k].size()});
    return p;
}

void expect_same_place(const port_place& read, const port_place& held, std::size_t k) {
    EXPECT_EQ(read.how, held.how) << "record " << k;
    EXPECT_EQ(read.reason, held.reason) << "record " << k;
    EXPECT_EQ(read.already_there, held.already_there) << "record " << k;
    EXPECT_EQ(read.to, held.to) << "record " << k;
    EXPECT_EQ(read.found, held.found) << "record " << k;
    EXPECT_EQ(read.where[0], held.where[0]) << "record " << k;
    EXPECT_EQ(read.where[1], held.where[1]) << "record " << k;
    EXPECT_EQ(read.new_data, held.new_data) << "record " << k;
    ASSERT_EQ(read.retargeted.size(), held.retargeted.size()) << "record " << k;
    for (std::size_t r = 0; r < read.retargeted.size(); ++r) {
        EXPECT_EQ(read.retargeted[r].offset, held.retargeted[r].offset) << "record " << k;
        EXPECT_EQ(read.retargeted[r].new_target, held.retargeted[r].new_target) << "record " << k;
    }
}

// Show that over the model's pairs the plan read through the function is
// the plan of the images held, and that no read takes more than a piece of
// 128 KiB and the 4 KiB around a place (never an image of 512 KiB whole).
TEST(PortRead, PlansAsWithTheImagesHeld) {
    std::size_t placed = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const port_model::image_pair pair = port_model::make_pair(seed, 512 * 1024);
        const test_patch p = patch_over(pair.old_image, seed);
        std::vector<port_place> held;
        ASSERT_TRUE(plan_port({pair.old_image.data(), pair.old_image.size(), pair.new_image.data(),
                               pair.new_image.size(), base, base, nullptr, 0},
                              p.records.data(), p.records.size(), held));
        read_image old_read{&pair.old_image};
        read_image image_read{&pair.new_image};
        port_images images{nullptr, pair.old_image.size(), nullptr, pair.new_image.size(), base, base, nullptr, 0};
        images.read_old = read_bytes;
        images.read_old_context = &old_read;
        images.read_image = read_bytes;
        images.read_context = &image_read;
        std::vector<port_place> read;
        ASSERT_TRUE(plan_port(images, p.records.data(), p.records.size(), read));
        ASSERT_EQ(read.size(), held.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            expect_same_place(read[k], held[k], k);
            placed += held[k].how != port_how::not_placed;
        }
        EXPECT_LE(old_read.longest, std::size_t{132} * 1024) << "seed " << seed;
        EXPECT_LE(image_read.longest, std::size_t{132} * 1024) << "seed " << seed;
    }
    // The comparison means something only where records were placed.
    EXPECT_GT(placed, std::size_t{500});
}

// Show that a read of OLD or IMAGE that fails, at the first read or a later
// one, makes the plan fail, and that both images were read at all.
TEST(PortRead, AFailedReadFailsThePlan) {
    const port_model::image_pair pair = port_model::make_pair(7, 512 * 1024);
    const test_patch p = patch_over(pair.old_image, 7);
    struct failing {
        bool in_old;
        std::size_t from;
    };
    for (const failing f : {failing{true, 0}, failing{true, 3}, failing{true, 40}, failing{false, 0},
                            failing{false, 3}, failing{false, 40}}) {
        read_image old_read{&pair.old_image};
        read_image image_read{&pair.new_image};
        (f.in_old ? old_read : image_read).failing_from = f.from;
        port_images images{nullptr, pair.old_image.size(), nullptr, pair.new_image.size(), base, base, nullptr, 0};
        images.read_old = read_bytes;
        images.read_old_context = &old_read;
        images.read_image = read_bytes;
        images.read_context = &image_read;
        std::vector<port_place> out;
        EXPECT_FALSE(plan_port(images, p.records.data(), p.records.size(), out))
            << (f.in_old ? "OLD" : "IMAGE") << " failing from read " << f.from;
        EXPECT_GT(old_read.reads, 0u);
    }
}

}  // namespace
