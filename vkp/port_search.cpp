// The port plan's searches, made by the search for many byte patterns in one
// pass (byte_search.h): an image held whole is one piece, one that is read
// comes in pieces of 128 KiB, and the patterns' table, whose making costs as
// much as a scan when a round has thousands of patterns, is made once for
// both images.
#include "port_search.h"

#include <algorithm>

#include "byte_search.h"

namespace {

// The piece an image that is read comes in: small enough to stay in the
// processor's cache between its read and its search, which then costs no
// pass over memory (with 1 MiB pieces the port row took a third longer).
constexpr std::size_t read_piece = std::size_t{1} << 17;

void search_image(byte_search& search, port_image& image, std::vector<port_matches>& out) {
    const std::size_t piece = image.bytes != nullptr ? image.size : read_piece;
    for (std::size_t at = 0; at < image.size; at += piece) {
        const std::size_t length = std::min(piece, image.size - at);
        const unsigned char* bytes = port_image_bytes(image, at, length);
        if (bytes == nullptr) break;
        search_bytes(search, bytes, length);
    }
    end_search(search);
    out.assign(search.matches.size(), port_matches{});
    for (std::size_t i = 0; i < out.size(); ++i) {
        const pattern_matches& m = search.matches[i];
        out[i].count = m.count;
        for (std::size_t k = 0; k < m.offsets.size() && k < port_listed_matches; ++k) out[i].first[k] = m.offsets[k];
    }
}

}  // namespace

const unsigned char* port_image_bytes(port_image& image, std::uint64_t offset, std::size_t length) {
    if (image.bytes != nullptr) return image.bytes + offset;
    if (offset >= image.room_offset && offset + length <= image.room_offset + image.room.size())
        return image.room.data() + (offset - image.room_offset);
    constexpr std::uint64_t block = 4096;
    const std::uint64_t from = offset / block * block;
    const std::uint64_t to = std::min<std::uint64_t>(std::max(offset + length, from + block), image.size);
    image.room.resize(static_cast<std::size_t>(to - from));
    image.room_offset = from;
    if (!image.failed && image.read(image.context, from, image.room.data(), image.room.size()))
        return image.room.data() + (offset - from);
    image.room.clear();
    image.failed = true;
    return nullptr;
}

void find_port_patterns(port_image& old_image, port_image& image, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& in_old, std::vector<port_matches>& in_image) {
    std::vector<search_pattern> list;
    list.reserve(patterns.size());
    for (const port_pattern& p : patterns) list.push_back({p.bytes, p.mask, p.length});
    byte_search search;
    start_search(search, list.data(), list.size(), port_listed_matches);
    search_image(search, old_image, in_old);
    restart_search(search);
    search_image(search, image, in_image);
}

bool port_pattern_fits(port_image& image, const port_pattern& pattern, std::uint64_t offset) {
    if (offset > image.size || pattern.length > image.size - offset) return false;
    const unsigned char* at = port_image_bytes(image, offset, pattern.length);
    if (at == nullptr) return false;
    for (std::size_t k = 0; k < pattern.length; ++k)
        if ((at[k] & pattern.mask[k]) != (pattern.bytes[k] & pattern.mask[k])) return false;
    return true;
}
