// The patch line writer at the ssse3 level.
#include "line_writers.h"

#include "level_ssse3.h"
#include "line_writer_level.h"
#include "level_end.h"
