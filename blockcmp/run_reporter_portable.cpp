// The second edition's run reporter built for portable code alone.
#include "run_reporter.h"

#include "level_portable.h"
#include "block_walk.h"
#include "level_end.h"
