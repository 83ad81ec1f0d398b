# Cross build for Debian's i386 port, the 32-bit x86 PC (i686 and later):
# cmake --preset linux-i386
set(QUORVANE_DEB_ARCH i386)
set(QUORVANE_QEMU_CPU i386)
set(QUORVANE_TARGET_LOADER /lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
