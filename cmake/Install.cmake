# Installation as a Debian user expects it, and the CPack packages.
include(CMakePackageConfigHelpers)

install(TARGETS compressor decompressor vli_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vli EXPORT vliTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/vli/vli.h include/vli/trace.h include/vli/frame.h
  ${PROJECT_BINARY_DIR}/include/vli/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vli)

# find_package(vli CONFIG REQUIRED) -> vli::vli
set(VLI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vli)
install(EXPORT vliTargets NAMESPACE vli:: DESTINATION ${VLI_CMAKE_DIR})
configure_package_config_file(cmake/vliConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vliConfig.cmake INSTALL_DESTINATION ${VLI_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vliConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vliConfig.cmake ${PROJECT_BINARY_DIR}/vliConfigVersion.cmake
  DESTINATION ${VLI_CMAKE_DIR})

# pkg-config: `pkg-config --cflags --libs vli`, with --static for an archive.
# The prefix is found from the file's own place, so that an install to any
# --prefix (and the package's /usr) gets a working file.
file(RELATIVE_PATH VLI_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VLI_PC_TO_PREFIX "${VLI_PC_TO_PREFIX}")
configure_file(cmake/vli.pc.in ${PROJECT_BINARY_DIR}/vli.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vli.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Manual pages, with the version filled in.
foreach(page compressor.1 decompressor.1 vli.1 vli.3)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX MATCH "[0-9]+$" section ${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES README.md CHANGELOG.md LICENSE doc/format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB -> vli_1.0.0_<arch>.deb
set(CPACK_PACKAGE_NAME vli)
set(CPACK_PACKAGE_VENDOR "the vli authors")
set(CPACK_PACKAGE_CONTACT "the vli authors <vli@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "enumerative coder for small files (one big integer per file)")
set(CPACK_PACKAGE_DESCRIPTION
  "compressor and decompressor code a whole file of up to 64000 bytes as one\n\
arbitrary-precision integer: the rank of its arrangement among all files with\n\
the same byte counts, at the static-frequency Shannon limit. Both print a\n\
detailed trace of the coding. The package also holds the vli C++ library,\n\
its header, CMake package and pkg-config file, and the manual pages.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME_DEFAULT ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the GMP runtime of a dynamic build; a static one
# needs none, and a build without dpkg-shlibdeps names it directly.
find_program(VLI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VLI_DPKG_SHLIBDEPS AND NOT VLI_STATIC_PROGRAMS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgmp10, libxxhash0, libstdc++6, libc6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgmp-dev, libxxhash-dev")
set(CPACK_GENERATOR TGZ)
include(CPack)
