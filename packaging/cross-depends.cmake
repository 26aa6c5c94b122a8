# Included by CPack's project config file for a cross-built .deb: its Depends
# from the shared libraries that the programs need, each at the newest symbol
# version they use, as dpkg-shlibdeps gives them for this machine's package
# (libc6 (>= 2.34)). A library not in the table below stops the packing.
execute_process(COMMAND ${CPACK_PATCHCMP_READELF} -d -W ${CPACK_PATCHCMP_PROGRAMS}
  OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CPACK_PATCHCMP_READELF} --dyn-syms -W ${CPACK_PATCHCMP_PROGRAMS}
  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
list(REMOVE_DUPLICATES needed)
set(depends "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${entry}")
  if(library STREQUAL "libc.so.6")
    set(package libc6)
    set(prefix GLIBC_)
  elseif(library STREQUAL "libgcc_s.so.1")
    set(package libgcc-s1)
    set(prefix GCC_)
  else()
    message(FATAL_ERROR "no Debian package is known for ${library}")
  endif()
  string(REGEX MATCHALL "@@?${prefix}[0-9.]+" uses "${symbols}")
  set(newest 0)
  foreach(use IN LISTS uses)
    string(REGEX REPLACE "@@?${prefix}" "" version "${use}")
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
  list(APPEND depends "${package} (>= ${newest})")
endforeach()
list(SORT depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
