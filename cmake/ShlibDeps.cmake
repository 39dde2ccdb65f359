# Run by CPack before it builds the packages (CPACK_PRE_BUILD_SCRIPTS), on
# the staged files of each component: dpkg-shlibdeps reads what its
# binaries need (libraries and symbol versions) and that becomes the
# package's Depends. Libraries without a Debian package (the platform
# libraries: the device's own, or the stand-ins of the workstation
# package) add nothing.
#
# Our own call rather than CPack's: CPack's would also give every package
# with a library below /usr/lib maintainer scripts that run ldconfig,
# which the stand-ins in their own folder do not need (and lintian
# refuses). DEB_HOST_ARCH names the packages' architecture, so that for a
# cross build dpkg-shlibdeps looks among the arm64 libraries
# (/usr/lib/aarch64-linux-gnu) whatever ld.so.conf lists.

find_program(_shlibdeps dpkg-shlibdeps)
if(NOT _shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian package dpkg-dev)")
endif()
set(_work ${CPACK_TEMPORARY_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE ${_work})
# dpkg-shlibdeps wants a debian/control where it runs.
file(WRITE ${_work}/debian/control "")

foreach(_component IN LISTS CPACK_COMPONENTS_ALL)
  set(_staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${_component})
  if(NOT IS_DIRECTORY ${_staged})
    continue()
  endif()
  file(GLOB_RECURSE _files LIST_DIRECTORIES false ${_staged}/*)
  set(_binaries "")
  foreach(_file IN LISTS _files)
    if(IS_SYMLINK ${_file})
      continue()
    endif()
    file(READ ${_file} _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
      list(APPEND _binaries ${_file})
    endif()
  endforeach()
  if(NOT _binaries)
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                          ${_shlibdeps} --ignore-missing-info -l${CPACK_VANTORO_PRIVATE_LIBRARY_DIR} -O ${_binaries}
                  WORKING_DIRECTORY ${_work} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed for the ${_component} package (${_rc}):\n${_error}${_out}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" _depends "${_out}")
  string(TOUPPER ${_component} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_depends}")
  message(STATUS "${_component} package depends on ${_depends}")
endforeach()
file(REMOVE_RECURSE ${_work})
