// The progress of a long run on a status line of standard error, when that is a
// terminal: how much was compared (or written), of how much, at what rate and
// how long the rest will take. The editions show it for a comparison whose
// listing goes to a file or a pipe; vkptool for the image that apply and undo
// write.
#pragma once

#include <cstddef>
#include <cstdint>

struct progress {
    const char* program;
    const char* doing;        // what the line says the run did with the bytes: "compared", "written"
    bool shown;               // wanted, and standard error is a terminal
    bool total_known;         // both inputs are regular files
    std::uint64_t total;      // the shorter input's size, where known
    std::uint64_t started;    // milliseconds, as monotonic_milliseconds gives them
    std::uint64_t next_line;  // when the status line is written next
};

// A line appears only after a run has gone on this long, and is written
// again at most this often.
constexpr std::uint64_t progress_delay_ms = 1000;
constexpr std::uint64_t progress_interval_ms = 250;

// The progress of a run that starts now, over `total` bytes when
// `total_known`; shown only when `wanted` and standard error is a terminal.
progress start_progress(const char* program, const char* doing, bool wanted, bool total_known, std::uint64_t total);

// Shows that `compared` bytes have been compared (or written), when it is time.
void show_progress(progress& state, std::uint64_t compared);

inline void note_progress(progress& state, std::uint64_t compared) {
    if (state.shown) show_progress(state, compared);
}

// Erases the status line at the run's end.
void end_progress(progress& state);

// The status line's text, into `out` (room for `size` characters and a NUL):
// "patchcmp1: compared 1.5 GiB of 4.0 GiB (37%) at 512.0 MiB/s, 0:05 left"
// (`doing` in the place of "compared"), or without the total and the time left
// when the total is not known. Returns its length.
std::size_t format_progress(char* out, std::size_t size, const char* program, const char* doing,
                            std::uint64_t compared, bool total_known, std::uint64_t total, std::uint64_t elapsed_ms);
