// libFuzzer target: a patch's text and two small images to the port plan and
// the ported text. The first byte chooses the images' sizes, the base and
// whether IMAGE is OLD with bytes put in (so that contexts find places); OLD,
// then IMAGE's own bytes, then the patch follow. It must never crash or read
// out of bounds (the sanitizers watch); every record placed by context must
// find its old data or its new data at its place in IMAGE, every FF record
// kept must keep its address, a ported text that reads back must write
// exactly the plan, and with OLD the plan read through a function, as
// `vkptool port --from` takes the images, must be the plan of the images
// held, never asking for a byte past an image's end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "port_plan.h"
#include "port_text.h"
#include "vkp_reader.h"

namespace {

constexpr std::size_t image_sizes[] = {0, 64, 512, 2048};
constexpr std::uint32_t bases[] = {0, 0xA0000000, 0xFFFFF800};

struct read_record {
    std::uint32_t address;
    std::uint64_t line;
    bool has_old;
    std::vector<unsigned char> old_data;
    std::vector<unsigned char> new_data;
};

void keep_record(void* context, const vkp_record& r) {
    auto& out = *static_cast<std::vector<read_record>*>(context);
    out.push_back({r.address, r.line, r.has_old, std::vector<unsigned char>(r.old_data, r.old_data + r.old_length),
                   std::vector<unsigned char>(r.new_data, r.new_data + r.new_length)});
}

void ignore(void*, vkp_severity, std::uint64_t, std::uint64_t, const char*) {}

bool read_bytes(void* context, std::uint64_t offset, unsigned char* out, std::size_t count) {
    const auto& image = *static_cast<const std::vector<unsigned char>*>(context);
    if (offset > image.size() || count > image.size() - offset) std::abort();
    std::memcpy(out, image.data() + offset, count);
    return true;
}

bool same_place(const port_place& a, const port_place& b) {
    if (a.how != b.how || a.reason != b.reason || a.already_there != b.already_there || a.to != b.to ||
        a.found != b.found || a.where[0] != b.where[0] || a.where[1] != b.where[1] || a.new_data != b.new_data ||
        a.retargeted.size() != b.retargeted.size())
        return false;
    for (std::size_t k = 0; k < a.retargeted.size(); ++k)
        if (a.retargeted[k].offset != b.retargeted[k].offset || a.retargeted[k].new_target != b.retargeted[k].new_target)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    const std::size_t old_size = std::min(image_sizes[choice % 4], size);
    const std::uint32_t base = bases[(choice / 4) % 3];
    std::vector<unsigned char> old_image(data, data + old_size);
    data += old_size;
    size -= old_size;
    std::vector<unsigned char> image;
    if ((choice & 0x80) != 0) {
        // IMAGE is OLD with up to 32 of the next bytes put in at a place they choose.
        const std::size_t count = std::min<std::size_t>(size, 32);
        const std::size_t at = old_size == 0 ? 0 : (count > 0 ? data[0] * 7 % old_size : 0);
        image.assign(old_image.begin(), old_image.begin() + static_cast<long>(at));
        image.insert(image.end(), data, data + count);
        image.insert(image.end(), old_image.begin() + static_cast<long>(at), old_image.end());
        data += count;
        size -= count;
    } else {
        const std::size_t own = std::min(image_sizes[(choice / 16) % 4], size);
        image.assign(data, data + own);
        data += own;
        size -= own;
    }
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<read_record> read;
    static vkp_reader reader;
    start_vkp(reader, {keep_record, ignore, &read});
    read_vkp(reader, text, size);
    end_vkp(reader);
    if (reader.errors > 0) return 0;
    std::vector<port_record> records;
    for (const read_record& r : read)
        records.push_back({r.address, r.has_old, r.old_data.data(), r.old_data.size(), r.new_data.data(),
                           r.new_data.size()});
    std::vector<port_place> plan;
    plan_port({old_image.data(), old_image.size(), image.data(), image.size(), base, 0xA0000000, text, size},
              records.data(), records.size(), plan);
    if (plan.size() != records.size()) std::abort();
    if (!old_image.empty()) {
        port_images images{nullptr, old_image.size(), nullptr, image.size(), base, 0xA0000000, text, size};
        images.read_old = read_bytes;
        images.read_old_context = &old_image;
        images.read_image = read_bytes;
        images.read_context = &image;
        std::vector<port_place> read_plan;
        if (!plan_port(images, records.data(), records.size(), read_plan) || read_plan.size() != plan.size())
            std::abort();
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (!same_place(read_plan[i], plan[i])) std::abort();
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const port_place& p = plan[i];
        const read_record& r = read[i];
        if (p.how == port_how::not_placed) continue;
        if (p.how == port_how::free_area && p.to != r.address) std::abort();
        if (p.how != port_how::context || !r.has_old) continue;
        const std::uint64_t at = std::uint64_t{p.to} - base;
        const std::size_t length = std::max(r.old_data.size(), r.new_data.size());
        if (p.to < base || at + length > image.size()) std::abort();
        const bool old_there = std::memcmp(image.data() + at, r.old_data.data(), r.old_data.size()) == 0;
        const bool new_there = std::memcmp(image.data() + at, r.new_data.data(), r.new_data.size()) == 0;
        if (!old_there && !(p.already_there && new_there)) std::abort();
    }
    std::vector<port_text_record> lines;
    for (std::size_t i = 0; i < plan.size(); ++i)
        lines.push_back({read[i].line, read[i].address, read[i].has_old, plan[i].how != port_how::not_placed,
                         plan[i].to, plan[i].new_data.empty() ? nullptr : plan[i].new_data.data(),
                         plan[i].new_data.size(), port_reason_text(plan[i])});
    std::string ported;
    write_ported_text(text, size, "ported by the fuzzer", lines, ported);
    std::vector<port_record> expected;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (lines[i].ported)
            expected.push_back({lines[i].to, read[i].has_old, read[i].old_data.data(), read[i].old_data.size(),
                                lines[i].new_data ? lines[i].new_data : read[i].new_data.data(),
                                read[i].new_data.size()});
    reads_back_as(ported, vkp_encoding::windows_1251, nullptr, expected);
    return 0;
}
