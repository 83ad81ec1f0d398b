# Run by cpack (CPACK_POST_BUILD_SCRIPTS) after it has built the packages and
# before it copies them into the build tree.
#
# Marks each package named in CPACK_QUORVANE_MULTIARCH_SAME "Multi-Arch:
# same", so that a machine can hold it for several architectures at once
# (libquorvane1:amd64 beside libquorvane1:i386). This CPack (3.25) writes no
# Multi-Arch field, and none for one component alone, so the field is added
# here: the package's control archive is unpacked, the field put after
# Architecture, the archive packed again with root as the owner of its files,
# and the package put together again around its data archive, which stays
# as cpack made it. A package that has the field already is left as it is.
# Needs ar (binutils, which dpkg-dev pulls in), GNU tar and gzip.

if(NOT CPACK_QUORVANE_MULTIARCH_SAME)
  return()
endif()

foreach(_tool ar tar gzip)
  find_program(_quorvane_${_tool} ${_tool})
  if(NOT _quorvane_${_tool})
    message(FATAL_ERROR "Adding Multi-Arch to the packages needs ${_tool} "
      "(apt-get install binutils tar gzip).")
  endif()
endforeach()
find_program(_quorvane_dpkg_deb dpkg-deb)

# Runs a command in a directory; stops cpack when it fails.
function(quorvane_run directory)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${directory}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "Adding Multi-Arch: '${command}' failed (${status}): ${errors}")
  endif()
  set(quorvane_output "${output}" PARENT_SCOPE)
endfunction()

# Adds "Multi-Arch: same" to the control file of the package deb.
function(quorvane_mark_multiarch_same deb)
  get_filename_component(name "${deb}" NAME)
  set(work "${deb}.multiarch")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/control")

  # A package is an ar archive of debian-binary, control.tar.gz and
  # data.tar.*, in that order.
  quorvane_run("${work}" ${_quorvane_ar} t "${deb}")
  string(STRIP "${quorvane_output}" members)
  string(REPLACE "\n" ";" members "${members}")
  list(LENGTH members count)
  set(first "")
  set(control_member "")
  if(count EQUAL 3)
    list(GET members 0 first)
    list(GET members 1 control_member)
  endif()
  if(NOT first STREQUAL "debian-binary" OR NOT control_member STREQUAL "control.tar.gz")
    message(FATAL_ERROR "Adding Multi-Arch: ${deb} holds '${members}', not debian-binary, "
      "control.tar.gz and a data archive.")
  endif()
  quorvane_run("${work}" ${_quorvane_ar} x "${deb}")
  quorvane_run("${work}" ${_quorvane_gzip} -d control.tar.gz)
  quorvane_run("${work}" ${_quorvane_tar} -tf control.tar)
  string(STRIP "${quorvane_output}" entries)
  string(REPLACE "\n" ";" entries "${entries}")
  quorvane_run("${work}" ${_quorvane_tar} -xpf control.tar -C control)

  file(READ "${work}/control/control" fields)
  if(fields MATCHES "(^|\n)Multi-Arch:")
    message(STATUS "CPackDeb: ${name} has a Multi-Arch field already: left as it is")
    file(REMOVE_RECURSE "${work}")
    return()
  endif()
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n"
    marked "${fields}")
  if(marked STREQUAL fields)
    message(FATAL_ERROR "Adding Multi-Arch: ${deb}'s control file has no Architecture field.")
  endif()
  file(WRITE "${work}/control/control" "${marked}")

  # The same entries in the same order, each with its mode and time.
  quorvane_run("${work}" ${_quorvane_tar} --format=gnu --owner=root:0 --group=root:0
    -cf control.tar -C control ${entries})
  quorvane_run("${work}" ${_quorvane_gzip} -9 -n control.tar)
  file(REMOVE "${deb}")
  quorvane_run("${work}" ${_quorvane_ar} rcD "${deb}" ${members})
  file(REMOVE_RECURSE "${work}")

  if(_quorvane_dpkg_deb)
    quorvane_run("${CMAKE_CURRENT_LIST_DIR}" ${_quorvane_dpkg_deb} --field "${deb}" Multi-Arch)
    string(STRIP "${quorvane_output}" value)
    if(NOT value STREQUAL "same")
      message(FATAL_ERROR "Adding Multi-Arch: dpkg-deb reads '${value}' in ${deb}.")
    endif()
  endif()
  message(STATUS "CPackDeb: ${name}: Multi-Arch: same")
endfunction()

foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_name "${_deb}" NAME)
  string(REGEX REPLACE "_.*" "" _package "${_name}")
  list(FIND CPACK_QUORVANE_MULTIARCH_SAME "${_package}" _at)
  if(_name MATCHES "\\.deb$" AND _at GREATER -1)
    quorvane_mark_multiarch_same("${_deb}")
  endif()
endforeach()
