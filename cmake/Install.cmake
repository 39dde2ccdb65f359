# What a device image needs, in the GNUInstallDirs layout:
#
#   bin/nmos-host                           host simulator
#   <libdir>/vantoro/libvantoro_plugin.so   the plug-in, apart from the libraries
#   <libdir>/vantoro/libvantoro_recorder.so the recorder, loaded instead of the plug-in
#   <libdir>/libxptools.so, libnmos.so,     platform stand-ins
#     libvantoro_nmos.so, libvantoro_nmos_system_reference.so
#   include/Nmos/*.h, include/XP/*.h        host interface and utility headers
#   <libdir>/cmake/VantoroHost/             find_package(VantoroHost) for a host build
#
# Components: Runtime (image) and Development (headers, CMake package).
# `cmake --install <build> --strip` gives the stripped image.

include(CMakePackageConfigHelpers)

set(VANTORO_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vantoro)

# The stand-ins sit one level above the plug-in.
set_target_properties(vantoro_plugin PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS vantoro_plugin
        LIBRARY DESTINATION ${VANTORO_PLUGIN_INSTALL_DIR} COMPONENT Runtime)
# The recorder sits beside the plug-in it loads.
set_target_properties(vantoro_recorder PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS vantoro_recorder LIBRARY DESTINATION ${VANTORO_PLUGIN_INSTALL_DIR} COMPONENT Runtime)

install(TARGETS xptools nmos_host EXPORT VantoroHostTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vantoro_nmos vantoro_nmos_system_reference
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/nmos_host/include/Nmos
                  ${CMAKE_SOURCE_DIR}/platform/xptools/include/XP
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
        FILES_MATCHING PATTERN "*.h")

# The host simulator: every executable the host folder defines.
get_property(_vantoro_host_targets DIRECTORY ${CMAKE_SOURCE_DIR}/host PROPERTY BUILDSYSTEM_TARGETS)
foreach(_target IN LISTS _vantoro_host_targets)
  get_target_property(_type ${_target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    install(TARGETS ${_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()

set(_vantoro_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VantoroHost)
install(EXPORT VantoroHostTargets NAMESPACE VantoroHost:: DESTINATION ${_vantoro_cmake_dir}
        COMPONENT Development)
file(WRITE ${CMAKE_BINARY_DIR}/VantoroHostConfig.cmake
     "include(CMakeFindDependencyMacro)\n"
     "find_dependency(Threads)\n"
     "include(\${CMAKE_CURRENT_LIST_DIR}/VantoroHostTargets.cmake)\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VantoroHostConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VantoroHostConfig.cmake ${CMAKE_BINARY_DIR}/VantoroHostConfigVersion.cmake
        DESTINATION ${_vantoro_cmake_dir} COMPONENT Development)
