# Cross-compiles for IBM Z Linux, a big-endian 64-bit processor
# (package g++-s390x-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_qemu s390x)
set(PATCHCMP_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
