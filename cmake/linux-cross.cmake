# Shared part of the Linux cross toolchains, on Debian's cross compilers and
# multiarch libraries (libsensors-dev:ARCH). The including file sets
# QUORVANE_DEB_ARCH, Debian's name of the target (arm64, armhf, i386),
# QUORVANE_QEMU_CPU, qemu-user's (aarch64, arm, i386), and
# QUORVANE_TARGET_LOADER, the target's dynamic loader.
#
# It sets, from dpkg-architecture -aARCH:
#   CMAKE_LIBRARY_ARCHITECTURE  the multiarch tuple (i386-linux-gnu, not the
#       compiler's i686-linux-gnu): where the target's libraries are found
#       and, under /usr, installed;
#   QUORVANE_DEB_HOST_ARCH      the packages' Architecture, and DEB_HOST_ARCH
#       for dpkg-shlibdeps (packaging/DebianPackages.cmake);
#   QUORVANE_DEB_HOST_GNU_TYPE  the compilers' prefix;
# and CMAKE_CROSSCOMPILING_EMULATOR, which runs the target's programs here
# (see below).
set(CMAKE_SYSTEM_NAME Linux)

function(_quorvane_dpkg_architecture variable out_var)
  execute_process(COMMAND dpkg-architecture -a${QUORVANE_DEB_ARCH} -q${variable}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture -a${QUORVANE_DEB_ARCH} -q${variable} failed: "
      "the ${QUORVANE_DEB_ARCH} build needs dpkg-dev (apt-get install dpkg-dev).")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

_quorvane_dpkg_architecture(DEB_HOST_ARCH QUORVANE_DEB_HOST_ARCH)
_quorvane_dpkg_architecture(DEB_HOST_GNU_TYPE QUORVANE_DEB_HOST_GNU_TYPE)
_quorvane_dpkg_architecture(DEB_HOST_GNU_CPU CMAKE_SYSTEM_PROCESSOR)
_quorvane_dpkg_architecture(DEB_HOST_MULTIARCH CMAKE_LIBRARY_ARCHITECTURE)

set(_prefix ${QUORVANE_DEB_HOST_GNU_TYPE})
find_program(CMAKE_C_COMPILER NAMES ${_prefix}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${_prefix}-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "No ${_prefix}-g++: the ${QUORVANE_DEB_ARCH} build needs Debian's "
    "cross compiler (apt-get install g++-${_prefix}).")
endif()

# Headers shared by every architecture lie in /usr/include, the target's own
# in /usr/include/<tuple> and its libraries in /usr/lib/<tuple>, which the
# cross compiler searches itself. Programs (valgrind, sensors) are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The target's programs run here as the kernel runs them: through the
# qemu-user emulator that binfmt_misc has registered for them
# (tools/enable-foreign), or, without such an entry, by the kernel itself.
# Set CMAKE_CROSSCOMPILING_EMULATOR to choose otherwise (empty: none).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
  set(_entry /proc/sys/fs/binfmt_misc/qemu-${QUORVANE_QEMU_CPU})
  if(EXISTS "${_entry}")
    file(STRINGS "${_entry}" _state LIMIT_COUNT 1)
    if(_state STREQUAL "enabled")
      find_program(QUORVANE_QEMU qemu-${QUORVANE_QEMU_CPU})
      if(QUORVANE_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${QUORVANE_QEMU}")
      endif()
    endif()
  endif()
endif()
