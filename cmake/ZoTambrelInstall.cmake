# Install rules and the CMake and pkg-config packages for integrators.
#
# Layout under the prefix (GNUInstallDirs):
#   include/ZoTambrel/ZO/...                 host interfaces and records
#   include/ZoTambrel/ZoModalSynth*.h        the plug-in's public headers
#   lib/libZoTambrelFX.a                     the plug-in, to link statically
#   lib/libZoTambrel.so.<version>            the module an engine loads
#   bin/zotambrel                            the command-line renderer
#   lib/cmake/ZoTambrel/                     find_package(ZoTambrel)
#   lib/pkgconfig/zotambrel.pc               pkg-config --cflags --libs zotambrel
#
# The headers sit in a folder of their own so that the flat plug-in header
# names do not land in the top include directory.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZOTAMBREL_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/ZoTambrel")
set(ZOTAMBREL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/ZoTambrel")
set(ZOTAMBREL_PLUGIN_DIR "${PROJECT_SOURCE_DIR}/source/SoundEngine/Plugins/Effects/ModalSynth")

# The soname carries the major version: an engine that was linked or
# configured against 1.x keeps loading a compatible 1.y.
set_target_properties(ZoTambrel PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
)

target_include_directories(ZoTambrelFX PUBLIC
  $<INSTALL_INTERFACE:${ZOTAMBREL_INSTALL_INCLUDEDIR}>
)

target_include_directories(ZoTambrelHeaders INTERFACE
  $<INSTALL_INTERFACE:${ZOTAMBREL_INSTALL_INCLUDEDIR}>
)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/ZO"
  DESTINATION "${ZOTAMBREL_INSTALL_INCLUDEDIR}"
  COMPONENT Development
  FILES_MATCHING PATTERN "*.h"
)
install(FILES
  "${ZOTAMBREL_PLUGIN_DIR}/ZoModalSynth.h"
  "${ZOTAMBREL_PLUGIN_DIR}/ZoModalSynthParams.h"
  "${ZOTAMBREL_PLUGIN_DIR}/ZoModalSynthValues.h"
  DESTINATION "${ZOTAMBREL_INSTALL_INCLUDEDIR}"
  COMPONENT Development
)

zotambrel_installed(TARGETS ZoTambrelFX ZoTambrel)
install(TARGETS ZoTambrelFX ZoTambrelHeaders
  EXPORT ZoTambrelTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development
)
install(TARGETS ZoTambrel
  EXPORT ZoTambrelTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime NAMELINK_COMPONENT Development
)
if(TARGET zotambrel)
  zotambrel_installed(TARGETS zotambrel)
  install(TARGETS zotambrel
    EXPORT ZoTambrelTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime
  )
endif()

install(EXPORT ZoTambrelTargets
  NAMESPACE ZoTambrel::
  FILE ZoTambrelTargets.cmake
  DESTINATION "${ZOTAMBREL_INSTALL_CMAKEDIR}"
  COMPONENT Development
)
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/ZoTambrelConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/ZoTambrelConfig.cmake"
  INSTALL_DESTINATION "${ZOTAMBREL_INSTALL_CMAKEDIR}"
)
# Same major version, at least the requested one: the record layouts and
# the registration identity do not change within a major version.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/ZoTambrelConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
)
install(FILES
  "${PROJECT_BINARY_DIR}/ZoTambrelConfig.cmake"
  "${PROJECT_BINARY_DIR}/ZoTambrelConfigVersion.cmake"
  DESTINATION "${ZOTAMBREL_INSTALL_CMAKEDIR}"
  COMPONENT Development
)

# pkg-config paths relative to the .pc file so the installed tree can move.
file(RELATIVE_PATH ZOTAMBREL_PC_TO_PREFIX
  "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ZOTAMBREL_PC_TO_PREFIX "${ZOTAMBREL_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/zotambrel.pc.in"
  "${PROJECT_BINARY_DIR}/zotambrel.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/zotambrel.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  COMPONENT Development
)
