# Included by CPack's project config file for a cross-built .deb: its Depends
# from the shared libraries that the programs need, each at the newest symbol
# version they use, as dpkg-shlibdeps gives them for this machine's package
# (libc6 (>= 2.34), libstdc++6 (>= 11)). A library not in the table below
# stops the packing.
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
  elseif(library STREQUAL "libstdc++.so.6")
    set(package libstdc++6)
    set(prefix GLIBCXX_)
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
  # libstdc++6's versions are GCC's, not its symbols': the release that brought
  # each symbol version, as Debian's symbols file for the package has them.
  if(package STREQUAL "libstdc++6")
    set(gcc_of_3.4.30 12)
    set(gcc_of_3.4.29 11)
    set(gcc_of_3.4.28 10)
    set(gcc_of_3.4.26 9)
    set(gcc_of_3.4.25 8)
    set(gcc_of_3.4.22 6)
    set(gcc_of_3.4.21 5)
    set(gcc_of_3.4.20 4.9)
    # The first symbol version, which a program that takes little of the
    # library may use alone.
    set(gcc_of_3.4 4.1.1)
    if(NOT DEFINED gcc_of_${newest})
      message(FATAL_ERROR "no libstdc++6 release is known for GLIBCXX_${newest}")
    endif()
    set(newest ${gcc_of_${newest}})
  endif()
  list(APPEND depends "${package} (>= ${newest})")
endforeach()
list(SORT depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
