# Cross build for the device: 64-bit ARM Linux, Debian's GNU cross
# toolchain and multiarch arm64 -dev packages (scripts/deps.sh cross).
#
#   cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
#
# Test programs run under qemu-user through CMAKE_CROSSCOMPILING_EMULATOR,
# so gtest discovery and ctest work as in a native build.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTORO_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VANTORO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VANTORO_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${VANTORO_CROSS_TRIPLE}-strip CACHE FILEPATH "Strip for the target")

# Multiarch: the arm64 libraries live in /usr/lib/aarch64-linux-gnu, their
# CMake packages below it, and headers in /usr/include (shared by every
# architecture). Searching only the arm64 library folders keeps the build
# host's libraries out of the link.
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTORO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VANTORO_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VANTORO_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

find_program(VANTORO_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(VANTORO_QEMU_AARCH64)
  # Programs run on the multiarch arm64 C library (libc6:arm64, which the
  # arm64 -dev packages bring): under qemu 7.2 the cross toolchain's own
  # copy (-L /usr/aarch64-linux-gnu) hangs in the first pthread_create.
  if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTORO_QEMU_AARCH64})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTORO_QEMU_AARCH64} -L /usr/${VANTORO_CROSS_TRIPLE})
  endif()
endif()
