// The patch line writer at the portable level.
#include "line_writers.h"

#include "level_portable.h"
#include "line_writer_level.h"
#include "level_end.h"
