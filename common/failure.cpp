// The one way a program fails, and its warnings.
#include "failure.h"

#include <cstdio>
#include <cstdlib>

namespace {

int failure_status = EXIT_FAILURE;

}  // namespace

void fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(failure_status);
}

void set_failure_status(int status) { failure_status = status; }

void warn(const char* program, const char* message) { std::fprintf(stderr, "%s: warning: %s\n", program, message); }
