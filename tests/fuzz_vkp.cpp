// libFuzzer target: the vkp reader on any text, whole and in pieces of the size
// that the first byte chooses, in the encoding that it chooses too (Windows-1251,
// UTF-8, the first byte above 7F's, or the one that the first pass over the
// text chooses, as vkptool reads a file), with the placeholders' values that the
// second byte chooses (none, or values of 1 to 3 bytes for some names). It must
// never crash, hang or read out of bounds (the sanitizers watch), and the pieces
// must not change what it reads, which settings it uses, nor what the first
// pass chooses; nor must a window of a few bytes, which reads every record's
// line in parts. The third byte may make a long text of a short one: the part
// between the text's first two 01 bytes is repeated until the text holds that
// byte times 4 KiB (up to 1 MiB), so that a line of a megabyte, a record
// joined over 250,000 lines or as many strings come from a few bytes, and
// a reader whose time or memory follows a line's length or its joins, not the
// text's size, fails the run's -timeout or -rss_limit_mb. Read again with a
// sink that takes comments and placeholder runs (as show --settings reads),
// whole and in pieces, it must tell the same, and no comment longer than
// vkp_comment_bytes.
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

void take_comment(void* context, std::uint64_t line, const char* text, std::size_t length, bool alone, bool cut) {
    if (length > vkp_comment_bytes) std::abort();
    static_cast<reading*>(context)->text += "c " + std::to_string(line) + (alone ? " alone " : " after ") +
                                            std::string(text, length) + (cut ? " cut\n" : "\n");
}

void take_placeholders(void* context, std::uint64_t line, std::uint64_t end_line, const vkp_placeholder_run* runs,
                       std::size_t count) {
    std::string& text = static_cast<reading*>(context)->text;
    text += "p " + std::to_string(line) + "-" + std::to_string(end_line);
    for (std::size_t i = 0; i < count; ++i)
        text += " " + std::to_string(runs[i].name) + "*" + std::to_string(runs[i].count);
    text += "\n";
}

vkp_encoding scan_in_pieces(const char* text, std::size_t size, std::size_t piece) {
    vkp_encoding_scan scan{};
    for (std::size_t at = 0; at < size; at += piece) scan_vkp_encoding(scan, text + at, std::min(piece, size - at));
    return scanned_vkp_encoding(scan);
}

// Values for the names whose bit in `choice` is set (a bit for two names), of
// 1 to 3 bytes as its top bits say.
vkp_settings settings_of(unsigned char choice) {
    vkp_settings settings{};
    for (int k = 0; k < vkp_placeholder_count; ++k) {
        if ((choice >> (k % 6) & 1) == 0) continue;
        vkp_setting& value = settings.of[k];
        value.length = 1 + static_cast<std::size_t>(choice >> 6) % 3;
        for (std::size_t b = 0; b < value.length; ++b) value.bytes[b] = static_cast<unsigned char>(choice + static_cast<std::size_t>(k) + b);
    }
    return settings;
}

std::string read_in_pieces(const char* text, std::size_t size, std::size_t piece, vkp_encoding encoding,
                           const vkp_settings& settings, bool listing = false, std::size_t window = 0) {
    reading r{start_plain_form(), {}};
    static vkp_reader reader;
    vkp_sink sink{take_record, take_diagnostic, &r};
    if (listing) {
        sink.comment = take_comment;
        sink.placeholders = take_placeholders;
    }
    start_vkp(reader, sink, encoding, &settings);
    if (window != 0) reader.window = window;
    for (std::size_t at = 0; at < size; at += piece) read_vkp(reader, text + at, std::min(piece, size - at));
    end_vkp(reader);
    end_plain_form(r.form, r.text);
    return r.text + "used " + std::to_string(reader.settings_used) + "\n";
}

// The text with its repeated part, as the third byte asks.
std::string grown(const char* text, std::size_t length, unsigned char times) {
    const std::string whole(text, length);
    const std::size_t first = whole.find('\x01');
    const std::size_t second = first == std::string::npos ? first : whole.find('\x01', first + 1);
    if (times == 0 || second == std::string::npos || second == first + 1) return whole;
    const std::string part = whole.substr(first + 1, second - first - 1);
    const std::size_t goal = std::size_t{times} * 4 * 1024;
    std::string out = whole.substr(0, first);
    while (out.size() < goal) out += part;
    return out + whole.substr(second + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const vkp_settings settings = settings_of(data[1]);
    const std::string long_text = grown(reinterpret_cast<const char*>(data + 3), size - 3, data[2]);
    const char* text = long_text.data();
    const std::size_t length = long_text.size();
    const vkp_encoding scanned = scan_in_pieces(text, length, length + 1);
    if (scan_in_pieces(text, length, piece) != scanned) std::abort();
    const vkp_encoding choices[4] = {vkp_encoding::windows_1251, vkp_encoding::utf8, vkp_encoding::by_first_high,
                                     scanned};
    const vkp_encoding encoding = choices[data[0] >> 6];
    const std::string whole = read_in_pieces(text, length, length + 1, encoding, settings);
    if (read_in_pieces(text, length, piece, encoding, settings) != whole) std::abort();
    // A window of a few bytes, which the first two bytes choose, reads each
    // record's line in parts.
    const std::size_t window = 1 + (data[0] ^ data[1]) % 24;
    if (read_in_pieces(text, length, piece, encoding, settings, false, window) != whole) std::abort();
    if (read_in_pieces(text, length, length + 1, encoding, settings, true) !=
        read_in_pieces(text, length, piece, encoding, settings, true))
        std::abort();
    return 0;
}
