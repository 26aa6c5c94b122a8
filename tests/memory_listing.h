// Drives the engines from memory as the frame does: the program's own listing
// writing into a string, inputs followed by the readable bytes that the frame's
// buffers have, and every instruction set level that runs here.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "listing.h"
#include "patch_line.h"
#include "levels.h"

using bytes = std::vector<unsigned char>;

// A listing whose lines are gathered in a string. Its buffer holds a few lines
// more than a window's, so that the engines' room checks hand lines on often.
class memory_listing {
  public:
    explicit memory_listing(bool immediate = false) : buffer_(window_room + 200) {
        lines_ = make_listing(buffer_.data(), buffer_.size(), immediate, append, &text_);
    }
    memory_listing(const memory_listing&) = delete;
    memory_listing& operator=(const memory_listing&) = delete;

    listing& lines() { return lines_; }

    // Every line so far, handed on.
    const std::string& text() {
        pass_listing_on(lines_);
        return text_;
    }

  private:
    static bool append(void* destination, const char* text, std::size_t length) {
        static_cast<std::string*>(destination)->append(text, length);
        return true;
    }
    std::string text_;
    std::vector<char> buffer_;
    listing lines_{};
};

// A pair as the frame hands it over: each side followed by line_step bytes that
// the engines may read but must not list, different on the two sides so that
// any that were compared would show.
struct padded_pair {
    bytes original;
    bytes patched;
    std::size_t length;  // the common length, which is compared
};

inline padded_pair pad(const bytes& original, const bytes& patched) {
    padded_pair pair{original, patched, std::min(original.size(), patched.size())};
    pair.original.resize(pair.length);
    pair.patched.resize(pair.length);
    pair.original.insert(pair.original.end(), line_step, 0xA5);
    pair.patched.insert(pair.patched.end(), line_step, 0x5A);
    return pair;
}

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
