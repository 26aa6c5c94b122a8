# Read by cpack before it packs. Every time stamp in a package is the time of
# the last commit (SOURCE_DATE_EPOCH, unless the caller has set it), so that
# two builds of one commit give the same bytes. A source archive, which is no
# git clone, carries that time in its file SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${CPACK_PATCHCMP_SOURCE_DIR}/SOURCE_DATE_EPOCH")
  file(STRINGS "${CPACK_PATCHCMP_SOURCE_DIR}/SOURCE_DATE_EPOCH" epoch LIMIT_COUNT 1)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_PATCHCMP_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set and the source is not a git clone: "
      "set SOURCE_DATE_EPOCH to the time of the source in seconds since 1970")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

# A cross-built package's dependencies, which dpkg-shlibdeps cannot find.
if(CPACK_PATCHCMP_READELF)
  include(${CMAKE_CURRENT_LIST_DIR}/cross-depends.cmake)
endif()
