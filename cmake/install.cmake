# Installation: the libraries with their SONAME links, the headers, the kdra
# command, a CMake package (find_package(kdra 1.0) -> kdra::kdra,
# kdra::kdra_host and kdra::kdra_curl), pkg-config files, and a Debian package through CPack.
include(CMakePackageConfigHelpers)

set(KDRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kdra)
set(KDRA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# yyjson is private to libkdra: consumers link libkdra alone.
set(KDRA_EXPORTED kdra)
foreach(lib kdra_host kdra_curl)
  if(TARGET ${lib})
    list(APPEND KDRA_EXPORTED ${lib})
  endif()
endforeach()

install(TARGETS ${KDRA_EXPORTED} EXPORT kdraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kdra/kdra.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kdra COMPONENT dev)
foreach(lib kdra_host kdra_curl)
  if(TARGET ${lib})
    install(FILES ${PROJECT_SOURCE_DIR}/include/kdra/${lib}.h
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kdra COMPONENT dev)
  endif()
endforeach()

if(TARGET kdra_cli)
  install(TARGETS kdra_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/demo_account.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kdra RENAME demo-account.json COMPONENT runtime)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/cli.md)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# The mpv plug-in, in a folder of its own below the library directory (it
# finds libkdra two levels up), with a sample script-opts/kdra.conf.
if(TARGET kdra_mpv)
  install(TARGETS kdra_mpv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kdra/mpv COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/players/mpv/script-opts/kdra.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kdra/mpv/script-opts COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/mpv.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# CMake package.
install(EXPORT kdraTargets NAMESPACE kdra:: DESTINATION ${KDRA_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kdraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/kdraConfig.cmake
  INSTALL_DESTINATION ${KDRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/kdraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/kdraConfig.cmake
  ${PROJECT_BINARY_DIR}/package/kdraConfigVersion.cmake
  DESTINATION ${KDRA_CMAKE_DIR} COMPONENT dev)

# pkg-config files find their prefix from their own place, so the same files
# serve `cmake --install --prefix ...` and the Debian package.
file(RELATIVE_PATH KDRA_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KDRA_PC_TO_PREFIX "${KDRA_PC_TO_PREFIX}")
set(KDRA_PC_PREFIX "\${pcfiledir}/${KDRA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kdra.pc.in ${PROJECT_BINARY_DIR}/package/kdra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kdra.pc DESTINATION ${KDRA_PKGCONFIG_DIR}
  COMPONENT dev)
foreach(lib kdra_host kdra_curl)
  if(TARGET ${lib})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${lib}.pc.in
      ${PROJECT_BINARY_DIR}/package/${lib}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/${lib}.pc DESTINATION ${KDRA_PKGCONFIG_DIR}
      COMPONENT dev)
  endif()
endforeach()

# Debian package: `cpack -G DEB` in the build tree.
set(CPACK_PACKAGE_NAME kdra)
set(CPACK_PACKAGE_VENDOR "kdra")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Premiumize plug-in library for media players, with an HTTP transport and the kdra command")
set(CPACK_PACKAGE_DESCRIPTION
  "libkdra lets a media-player host validate a Premiumize account, browse it, resolve stream URLs and add downloads, through a plain C interface. libkdra_curl is a ready HTTP transport for hosts; the kdra command is a host for the shell with a guided demo.")
set(CPACK_PACKAGE_CONTACT "kdra developers <kdra@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kdra developers <kdra@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libyyjson0 (>= 0.10), libcurl4 (>= 7.88), libssl3")
if(TARGET kdra_mpv)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mpv")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
include(CPack)
