// The port plan's searches, made by the search for many byte patterns in one
// pass (byte_search.h): each image whole is one piece, and the patterns'
// table, whose making costs as much as a scan when a round has thousands of
// patterns, is made once for both.
#include "port_search.h"

#include "byte_search.h"

namespace {

void search_image(byte_search& search, port_image image, std::vector<port_matches>& out) {
    search_bytes(search, image.bytes, image.size);
    end_search(search);
    out.assign(search.matches.size(), port_matches{});
    for (std::size_t i = 0; i < out.size(); ++i) {
        const pattern_matches& m = search.matches[i];
        out[i].count = m.count;
        for (std::size_t k = 0; k < m.offsets.size() && k < port_listed_matches; ++k) out[i].first[k] = m.offsets[k];
    }
}

}  // namespace

void find_port_patterns(port_image old_image, port_image image, const std::vector<port_pattern>& patterns,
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

bool port_pattern_fits(port_image image, const port_pattern& pattern, std::uint64_t offset) {
    if (offset > image.size || pattern.length > image.size - offset) return false;
    const unsigned char* at = image.bytes + offset;
    for (std::size_t k = 0; k < pattern.length; ++k)
        if ((at[k] & pattern.mask[k]) != (pattern.bytes[k] & pattern.mask[k])) return false;
    return true;
}
