// The first edition's comparison built for portable code alone.
#include "byte_comparer.h"

#include "level_portable.h"
#include "byte_walk.h"
#include "level_end.h"
