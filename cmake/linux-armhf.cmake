# Cross build for Debian's armhf port, ARMv7 with hardware floating point
# (Raspberry Pi 2 and later):
# cmake --preset linux-armhf
set(QUORVANE_DEB_ARCH armhf)
set(QUORVANE_QEMU_CPU arm)
set(QUORVANE_TARGET_LOADER /lib/ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
