// The patch line writer at the sse2 level.
#include "line_writers.h"

#include "level_sse2.h"
#include "line_writer_level.h"
#include "level_end.h"
