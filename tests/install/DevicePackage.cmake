# Builds the device's Debian package from the build and checks what it
# holds: the plug-in (and any other device library) in /usr/lib/vantoro/,
# documentation and lintian overrides at most, no platform stand-in; its
# dependencies and maintainer scripts. Then feeds the package check staged trees that must
# fail it.
#
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCHECK_SCRIPT= -DSTAND_INS= -P DevicePackage.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR} -D CPACK_COMPONENTS_ALL=Device)
file(GLOB packages ${WORK_DIR}/vantoro-nmos-plugin_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "Expected one device package, found: ${packages}")
endif()

run(dpkg-deb -c ${packages})
string(REGEX REPLACE "\n$" "" listing "${run_output}")
string(REPLACE "\n" ";" listing "${listing}")
set(files "")
foreach(line IN LISTS listing)
  # drwxr-xr-x root/root 0 2026-01-01 12:00 ./usr/lib/vantoro/
  string(REGEX REPLACE "^([-dl])[^ ]* +[^ ]+ +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$" "\\1;\\2" entry "${line}")
  list(GET entry 0 type)
  list(GET entry 1 path)
  string(REGEX REPLACE " -> .*$" "" path "${path}")
  if(type STREQUAL "d")
    continue()
  endif()
  list(APPEND files ${path})
  if(path MATCHES "^usr/share/(doc/vantoro-nmos-plugin/|lintian/overrides/vantoro-nmos-plugin$)")
    continue()
  endif()
  # A library, or the link to a versioned one.
  if(type STREQUAL "d" OR NOT path MATCHES "^usr/lib/vantoro/lib[a-z_]+\\.so(\\.[0-9]+)*$")
    message(FATAL_ERROR "The device package holds ${line}")
  endif()
  foreach(stand_in IN LISTS STAND_INS)
    if(path MATCHES "/${stand_in}(\\.[0-9]+)*$")
      message(FATAL_ERROR "The device package holds the stand-in ${path}")
    endif()
  endforeach()
endforeach()
if(NOT "usr/lib/vantoro/libvantoro_plugin.so" IN_LIST files)
  message(FATAL_ERROR "The device package has no plug-in: ${files}")
endif()

run(dpkg-deb -f ${packages} Depends)
if(NOT run_output MATCHES "(^|, )libcjson1( |,|\n)" OR run_output MATCHES "nlohmann|vantoro")
  message(FATAL_ERROR "Unexpected dependencies: ${run_output}")
endif()
run(dpkg-deb -I ${packages})
if(NOT run_output MATCHES "postinst" OR NOT run_output MATCHES "postrm")
  message(FATAL_ERROR "The device package has no maintainer scripts:\n${run_output}")
endif()

# The check that runs before every package build refuses a stand-in, the
# testing plug-in and a library with a search path.
get_filename_component(lib_dir ${BUILD_DIR}/lib ABSOLUTE)
foreach(case "libnmos.so" "libvantoro_nmos.so.1" "libvantoro_plugin.so" "libvantoro_plugin_testing.so")
  set(stage ${WORK_DIR}/refused/${case})
  file(MAKE_DIRECTORY ${stage}/Device/usr/lib/vantoro)
  # The build tree's plug-in still has its RUNPATH.
  string(REGEX REPLACE "\\.so.*" ".so" source ${case})
  file(COPY_FILE ${lib_dir}/${source} ${stage}/Device/usr/lib/vantoro/${case})
  execute_process(COMMAND ${CMAKE_COMMAND} -DCPACK_TEMPORARY_INSTALL_DIRECTORY=${stage}
                          "-DCPACK_VANTORO_STAND_IN_NAMES=${STAND_INS}" -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "The device package must not be built:.*${case}")
    message(FATAL_ERROR "The package check let ${case} through (${rc}):\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
