# Install rules, in three components (GNUInstallDirs layout):
#
#   Device       <libdir>/vantoro/libvantoro_plugin.so        the device image
#                <libdir>/vantoro/libvantoro_recorder.so      (loaded instead of the plug-in)
#   Workstation  <libdir>/vantoro-platform/libxptools.so,     platform stand-ins
#                  libnmos.so, libvantoro_nmos.so,
#                  libvantoro_nmos_system_reference.so
#                bin/nmos-host, <datadir>/vantoro/examples/   host simulator
#   Development  include/Nmos/, include/XP/,                  host builds
#                <libdir>/cmake/VantoroHost/
#
# On the device the platform libraries are the device's own and come from
# the system's library path: device libraries carry no RPATH, and the
# stand-ins live in a folder of their own, so no install of ours can stand
# where the device's libraries are or be loaded in their place.
#
#   cmake --install <build> --component Device --strip       device image
#   cmake --install <build>                                  workstation, all three

include(CMakePackageConfigHelpers)

set(VANTORO_DEVICE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vantoro)
set(VANTORO_PLATFORM_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vantoro-platform)
# Targets standing in for the device's platform libraries, and the file
# names they and the real ones go by (checked in every device package).
set(VANTORO_STAND_IN_TARGETS xptools nmos_host vantoro_nmos vantoro_nmos_system_reference)
set(VANTORO_STAND_IN_NAMES libxptools.so libnmos.so libvantoro_nmos.so libvantoro_nmos_system_reference.so)

# vantoro_install_device_library(<target>): a library of the device image.
function(vantoro_install_device_library target)
  if(target IN_LIST VANTORO_STAND_IN_TARGETS)
    message(FATAL_ERROR "${target} stands in for a device library and must not go into the device image")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "")
  install(TARGETS ${target} LIBRARY DESTINATION ${VANTORO_DEVICE_LIBDIR} COMPONENT Device)
  set_property(GLOBAL APPEND PROPERTY VANTORO_COMPONENT_TARGETS_Device ${target})
endfunction()

# The device image: one line per library.
vantoro_install_device_library(vantoro_plugin)
vantoro_install_device_library(vantoro_recorder)

# Workstation: the stand-ins find each other beside them; nmos-host finds
# them (and any device library it links) through an RPATH entry of the old
# kind (DT_RPATH), which unlike DT_RUNPATH also serves the libraries of the
# plug-in it loads.
set_target_properties(${VANTORO_STAND_IN_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS xptools nmos_host EXPORT VantoroHostTargets
        LIBRARY DESTINATION ${VANTORO_PLATFORM_LIBDIR} COMPONENT Workstation
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(TARGETS vantoro_nmos vantoro_nmos_system_reference
        LIBRARY DESTINATION ${VANTORO_PLATFORM_LIBDIR} COMPONENT Workstation)
set_property(GLOBAL APPEND PROPERTY VANTORO_COMPONENT_TARGETS_Workstation ${VANTORO_STAND_IN_TARGETS})

# Every executable the host folder defines.
get_property(_vantoro_host_targets DIRECTORY ${PROJECT_SOURCE_DIR}/host PROPERTY BUILDSYSTEM_TARGETS)
foreach(_target IN LISTS _vantoro_host_targets)
  get_target_property(_type ${_target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set_target_properties(${_target} PROPERTIES
                          INSTALL_RPATH "$ORIGIN/../${VANTORO_PLATFORM_LIBDIR};$ORIGIN/../${VANTORO_DEVICE_LIBDIR}")
    target_link_options(${_target} PRIVATE "LINKER:--disable-new-dtags")
    install(TARGETS ${_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Workstation)
    set_property(GLOBAL APPEND PROPERTY VANTORO_COMPONENT_TARGETS_Workstation ${_target})
  endif()
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantoro/examples
        COMPONENT Workstation)

# Development: find_package(VantoroHost) gives VantoroHost::nmos_host and
# VantoroHost::xptools, and VantoroHost_PLUGIN, where the plug-in installs.
set(_vantoro_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VantoroHost)
set(VANTORO_PLUGIN_PATH ${VANTORO_DEVICE_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}vantoro_plugin${CMAKE_SHARED_LIBRARY_SUFFIX})
install(EXPORT VantoroHostTargets NAMESPACE VantoroHost:: DESTINATION ${_vantoro_cmake_dir}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantoroHostConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VantoroHostConfig.cmake
                              INSTALL_DESTINATION ${_vantoro_cmake_dir}
                              PATH_VARS VANTORO_PLUGIN_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantoroHostConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantoroHostConfig.cmake ${PROJECT_BINARY_DIR}/VantoroHostConfigVersion.cmake
        DESTINATION ${_vantoro_cmake_dir} COMPONENT Development)
