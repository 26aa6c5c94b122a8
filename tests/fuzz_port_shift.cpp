// libFuzzer target: a patch's text and a small image to the placing by
// shifts. The input's first byte chooses the image's size and base, the next
// bytes up to that size are the image, and the rest is the patch, whose
// records (read as vkptool reads them) and comments go in. It must never
// crash or read out of bounds (the sanitizers watch), and every record it
// places must hold its old data at its place, once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "port_shift.h"
#include "vkp_reader.h"

namespace {

constexpr std::size_t image_sizes[] = {0, 16, 256, 1024, 4096};
constexpr std::uint32_t bases[] = {0, 0x1000, 0xA0000000, 0xFFFFF000};

struct read_records {
    std::vector<std::unique_ptr<unsigned char[]>> bytes;
    std::vector<shift_record> records;
};

void keep_record(void* context, const vkp_record& r) {
    if (!r.has_old) return;
    auto& o = *static_cast<read_records*>(context);
    o.bytes.emplace_back(new unsigned char[r.old_length + 1]);
    if (r.old_length > 0) std::memcpy(o.bytes.back().get(), r.old_data, r.old_length);
    o.records.push_back({r.address, o.bytes.back().get(), r.old_length});
}

void ignore(void*, vkp_severity, std::uint64_t, std::uint64_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t image_size = std::min(image_sizes[data[0] % 5], size - 1);
    const std::uint32_t base = bases[(data[0] / 5) % 4];
    // The image's own copy, so that a read past its end is one the sanitizer sees.
    std::vector<unsigned char> image(data + 1, data + 1 + image_size);
    const char* text = reinterpret_cast<const char*>(data + 1 + image_size);
    const std::size_t text_length = size - 1 - image_size;

    read_records read;
    vkp_reader reader{};
    start_vkp(reader, {keep_record, ignore, &read});
    read_vkp(reader, text, text_length);
    end_vkp(reader);
    std::vector<shift_place> out(read.records.size());
    place_by_shift(image.data(), image.size(), base, read.records.data(), read.records.size(), text, text_length,
                   out.data());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].how == shift_how::not_placed) continue;
        const shift_record& r = read.records[i];
        const std::uint64_t at = static_cast<std::uint64_t>(out[i].to) - base;
        if (out[i].to < base || out[i].places != 1 || at + r.old_length > image.size() ||
            std::memcmp(image.data() + at, r.old_data, r.old_length) != 0)
            std::abort();
    }
    return 0;
}
