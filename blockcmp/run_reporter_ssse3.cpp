// The second edition's run reporter built for SSSE3.
#include "run_reporter.h"

#include "level_ssse3.h"
#include "block_walk.h"
#include "level_end.h"
