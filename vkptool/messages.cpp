// vkptool's messages and names as they show.
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "text.h"

std::string shown_name(const char* name) {
    std::string shown;
    const std::size_t available = std::strlen(name);
    char escaped[escaped_character_room];
    for (std::size_t taken = 0; taken < available;) {
        std::size_t written = 0;
        // The return value counts the bytes taken from the name, `written` those put in `escaped`;
        // the two may differ, so each moves its own side.
        taken += escape_character(name + taken, available - taken, escaped, written);
        shown.append(escaped, written);
    }
    return shown;
}

std::string quoted_name(const char* name) {
    char quoted[quoted_room];
    quote(quoted, name);
    return quoted;
}

std::string grouped_count(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

void tell(const std::string& message) {
    std::fprintf(stderr, "vkptool: %s\n", message.c_str());
}

void tell_failure(const char* doing, const char* name) {
    // Saved first: building the message allocates memory and calls quoted_name, and either may
    // change errno before strerror is reached.
    const int error = errno;
    tell(std::string("cannot ") + doing + " " + quoted_name(name) + ": " + std::strerror(error));
}
