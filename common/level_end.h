// Ends the level that a level_*.h began: its namespace, and the region of code
// built for its instruction set. The headers written for inside a level are
// forgotten, so that the next level in the same file takes them again.
}  // the level's namespace

#ifdef PATCHCMP_LEVEL_TARGET
#undef PATCHCMP_LEVEL_TARGET
PATCHCMP_TARGET_END
#endif

#undef PATCHCMP_IN_LEVEL
#undef PATCHCMP_KERNELS_PORTABLE_TAKEN
#undef PATCHCMP_KERNELS_SSE2_TAKEN
#undef PATCHCMP_KERNELS_SSSE3_TAKEN
#undef PATCHCMP_KERNELS_AVX2_TAKEN
#undef PATCHCMP_LINE_WRITER_TAKEN
