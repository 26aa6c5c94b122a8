// The second edition's run reporter built for AVX2.
#include "run_reporter.h"

#include "level_avx2.h"
#include "block_walk.h"
#include "level_end.h"
