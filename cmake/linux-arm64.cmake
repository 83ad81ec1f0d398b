# Cross build for Debian's arm64 port, 64-bit ARM:
# cmake --preset linux-arm64
set(QUORVANE_DEB_ARCH arm64)
set(QUORVANE_QEMU_CPU aarch64)
set(QUORVANE_TARGET_LOADER /lib/ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
