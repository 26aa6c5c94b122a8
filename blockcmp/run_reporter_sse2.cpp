// The second edition's run reporter built for SSE2.
#include "run_reporter.h"

#include "level_sse2.h"
#include "block_walk.h"
#include "level_end.h"
