// The progress line of a long run.
#include "progress.h"

#include <cstdio>

#include "platform.h"
#include "status_line.h"

namespace {

// A count of bytes in the largest binary unit that leaves at least 1 before
// the point: "512 B", "1.5 KiB", "37.2 GiB".
void put_size(char* out, std::size_t size, double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    // The second condition stops at the table's last unit, so anything past 1024 PiB stays in PiB.
    // 1536 is divided once and prints as "1.5 KiB".
    while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0)
        std::snprintf(out, size, "%.0f B", bytes);
    else
        std::snprintf(out, size, "%.1f %s", bytes, units[unit]);
}

}  // namespace

std::size_t format_progress(char* out, std::size_t size, const char* program, const char* doing,
                            std::uint64_t compared, bool total_known, std::uint64_t total, std::uint64_t elapsed_ms) {
    char done[16];
    put_size(done, sizeof done, static_cast<double>(compared));
    const double seconds = static_cast<double>(elapsed_ms > 0 ? elapsed_ms : 1) / 1000;
    const double rate = static_cast<double>(compared) / seconds;
    char speed[16];
    put_size(speed, sizeof speed, rate);
    int length = 0;
    if (total_known && total > 0 && compared <= total) {
        char whole[16];
        put_size(whole, sizeof whole, static_cast<double>(total));
        const auto percent = static_cast<unsigned>(compared * 100 / total);
        length = std::snprintf(out, size, "%s: %s %s of %s (%u%%) at %s/s", program, doing, done, whole, percent, speed);
        // The time left at the rate so far, in whole seconds rounded up.
        if (rate > 0 && length > 0 && static_cast<std::size_t>(length) < size) {
            const double seconds_left = static_cast<double>(total - compared) / rate;
            auto left = static_cast<unsigned long long>(seconds_left);
            if (static_cast<double>(left) < seconds_left) ++left;
            const int more = std::snprintf(out + length, size - static_cast<std::size_t>(length),
                                           ", %llu:%02llu:%02llu left", left / 3600, left / 60 % 60, left % 60);
            length = more < 0 ? length : length + more;
        }
    } else {
        length = std::snprintf(out, size, "%s: %s %s at %s/s", program, doing, done, speed);
    }
    if (length < 0) return 0;
    return static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : size - 1;
}

progress start_progress(const char* program, const char* doing, bool wanted, bool total_known, std::uint64_t total) {
    progress state{program, doing, false, total_known, total, 0, 0};
    state.shown = wanted && error_is_terminal();
    if (state.shown) {
        state.started = monotonic_milliseconds();
        state.next_line = state.started + progress_delay_ms;
    }
    return state;
}

void show_progress(progress& state, std::uint64_t compared) {
    const std::uint64_t now = monotonic_milliseconds();
    if (now < state.next_line) return;
    state.next_line = now + progress_interval_ms;
    char line[status_line_room + 1];
    const std::size_t length = format_progress(line, sizeof line, state.program, state.doing, compared,
                                               state.total_known, state.total, now - state.started);
    show_status_line(line, length);
}

void end_progress(progress& state) {
    // When the comparison ended before its first line was due, erase_status_line finds nothing
    // shown and returns at once.
    if (state.shown) erase_status_line();
}
