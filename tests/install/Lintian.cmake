# Builds every Debian package from the build and runs lintian on them: any
# error or warning fails (an override only with its reason beside it).
# Also checks what lintian cannot know: the workstation package needs the
# plug-in package of its own version and holds the testing plug-in, the
# registry stand-in and the manual pages.
#
#   cmake -DBUILD_DIR= -DWORK_DIR= -P Lintian.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/deps.sh tests installs it)")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "Expected three packages, found: ${packages}")
endif()

execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${packages}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# Its one remark on the user, not on the packages.
string(REPLACE "running with root privileges is not recommended!\n" "" out "${out}")
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "lintian (${rc}):\n${out}")
endif()

file(GLOB workstation ${WORK_DIR}/vantoro-nmos-workstation_*.deb)
run(dpkg-deb -f ${workstation} Version Depends)
string(REGEX MATCH "^Version: ([^\n]+)" version "${run_output}")
set(version ${CMAKE_MATCH_1})
if(NOT run_output MATCHES "Depends: (.*, )?vantoro-nmos-plugin \\(= ${version}\\)")
  message(FATAL_ERROR "The workstation package does not depend on vantoro-nmos-plugin (= ${version}):\n${run_output}")
endif()
run(dpkg-deb -c ${workstation})
foreach(file usr/lib/vantoro-platform/libvantoro_plugin_testing.so usr/share/man/man1/nmos-host.1.gz
             usr/bin/nmos-registry-standin usr/share/man/man1/nmos-registry-standin.1.gz
             usr/share/vantoro/examples/README.md)
  if(NOT run_output MATCHES " \\./${file}\n")
    message(FATAL_ERROR "The workstation package has no ${file}:\n${run_output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
