// The patch line writer at the avx2 level.
#include "line_writers.h"

#include "level_avx2.h"
#include "line_writer_level.h"
#include "level_end.h"
