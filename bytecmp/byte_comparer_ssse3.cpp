// The first edition's comparison built for SSSE3.
#include "byte_comparer.h"

#include "level_ssse3.h"
#include "byte_walk.h"
#include "level_end.h"
