// Ends the level that a level_*.h began: its namespace, and the region of code
// built for its instruction set.
}  // the level's namespace

#ifdef PATCHCMP_LEVEL_TARGET
#undef PATCHCMP_LEVEL_TARGET
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
