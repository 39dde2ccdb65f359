# Install rules, in three components (GNUInstallDirs layout):
#
#   Device       <libdir>/vantoro/libvantoro_plugin.so        the device image
#                <libdir>/vantoro/libvantoro_recorder.so      (loaded instead of the plug-in)
#   Workstation  <libdir>/vantoro-platform/libxptools.so,     platform stand-ins
#                  libnmos.so, libvantoro_nmos.so,
#                  libvantoro_nmos_system_reference.so
#                <libdir>/vantoro-platform/                   the testing plug-in
#                  libvantoro_plugin_testing.so
#                bin/nmos-host, <mandir>/man1/nmos-host.1.gz, host simulator
#                  <datadir>/vantoro/examples/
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
# The testing plug-in, which writes wherever nmos-host --config-dir says,
# goes beside the stand-ins it links: a workstation's, never a device's.
set_target_properties(vantoro_plugin_testing PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS vantoro_plugin_testing LIBRARY DESTINATION ${VANTORO_PLATFORM_LIBDIR} COMPONENT Workstation)
set_property(GLOBAL APPEND PROPERTY VANTORO_COMPONENT_TARGETS_Workstation vantoro_plugin_testing)

# The manual page, compressed as Debian keeps them (gzip -n: the same bytes
# from the same page).
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
foreach(_page nmos-host nmos-registry-standin)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/${_page}.1)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/${_page}.1
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/man/${_page}.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Workstation)
endforeach()

# The examples, with a README whose commands name the installed files
# instead of the source tree's.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantoro/examples
        COMPONENT Workstation PATTERN README.md EXCLUDE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/README.md)
file(READ ${PROJECT_SOURCE_DIR}/examples/README.md _vantoro_readme)
# Pairs: the source tree's text, the installed copy's.
set(_vantoro_readme_edits
    "Run from the top of the source tree after a build (`scripts/run-main.sh`
builds into build/main and runs the built-in files)."
    "Installed by the vantoro-nmos-workstation package (or `cmake --install`)
below @PREFIX@."
    "N=build/main/bin/nmos-host" "N=@PREFIX@/${CMAKE_INSTALL_BINDIR}/nmos-host"
    "E=examples" "E=@PREFIX@/${CMAKE_INSTALL_DATADIR}/vantoro/examples"
    "build/main/lib/libvantoro_plugin_testing.so" "@PREFIX@/${VANTORO_PLATFORM_LIBDIR}/libvantoro_plugin_testing.so")
while(_vantoro_readme_edits)
  list(POP_FRONT _vantoro_readme_edits _from _to)
  string(FIND "${_vantoro_readme}" "${_from}" _found)
  if(_found EQUAL -1)
    message(FATAL_ERROR "examples/README.md no longer has \"${_from}\": "
                        "say in cmake/Install.cmake what its installed copy says instead")
  endif()
  string(REPLACE "${_from}" "${_to}" _vantoro_readme "${_vantoro_readme}")
endwhile()
if(_vantoro_readme MATCHES "build/")
  message(FATAL_ERROR "examples/README.md names the build tree where its installed copy cannot")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/examples/README.md.in "${_vantoro_readme}")
install(CODE "set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/examples/README.md.in\" \"${PROJECT_BINARY_DIR}/examples/README.md\" @ONLY)
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vantoro/examples\" TYPE FILE
     FILES \"${PROJECT_BINARY_DIR}/examples/README.md\")" COMPONENT Workstation)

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
