# Install rules and package settings for Linux. Included from
# packaging/CMakeLists.txt, after every target exists.

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# Installed directories stay readable by everyone, whatever the umask of the
# user who installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# Compresses source into build_dir/name.gz the way Debian wants it: maximum
# compression, no file name and no time stamp in the header, so that the same
# input always gives the same bytes. Returns the .gz path in out_var.
function(quorvane_gzip source name out_var)
  set(plain "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  add_custom_command(OUTPUT "${plain}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${plain}"
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f "${plain}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} "${plain}.gz" PARENT_SCOPE)
endfunction()

# An install path as the install script sees it: under DESTDIR, and under the
# prefix of the install (cmake --install --prefix may change it) unless dir is
# absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(_quorvane_installed_bindir "\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}")
else()
  set(_quorvane_installed_bindir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
# quorvane-sensors needs the Linux library's extension: the stand-in has none.
set(_quorvane_programs quorvane-demo)
if(TARGET quorvane-sensors)
  list(APPEND _quorvane_programs quorvane-sensors)
endif()

# --- The program --------------------------------------------------------------

install(TARGETS ${_quorvane_programs}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
set(_quorvane_pages)
foreach(_program IN LISTS _quorvane_programs)
  if(QUORVANE_SYSTEM_PACKAGE)
    # A system package puts the library in the system's library path, where
    # the loader finds it; Debian forbids a RUNPATH there. The programs in
    # the build tree keep their RUNPATH, so they still run from there.
    install(CODE "file(RPATH_REMOVE FILE \"${_quorvane_installed_bindir}/${_program}\")"
      COMPONENT program)
  endif()
  quorvane_gzip("${PROJECT_SOURCE_DIR}/man/${_program}.1" ${_program}.1 _page)
  list(APPEND _quorvane_pages "${_page}")
endforeach()

quorvane_gzip("${PROJECT_SOURCE_DIR}/man/quorvane.conf.5" quorvane.conf.5 _quorvane_conf_man_gz)
add_custom_target(quorvane_man ALL DEPENDS ${_quorvane_pages} "${_quorvane_conf_man_gz}")
install(FILES ${_quorvane_pages}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# The library's source configuration, with the program: a file whose name
# does not change with the library's soname would clash between two library
# packages. As shipped it holds only comments. A system package puts it in
# /etc (a conffile, DebianPackages.cmake); any other install under its own
# prefix, where the library looks for it, so that an install writes nothing
# outside its prefix.
if(QUORVANE_INSTALL_LIBRARY)
  if(QUORVANE_SYSTEM_PACKAGE)
    set(_quorvane_conf_dir "${CMAKE_INSTALL_FULL_SYSCONFDIR}")
  else()
    set(_quorvane_conf_dir "${CMAKE_INSTALL_SYSCONFDIR}")
  endif()
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/quorvane.conf"
    DESTINATION "${_quorvane_conf_dir}" COMPONENT program)
  install(FILES "${_quorvane_conf_man_gz}"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT program)
endif()

if(EXISTS "${PROJECT_SOURCE_DIR}/README.md")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md"
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# --- The library and what other programs need to use it ----------------------

if(QUORVANE_INSTALL_LIBRARY)
  install(TARGETS quorvane
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT library
      NAMELINK_COMPONENT development)
  install(FILES "${PROJECT_SOURCE_DIR}/sensor/quorvane.h" "${PROJECT_SOURCE_DIR}/sensor/quorvane_ext.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

  # The pkg-config file finds the installation relative to itself, so that an
  # installation moved elsewhere still works. A system package names the
  # system's directories, which pkg-config then leaves out of its flags.
  if(QUORVANE_SYSTEM_PACKAGE)
    set(QUORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH _quorvane_pc_to_prefix
      "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
    set(QUORVANE_PC_PREFIX "\${pcfiledir}/${_quorvane_pc_to_prefix}")
  endif()
  foreach(_kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
      set(QUORVANE_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
    else()
      set(QUORVANE_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
    endif()
  endforeach()
  configure_file(quorvane.pc.in quorvane.pc @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quorvane.pc"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

# --- Packages -------------------------------------------------------------------

set(CPACK_PACKAGE_NAME quorvane-demo)
set(CPACK_PACKAGE_VENDOR "The quorvane-demo developers")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

if(NOT QUORVANE_SYSTEM_PACKAGE)
  # One archive of the whole relocatable installation.
  set(CPACK_GENERATOR TGZ)
  return()
endif()

include(${CMAKE_CURRENT_SOURCE_DIR}/DebianPackages.cmake)
