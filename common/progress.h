// The progress of a long comparison whose listing goes to a file or a pipe, on
// a status line of standard error: how much was compared, of how much, at what
// rate and how long the rest will take.
#pragma once

#include <cstddef>
#include <cstdint>

struct progress {
    const char* program;
    bool shown;               // standard error is a terminal and standard output is not
    bool total_known;         // both inputs are regular files
    std::uint64_t total;      // the shorter input's size, where known
    std::uint64_t started;    // milliseconds, as monotonic_milliseconds gives them
    std::uint64_t next_line;  // when the status line is written next
};

// A line appears only after a comparison has run this long, and is written
// again at most this often.
constexpr std::uint64_t progress_delay_ms = 1000;
constexpr std::uint64_t progress_interval_ms = 250;

// The progress of a comparison that starts now, over `total` bytes of each
// input when `total_known`.
progress start_progress(const char* program, bool total_known, std::uint64_t total);

// Shows that `compared` bytes of each input have been compared, when it is time.
void show_progress(progress& state, std::uint64_t compared);

inline void note_progress(progress& state, std::uint64_t compared) {
    if (state.shown) show_progress(state, compared);
}

// Erases the status line at the comparison's end.
void end_progress(progress& state);

// The status line's text, into `out` (room for `size` characters and a NUL):
// "patchcmp1: compared 1.5 GiB of 4.0 GiB (37%) at 512.0 MiB/s, 0:05 left", or
// without the total and the time left when the total is not known. Returns its
// length.
std::size_t format_progress(char* out, std::size_t size, const char* program, std::uint64_t compared,
                            bool total_known, std::uint64_t total, std::uint64_t elapsed_ms);
