// The listing: patch lines are built straight into one buffer where an engine
// settles its runs, and the buffer is handed on whole when it fills, so that a
// line costs no call and no copy.
#pragma once

#ifdef PATCHCMP_IN_LEVEL
#error "listing.h is plain code, shared by every level: include it before the level begins"
#endif

#include <cstddef>

#include "patch_line.h"

// What a window of an engine may write at once: its lines (max_patch_line
// characters in all) and a writer's overshoot past the last.
constexpr std::size_t window_room = max_patch_line + line_overshoot;

struct listing {
    char* start;       // the buffer
    char* next;        // where the next line goes
    char* last_start;  // a window's lines fit when they start at or before it
    bool immediate;    // every window's lines are handed on as soon as they are built
    // Takes `length` characters of whole lines; false when they did not all arrive.
    bool (*write)(void* destination, const char* text, std::size_t length);
    void* destination;
};

// A listing in `size` characters at `buffer`, at least window_room + 1, that
// hands its lines to `write`.
listing make_listing(char* buffer, std::size_t size, bool immediate,
                     bool (*write)(void* destination, const char* text, std::size_t length),
                     void* destination);

// The program's listing, on standard output in pieces of whole lines: handed
// on as the engine builds them where standard output is a console, in large
// writes elsewhere. Signals that stop the program wait for the piece being
// written (guard_output).
listing standard_output_listing();

// Hands the lines built so far on and empties the buffer; a write that fails
// ends the program with "cannot write standard output".
void pass_listing_on(listing& lines);

// The engines' two calls. room_for_lines gives where a window's lines go,
// window_room characters at most, from `out`, which is where the lines before
// them end (lines.next at first); lines_end takes where the lines end. An
// engine whose loop over windows is tight passes lines.last_start as read once
// before it: the lines' stores may alias the listing, so the compiler would read
// it again for every window (5% on the second edition's 5% pair).
inline char* room_for_lines(listing& lines, char* out, const char* last_start) {
    if (out <= last_start) return out;
    lines.next = out;
    pass_listing_on(lines);
    return lines.next;
}

inline char* room_for_lines(listing& lines, char* out) { return room_for_lines(lines, out, lines.last_start); }

inline void lines_end(listing& lines, char* out) {
    lines.next = out;
    if (lines.immediate) pass_listing_on(lines);
}

// Hands the rest of the listing on; ends the program with "cannot write standard
// output" when it did not all arrive.
void finish_listing(listing& lines);

// Hands the lines built so far on without checking the write: on the way out of
// a failing program, whose status already says that something is wrong.
void abandon_listing(listing& lines);
