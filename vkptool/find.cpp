// `vkptool find`: the patterns read from the command line, the image read
// once through a large buffer into the search, and a line for each pattern
// in the order given.
#include "find.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "byte_search.h"
#include "failure.h"
#include "image_file.h"
#include "json_lines.h"
#include "messages.h"
#include "platform.h"
#include "text.h"

namespace {

// The matches a line names: the text's first ten, then how many more; JSON
// names up to a thousand, so that a pattern that matches everywhere in a
// large image still costs little memory.
constexpr std::size_t text_matches = 10;
constexpr std::size_t json_matches = 1000;

// What a pattern's matches are read in from the image: large enough that a
// read costs little beside its bytes, small enough to stay in the
// processor's cache while they are searched.
constexpr std::size_t piece_size = 256 * 1024;

// The place a match names: the image's first address, the match's offset and
// the pattern's shift, in the 32 bits of an address.
std::uint32_t address_of(const open_image& image, const byte_pattern& pattern, std::uint64_t offset) {
    return static_cast<std::uint32_t>(image.access.base + offset + pattern.shift);
}

// "PATTERN: no match", "PATTERN: 0012A4F0", "PATTERN: 3 matches: A B C",
// "PATTERN: 25 matches: A ... J and 15 more".
void add_text_line(std::string& out, const char* text, const byte_pattern& pattern, const pattern_matches& found,
                   const open_image& image) {
    out += shown_name(text);
    out += ':';
    if (found.count == 0) out += " no match";
    if (found.count > 1) out += ' ' + std::to_string(found.count) + " matches:";
    for (const std::uint64_t offset : found.offsets) {
        char digits[8];
        put_hex_address(address_of(image, pattern, offset), digits);
        out += ' ';
        out.append(digits, sizeof digits);
    }
    if (found.count > found.offsets.size()) out += " and " + std::to_string(found.count - found.offsets.size()) + " more";
    out += '\n';
}

// {"pattern":"PATTERN","matches":[ADDRESS,...]}, and "more":N when there are
// more than it names.
void add_json_line(std::string& out, const char* text, const byte_pattern& pattern, const pattern_matches& found,
                   const open_image& image) {
    out += "{\"pattern\":";
    add_json_string(out, text);
    out += ",\"matches\":[";
    for (std::size_t k = 0; k < found.offsets.size(); ++k) {
        if (k > 0) out += ',';
        out += std::to_string(address_of(image, pattern, found.offsets[k]));
    }
    out += ']';
    if (found.count > found.offsets.size()) out += ",\"more\":" + std::to_string(found.count - found.offsets.size());
    out += "}\n";
}

// The patterns as the command line gives them; a bad one ends the run as a
// usage error, a thin one (few fixed bytes) is warned about.
std::vector<byte_pattern> read_patterns(const image_command& c) {
    std::vector<byte_pattern> patterns(static_cast<std::size_t>(c.patch_count));
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const char* text = c.patches[k];
        const std::string wrong = read_byte_pattern(text, patterns[k]);
        if (!wrong.empty()) {
            tell("pattern " + quoted_name(text) + ' ' + wrong);
            fail("Try 'vkptool --help'.");
        }
    }
    for (std::size_t k = 0; k < patterns.size(); ++k)
        if (patterns[k].fixed_nibbles < 8)
            tell("warning: pattern " + quoted_name(c.patches[k]) +
                 " has fewer than 4 fixed bytes: it may match in many places");
    return patterns;
}

// Reads the whole image into the search. False, with the reason on standard
// error, when it cannot.
bool search_image(open_image& image, byte_search& search) {
    static unsigned char piece[piece_size];
    const std::uint64_t size = image.access.size;
    for (std::uint64_t at = 0; at < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size - at));
        if (!read_at(image.fd, at, piece, length)) {
            tell_unreadable_image(image);
            close_input(image.fd);
            return false;
        }
        search_bytes(search, piece, length);
        at += length;
    }
    end_search(search);
    return end_reading_image(image);
}

}  // namespace

int find_patterns(const image_command& c) {
    const std::vector<byte_pattern> patterns = read_patterns(c);
    open_image image;
    if (!open_image_file(c.image, c.base, image)) return status_trouble;
    std::vector<search_pattern> searched;
    searched.reserve(patterns.size());
    for (const byte_pattern& p : patterns) searched.push_back(search_pattern_of(p));
    byte_search search;
    start_search(search, searched.data(), searched.size(), c.json ? json_matches : text_matches);
    if (!search_image(image, search)) return status_trouble;
    std::string out;
    int status = status_fits;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const pattern_matches& found = search.matches[k];
        if (c.json)
            add_json_line(out, c.patches[k], patterns[k], found, image);
        else
            add_text_line(out, c.patches[k], patterns[k], found, image);
        if (found.count != 1) status = status_misfit;
    }
    if (!write_output(out.data(), out.size())) {
        tell("cannot write standard output");
        return status_trouble;
    }
    return status;
}
