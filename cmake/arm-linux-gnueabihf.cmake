# Cross-compiles for 32-bit ARM Linux with hardware floating point, as on a
# Raspberry Pi OS of 32 bits (package g++-arm-linux-gnueabihf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabihf)
set(cross_qemu arm)
set(PATCHCMP_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
