// Drives the engines from memory: a sink that keeps the patch lines they hand out.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

struct collected_lines {
    line_style style;
    std::string text;
};

inline void collect_run(void* context, std::uint32_t address, const unsigned char* original,
                        const unsigned char* patched, std::size_t count) {
    auto* lines = static_cast<collected_lines*>(context);
    char line[max_patch_line];
    lines->text.append(line, format_patch_line(line, lines->style, address, original, patched, count));
}

inline run_sink collecting_sink(collected_lines& lines) { return {collect_run, &lines}; }

using bytes = std::vector<unsigned char>;

// Bytes from text of hex digit pairs, blanks between them allowed: "00 1f 20".
inline bytes hex(const char* text) {
    bytes out;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (; *text; ++text) {
        if (*text == ' ') continue;
        out.push_back(static_cast<unsigned char>(value(text[0]) * 16 + value(text[1])));
        ++text;
    }
    return out;
}
