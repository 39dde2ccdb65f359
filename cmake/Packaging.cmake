# Debian packages, one per install component (cmake/Install.cmake):
#
#   vantoro-nmos-plugin        Device: the plug-in, nothing else
#   vantoro-nmos-workstation   Workstation: stand-ins, nmos-host, examples
#   vantoro-nmos-dev           Development: headers, CMake package
#
#   cpack --config <build>/CPackConfig.cmake -B <dir>
#
# The architecture is the build's target (amd64, or arm64 from the aarch64
# toolchain), not the build machine's. Every device package is checked before it is built
# (cmake/CheckDevicePackage.cmake): a stand-in in it fails the build.

set(CPACK_PACKAGE_NAME vantoro-nmos)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantoro")
set(CPACK_PACKAGE_CONTACT "Vantoro NMOS plug-in maintainers <nmos-plugin@vantoro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NMOS node plug-in for the Vantoro device's host application")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Device Workstation Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif() # otherwise CPack asks dpkg, right for a native build

set(CPACK_DEBIAN_DEVICE_PACKAGE_NAME vantoro-nmos-plugin)
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_NAME vantoro-nmos-workstation)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vantoro-nmos-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVICE_DESCRIPTION
    "NMOS node plug-in for the device image.\nNeeds the device's own platform libraries (libxptools, libnmos, libvantoro_nmos).")
set(CPACK_COMPONENT_WORKSTATION_DESCRIPTION
    "Host simulator and platform stand-ins for a workstation.\nThe simulated node library and stand-ins for the host interface and utility libraries, in a folder of their own, with nmos-host and its example files. Never for a device image.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Host interface headers and the VantoroHost CMake package.\nfind_package(VantoroHost) for building a host against the stand-ins.")

# The plug-in writes the node's configuration into /var/opt/vantoro/config/json/.
set(CPACK_DEBIAN_DEVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
                                              ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Dependencies: the C and C++ runtime of the toolchain (GCC 12, glibc 2.36
# of Debian 12; the binaries need GLIBC_2.34 and GLIBCXX_3.4.29), plus the
# Debian package of each library a component's targets link. nlohmann-json3
# is header-only. The stand-ins are not followed from the device's targets:
# on the device those libraries are the device's own.
set(_vantoro_runtime_depends "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 11)")
set(_vantoro_debian_libraries cjson_lib=libcjson1 OpenSSL::Crypto=libssl3 OpenSSL::SSL=libssl3
                               CURL::libcurl=libcurl4 vantoro_cares=libc-ares2
                               vantoro_httplib=libcpp-httplib0.11)

# Debian packages the link closure of the given targets needs, in out.
function(_vantoro_debian_depends out)
  set(roots ${ARGN})
  set(queue ${ARGN})
  set(seen "")
  set(packages "")
  while(queue)
    list(POP_FRONT queue item)
    # A link item from another directory carries "::@(...)" markers.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR item MATCHES "^::@")
      continue()
    endif()
    list(APPEND seen ${item})
    # By name: an imported target found in a subdirectory is not visible here.
    foreach(pair IN LISTS _vantoro_debian_libraries)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 library)
      list(GET pair 1 package)
      if(item STREQUAL library)
        list(APPEND packages ${package})
      endif()
    endforeach()
    if(NOT TARGET ${item})
      continue()
    endif()
    if(item IN_LIST VANTORO_STAND_IN_TARGETS AND NOT item IN_LIST roots)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${item} ${property})
      if(links)
        list(APPEND queue ${links})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

foreach(component Device Workstation)
  get_property(_targets GLOBAL PROPERTY VANTORO_COMPONENT_TARGETS_${component})
  _vantoro_debian_depends(_packages ${_targets})
  string(TOUPPER ${component} _upper)
  set(_depends ${_vantoro_runtime_depends} ${_packages})
  list(JOIN _depends ", " CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS)
endforeach()

set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CheckDevicePackage.cmake)
set(CPACK_VANTORO_STAND_IN_NAMES ${VANTORO_STAND_IN_NAMES})

include(CPack)
cpack_add_component(Device DISPLAY_NAME "Plug-in (device image)")
cpack_add_component(Workstation DISPLAY_NAME "Host simulator and platform stand-ins")
cpack_add_component(Development DISPLAY_NAME "Host interface headers and CMake package" DEPENDS Workstation)
