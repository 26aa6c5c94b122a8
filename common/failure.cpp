// The one way a program fails, and its warnings.
#include "failure.h"

#include <cstdio>
#include <cstdlib>

void fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(EXIT_FAILURE);
}

void warn(const char* program, const char* message) { std::fprintf(stderr, "%s: warning: %s\n", program, message); }
