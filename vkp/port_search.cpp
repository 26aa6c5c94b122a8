// The port plan's searches, made by the search for many byte patterns in one
// pass (byte_search.h): the whole image is one piece.
#include "port_search.h"

#include "byte_search.h"

void find_port_patterns(const unsigned char* image, std::size_t size, const std::vector<port_pattern>& patterns,
                        std::vector<port_matches>& out) {
    std::vector<search_pattern> list;
    list.reserve(patterns.size());
    for (const port_pattern& p : patterns) list.push_back({p.bytes, p.mask, p.length});
    static byte_search search;
    start_search(search, list.data(), list.size(), 2);
    search_bytes(search, image, size);
    end_search(search);
    out.assign(patterns.size(), port_matches{});
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const pattern_matches& m = search.matches[i];
        out[i].count = m.count;
        for (std::size_t k = 0; k < m.offsets.size() && k < 2; ++k) out[i].first[k] = m.offsets[k];
    }
}
