# Installs the build into a fresh prefix one component at a time, builds a
# small host against it with find_package(VantoroHost) and runs it: it must
# load the installed plug-in through the installed factory headers, with
# the platform libraries found on the library path alone, as on the device.
#
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DGENERATOR= -DCXX_COMPILER=
#         [-DTOOLCHAIN_FILE=] [-DEMULATOR=a|b] [-DCXX_FLAGS=] [-DLAUNCHER=] -P InstallAndConsume.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

# The device image first, on its own: the plug-in's folder and its
# licence, nothing else.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Device)
file(GLOB_RECURSE device_files LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
if(NOT "lib/vantoro/libvantoro_plugin.so" IN_LIST device_files)
  message(FATAL_ERROR "The device install has no lib/vantoro/libvantoro_plugin.so: ${device_files}")
endif()
foreach(file IN LISTS device_files)
  # The licence and changelog go with the plug-in, and lintian's overrides.
  if(file MATCHES "^share/(doc/vantoro-nmos-plugin/(copyright|changelog\\.Debian\\.gz)|lintian/overrides/vantoro-nmos-plugin)$")
    continue()
  endif()
  if(NOT file MATCHES "^lib/vantoro/lib[a-z_]+\\.so(\\.[0-9]+)*$"
     OR file MATCHES "/lib(xptools|nmos|vantoro_nmos[a-z_]*)\\.so")
    message(FATAL_ERROR "The device install holds ${file}")
  endif()
  file(READ_ELF ${prefix}/${file} RPATH rpath RUNPATH runpath)
  if(rpath OR runpath)
    message(FATAL_ERROR "${file} has a library search path: ${rpath}${runpath}")
  endif()
endforeach()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Development)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Workstation)

set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# The stand-ins take the place of the device's libraries on its library path.
string(REPLACE "|" ";" emulator "${EMULATOR}")
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib/vantoro-platform
    ${emulator} ${WORK_DIR}/consumer/consumer)
message("${run_output}")
foreach(expected "plug-in: ${prefix}/lib/vantoro/libvantoro_plugin.so"
                 "host interface: ${prefix}/lib/vantoro-platform/libnmos.so" "running: 0")
  string(FIND "${run_output}" "${expected}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The consumer did not print \"${expected}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
