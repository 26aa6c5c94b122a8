// The first edition's comparison built for SSE2.
#include "byte_comparer.h"

#include "level_sse2.h"
#include "byte_walk.h"
#include "level_end.h"
