# Shared part of the Linux cross builds: Debian's cross compilers for
# ${cross_triplet} (package g++-${cross_triplet}, the dashes as Debian spells them)
# and its sysroot in /usr/${cross_triplet}. When Debian's static qemu-user
# (package qemu-user-static) is installed, the tests run under it: a static
# emulator loads no host libraries, so the variables that the tests give the
# programs (LD_PRELOAD for the read faults) reach only the emulated program.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PATCHCMP_QEMU qemu-${cross_qemu}-static)
if(PATCHCMP_QEMU)
  # The sysroot's loader and C library, and only those: the emulator would
  # otherwise find the host's own libraries for the same word size.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PATCHCMP_QEMU} -L /usr/${cross_triplet}
    -E LD_LIBRARY_PATH=/usr/${cross_triplet}/lib)
endif()
