// The first edition's comparison built for AVX2.
#include "byte_comparer.h"

#include "level_avx2.h"
#include "byte_walk.h"
#include "level_end.h"
