# Debian packages, one per install component (cmake/Install.cmake):
#
#   vantoro-nmos-plugin        Device: the plug-in and the recorder
#   vantoro-nmos-workstation   Workstation: stand-ins, testing plug-in,
#                              nmos-host and its manual page, examples
#   vantoro-nmos-dev           Development: headers, CMake package
#
#   cpack --config <build>/CPackConfig.cmake -B <dir>
#
# The architecture is the build's target (amd64, or arm64 from the aarch64
# toolchain), not the build machine's. Every device package is checked before it is built
# (cmake/CheckDevicePackage.cmake): a stand-in in it fails the build.
# Every package carries the licence (debian/copyright) and the Debian
# changelog in /usr/share/doc/<package>/; tests/install/Lintian.cmake
# holds them to what lintian accepts.

set(CPACK_PACKAGE_NAME vantoro-nmos)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision comes from the newest entry of the changelog, which
# must be for the project's version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog _vantoro_changelog_top LIMIT_COUNT 1)
if(NOT _vantoro_changelog_top MATCHES "^vantoro-nmos \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the newest entry (${_vantoro_changelog_top}) is not for "
                      "version ${PROJECT_VERSION} of project(): add an entry \"vantoro-nmos (${PROJECT_VERSION}-1)\"")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
set(CPACK_PACKAGE_VENDOR "Vantoro")
set(CPACK_PACKAGE_CONTACT "Vantoro NMOS plug-in maintainers <nmos-plugin@vantoro.invalid>")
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

set(CPACK_DEBIAN_DEVICE_PACKAGE_NAME ${VANTORO_PLUGIN_PACKAGE})
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_NAME vantoro-nmos-workstation)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vantoro-nmos-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The first line is the package's synopsis; lintian wants every line
# within 80 columns.
set(CPACK_COMPONENT_DEVICE_DESCRIPTION [[
NMOS node plug-in for the Vantoro device's host application
The plug-in the device's host application loads to present the device as
an AMWA NMOS node (IS-04, IS-05, IS-11, IS-09, IPMX), and the recorder that
can be loaded in its place to record what the host does.
It needs the device's own platform libraries (libxptools, libnmos,
libvantoro_nmos); on a workstation vantoro-nmos-workstation stands in.]])
set(CPACK_COMPONENT_WORKSTATION_DESCRIPTION [[
host simulator and platform stand-ins for the Vantoro NMOS plug-in
nmos-host loads the plug-in as the device's host does and drives it
against a simulated NMOS node, with example device and scenario files.
The simulated node library and the stand-ins for the host interface and
utility libraries live in a folder of their own, with the testing plug-in
that writes its files wherever it is told. Never for a device image.]])
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [[
headers and CMake package for hosts of the Vantoro NMOS plug-in
The host interface headers and the VantoroHost CMake package:
find_package(VantoroHost) builds a host against the stand-ins.]])

# The plug-in writes the node's configuration into /var/opt/vantoro/config/json/.
set(CPACK_DEBIAN_DEVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
                                              ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Dependencies: computed by dpkg-shlibdeps from the staged binaries
# (cmake/ShlibDeps.cmake); the platform libraries in the build's lib folder
# are known there to have no Debian package.
set(CPACK_VANTORO_PRIVATE_LIBRARY_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

# Licence and changelog in each package, as Debian keeps them, and what
# lintian is told to accept, each with its reason (cmake/debian/lintian-overrides). gzip -n: no
# name or time in the header, so the same changelog gives the same bytes.
set(_vantoro_changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                OUTPUT_FILE ${_vantoro_changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
foreach(_component Device Workstation Development)
  string(TOUPPER ${_component} _upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${_vantoro_changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${_upper}_PACKAGE_NAME} COMPONENT ${_component})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ${CPACK_DEBIAN_${_upper}_PACKAGE_NAME} COMPONENT ${_component})
endforeach()

set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CheckDevicePackage.cmake
                             ${PROJECT_SOURCE_DIR}/cmake/ShlibDeps.cmake)
set(CPACK_VANTORO_STAND_IN_NAMES ${VANTORO_STAND_IN_NAMES})

include(CPack)
cpack_add_component(Device DISPLAY_NAME "Plug-in (device image)")
# nmos-host loads the plug-in, so the workstation package needs the plug-in
# package of the same version.
cpack_add_component(Workstation DISPLAY_NAME "Host simulator and platform stand-ins" DEPENDS Device)
cpack_add_component(Development DISPLAY_NAME "Host interface headers and CMake package" DEPENDS Workstation)
