# The checks of a build's Debian packages, in the folder WORK:
#   package.deb_inspect  the split, control fields, contents and binaries
#                        (deb_inspect.sh), for the build's target
#   package.deb_lintian  lintian (deb_lintian.sh)
# Used for the packages that package.deb_build makes (tests/install), and by
# a package build for its own packages after cpack (the test step of the
# linux-*-deb workflows). Needs QUORVANE_TARGET_ENVIRONMENT (top-level
# CMakeLists.txt) and QUORVANE_PACKAGE_LIBDIR.
function(quorvane_add_package_checks work)
  set(dir ${PROJECT_SOURCE_DIR}/tests/install)
  find_program(BASH_EXECUTABLE bash REQUIRED)
  add_test(NAME package.deb_inspect
    COMMAND ${BASH_EXECUTABLE} ${dir}/deb_inspect.sh ${work} ${QUORVANE_PACKAGE_LIBDIR}
      ${PROJECT_VERSION})
  add_test(NAME package.deb_lintian COMMAND ${BASH_EXECUTABLE} ${dir}/deb_lintian.sh ${work})
  set_tests_properties(package.deb_inspect package.deb_lintian PROPERTIES
    SKIP_RETURN_CODE 77 ENVIRONMENT "${QUORVANE_TARGET_ENVIRONMENT}")
endfunction()
