# Run by CPack before it builds the packages (CPACK_PRE_BUILD_SCRIPTS), on
# the staged files: the device package must hold no platform stand-in (it
# would overwrite the device's own library), not the testing plug-in, and
# no library with an RPATH
# or RUNPATH (which could load a library from anywhere but the system's
# library path). Either fails the package build.
#
# Also runs on its own: cmake -DCPACK_TEMPORARY_INSTALL_DIRECTORY=<staged>
#   -DCPACK_VANTORO_STAND_IN_NAMES=<names> -P CheckDevicePackage.cmake
# where <staged> holds a Device/ folder.

set(_staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Device)
if(NOT IS_DIRECTORY ${_staged})
  return()
endif()

set(_problems "")
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_staged} ${_staged}/*)
foreach(_file IN LISTS _files)
  get_filename_component(_name ${_file} NAME)
  foreach(_stand_in IN LISTS CPACK_VANTORO_STAND_IN_NAMES)
    # libnmos.so, and its versioned forms libnmos.so.1, libnmos.so.1.2
    if(_name STREQUAL _stand_in OR _name MATCHES "^${_stand_in}\\.[0-9]")
      string(APPEND _problems "\n  ${_file}: a platform stand-in; the device has its own ${_stand_in}")
    endif()
  endforeach()
  if(_name MATCHES "^libvantoro_plugin_testing\\.so")
    string(APPEND _problems "\n  ${_file}: the testing plug-in, which writes wherever it is told")
  endif()
  if(_name MATCHES "\\.so(\\.[0-9]+)*$" AND NOT IS_SYMLINK ${_staged}/${_file})
    file(READ_ELF ${_staged}/${_file} RPATH _rpath RUNPATH _runpath CAPTURE_ERROR _error)
    if(_rpath OR _runpath)
      string(APPEND _problems "\n  ${_file}: has a library search path (${_rpath}${_runpath})")
    endif()
  endif()
endforeach()

if(_problems)
  message(FATAL_ERROR "The device package must not be built:${_problems}")
endif()
message(STATUS "Device package checked: no platform stand-in, no RPATH")
