// libFuzzer target: the vkp reader on any text, whole and in pieces of the size
// that the first byte chooses, in the encoding that it chooses too (Windows-1251,
// UTF-8, the first byte above 7F's, or the one that the first pass over the
// text chooses, as vkptool reads a file). It must never crash, hang or read out
// of bounds (the sanitizers watch), and the pieces must not change what it
// reads nor what the first pass chooses.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plain_form.h"
#include "vkp_reader.h"

namespace {

struct reading {
    plain_form form;
    std::string text;  // the plain form and the diagnostics, in order
};

void take_record(void* context, const vkp_record& record) {
    auto& r = *static_cast<reading*>(context);
    put_plain_record(r.form, record, r.text);
}

void take_diagnostic(void* context, vkp_severity severity, std::uint64_t line, std::uint64_t column,
                     const char* message) {
    auto& r = *static_cast<reading*>(context);
    r.text += std::to_string(line) + ":" + std::to_string(column) +
              (severity == vkp_severity::error ? " error: " : " warning: ") + message + "\n";
}

vkp_encoding scan_in_pieces(const char* text, std::size_t size, std::size_t piece) {
    vkp_encoding_scan scan{};
    for (std::size_t at = 0; at < size; at += piece) scan_vkp_encoding(scan, text + at, std::min(piece, size - at));
    return scanned_vkp_encoding(scan);
}

std::string read_in_pieces(const char* text, std::size_t size, std::size_t piece, vkp_encoding encoding) {
    reading r{start_plain_form(), {}};
    static vkp_reader reader;
    start_vkp(reader, vkp_sink{take_record, take_diagnostic, &r}, encoding);
    for (std::size_t at = 0; at < size; at += piece) read_vkp(reader, text + at, std::min(piece, size - at));
    end_vkp(reader);
    end_plain_form(r.form, r.text);
    return r.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const vkp_encoding scanned = scan_in_pieces(text, length, length + 1);
    if (scan_in_pieces(text, length, piece) != scanned) std::abort();
    const vkp_encoding choices[4] = {vkp_encoding::windows_1251, vkp_encoding::utf8, vkp_encoding::by_first_high,
                                     scanned};
    const vkp_encoding encoding = choices[data[0] >> 6];
    if (read_in_pieces(text, length, size, encoding) != read_in_pieces(text, length, piece, encoding)) std::abort();
    return 0;
}
