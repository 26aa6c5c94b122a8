// Drives the engines from memory: a sink that keeps the patch lines they hand out.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

struct collected_lines {
    line_style style;
    std::string text;
};

// The line as the program's listing builds it: read in place where the engine
// says the bytes allow, copied first where not.
inline char* put_collected_line(char* out, line_style style, std::uint32_t address,
                                const unsigned char* original, const unsigned char* patched,
                                std::size_t count, std::size_t readable) {
    switch (style) {
    case line_style::arrow:
        return put_run_line<line_style::arrow>(out, address, original, patched, count, readable);
    case line_style::vkp6:
        return put_run_line<line_style::vkp6>(out, address, original, patched, count, readable);
    case line_style::vkp8: break;
    }
    return put_run_line<line_style::vkp8>(out, address, original, patched, count, readable);
}

// One line from exactly the run's bytes, as at the end of what an engine holds.
inline std::string collected_line(line_style style, std::uint32_t address,
                                  const unsigned char* original, const unsigned char* patched,
                                  std::size_t count) {
    char line[max_patch_line + line_overshoot];
    return {line, put_collected_line(line, style, address, original, patched, count, count)};
}

inline void collect_run(void* context, std::uint32_t address, const unsigned char* original,
                        const unsigned char* patched, std::size_t count, std::size_t readable) {
    auto* lines = static_cast<collected_lines*>(context);
    char line[max_patch_line + line_overshoot];
    char* end = put_collected_line(line, lines->style, address, original, patched, count, readable);
    lines->text.append(line, end);
}

inline run_sink collecting_sink(collected_lines& lines) { return {collect_run, &lines}; }

// Runs check(false) with the programs' SSE2 or portable paths and, where the
// processor has AVX2, check(true) with their AVX2 paths chosen as well.
template <class Check>
void with_and_without_avx2(Check check) {
    check(false);
#if PATCHCMP_SSE2
    if (!__builtin_cpu_supports("avx2")) return;
    with_avx2 = true;
    check(true);
    with_avx2 = false;
#endif
}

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
