// The ported patch's text: the author's text with each ported record's
// address changed in the form it was written, under the offset line in
// force, its rewritten new data put in, a first comment line saying from
// what it was ported, and each record not ported turned into a comment that
// says why. Pure: text in, text out, and the text read back to prove that it
// writes what the plan says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port_plan.h"
#include "vkp_reader.h"

// A record of the patch as the text rewrites it.
struct port_text_record {
    std::uint64_t line;        // where it starts, from 1
    std::uint32_t address;     // as the reader gave it: the offset applied
    bool has_old;
    bool ported;
    std::uint32_t to;          // when ported
    const unsigned char* new_data;  // when ported and its data were rewritten; null otherwise
    std::size_t new_length;
    std::string reason;        // when not ported
};

// The ported text of `text` (`length` bytes) in `out`. A ported record whose
// line does not lend itself to the change (an address that the offset in
// force cannot reach, data that are not in a form that can be changed in
// place) is turned into a comment as one not ported, with `ported` false
// and its reason in `records`. `first_comment` is one line of text without
// its line end.
void write_ported_text(const char* text, std::size_t length, const std::string& first_comment,
                       std::vector<port_text_record>& records, std::string& out);

// Whether `text`, read in `encoding` with `settings`, holds no error and
// writes exactly the records `expected`, in the order of the text: address,
// old data and new data.
bool reads_back_as(const std::string& text, vkp_encoding encoding, const vkp_settings* settings,
                   const std::vector<port_record>& expected);
