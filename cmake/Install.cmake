# Installation as a Debian user expects it, and the CPack packages.
#
# Three components, split as Debian splits a library and its tools:
#   programs     the programs and their manual pages          -> package vli
#   runtime      libvli.so.N, from a shared build only        -> package libvliN
#   development  headers, libvli.a or the .so link, the CMake
#                package, vli.pc and vli(3)                   -> package libvli-dev
#   python       the Python package vli and python3-vli(3),
#                with VLI_BUILD_PYTHON (python/)              -> package python3-vli
include(CMakePackageConfigHelpers)

# Lay the install out for the Debian packages: each package's copyright and
# changelog in its own documentation directory. The multiarch library
# directory (lib/<triplet>) comes from GNUInstallDirs for the prefix /usr.
option(VLI_DEBIAN "Install for the Debian packages (needs CMAKE_INSTALL_PREFIX=/usr)" OFF)
if(VLI_DEBIAN AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "VLI_DEBIAN=ON needs -DCMAKE_INSTALL_PREFIX=/usr "
    "(the packages install there, and the library directory follows from it).")
endif()

set(VLI_MAINTAINER "vli developers <vli@vli-coder.org>")
set(VLI_RUNTIME_PACKAGE libvli${VLI_SOVERSION})
set(VLI_DEBIAN_REVISION 1)
set(VLI_DEBIAN_VERSION ${PROJECT_VERSION}-${VLI_DEBIAN_REVISION})

# --- Programs --------------------------------------------------------------------
# VLI_PROGRAMS (CMakeLists.txt) lists every program.
install(TARGETS ${VLI_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# --- Library, headers, CMake package, pkg-config ------------------------------------
install(TARGETS vli EXPORT vliTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
# Every public header, and the generated version.h.
install(DIRECTORY include/vli/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vli
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/vli/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vli COMPONENT development)

# find_package(vli CONFIG REQUIRED) -> vli::vli, which brings vli::gmp.
set(VLI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vli)
install(EXPORT vliTargets NAMESPACE vli:: DESTINATION ${VLI_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/vliConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vliConfig.cmake INSTALL_DESTINATION ${VLI_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vliConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vliConfig.cmake ${PROJECT_BINARY_DIR}/vliConfigVersion.cmake
  DESTINATION ${VLI_CMAKE_DIR} COMPONENT development)

# pkg-config: `pkg-config --cflags --libs vli`. GMP is part of the interface
# (Requires: gmp, from libgmp-dev's gmp.pc), so a program that calls GMP
# itself links it too. The threads are the library's own business: private
# to a shared library, but needed by every link of an archive, so there
# plain --libs carries them and --static adds nothing. xxHash (the frame's
# checksums) is the same: private to a shared library, required by an archive.
if(BUILD_SHARED_LIBS)
  set(VLI_PC_REQUIRES "gmp")
  set(VLI_PC_REQUIRES_PRIVATE "libxxhash libdivsufsort")
  set(VLI_PC_LIBS "-lvli")
  set(VLI_PC_LIBS_PRIVATE "-pthread")
else()
  set(VLI_PC_REQUIRES "gmp libxxhash libdivsufsort")
  set(VLI_PC_REQUIRES_PRIVATE "")
  set(VLI_PC_LIBS "-lvli -pthread")
  set(VLI_PC_LIBS_PRIVATE "")
endif()
# The prefix is found from the file's own place, so that an install to any
# --prefix (and the package's /usr) gets a working file.
file(RELATIVE_PATH VLI_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VLI_PC_TO_PREFIX "${VLI_PC_TO_PREFIX}")
configure_file(cmake/vli.pc.in ${PROJECT_BINARY_DIR}/vli.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vli.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# --- Manual pages, with the version filled in, compressed as Debian wants them --------
find_program(VLI_GZIP gzip REQUIRED)
set(VLI_PAGES compressor.1 decompressor.1 vli.1 vli.3)
if(VLI_BUILD_PYTHON)
  list(APPEND VLI_PAGES python3-vli.3)
endif()
foreach(page IN LISTS VLI_PAGES)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  # -n: no name or time stamp, so the same page gives the same bytes.
  execute_process(COMMAND ${VLI_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "[0-9]+$" section ${page})
  if(section STREQUAL "1")
    set(component programs)
  elseif(page MATCHES "^python")
    set(component python)
  else()
    set(component development)
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()

# --- Documentation ----------------------------------------------------------------------
# The upstream changelog as changelog.gz, beside the README.
configure_file(CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
execute_process(COMMAND ${VLI_GZIP} -9nf ${PROJECT_BINARY_DIR}/doc/changelog
  COMMAND_ERROR_IS_FATAL ANY)
if(VLI_DEBIAN)
  # Each package's own directory: its copyright (machine-readable) and its
  # Debian changelog; the licence is in the copyright file.
  configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  execute_process(COMMAND ${VLI_GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    COMMAND_ERROR_IS_FATAL ANY)
  set(VLI_DOC_PACKAGES programs vli development libvli-dev)
  if(BUILD_SHARED_LIBS)
    list(APPEND VLI_DOC_PACKAGES runtime ${VLI_RUNTIME_PACKAGE})
  endif()
  if(VLI_BUILD_PYTHON)
    list(APPEND VLI_DOC_PACKAGES python python3-vli)
  endif()
  while(VLI_DOC_PACKAGES)
    list(POP_FRONT VLI_DOC_PACKAGES component package)
    install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    configure_file(packaging/debian/lintian-overrides.in
      ${PROJECT_BINARY_DIR}/debian/overrides/${package} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/debian/overrides/${package}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
  endwhile()
  install(FILES README.md doc/format.md ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vli COMPONENT programs)

  # Stripped as dh_strip strips: the programs and a shared library of their
  # symbols, an archive of its debugging sections; none keeps the compiler's
  # .comment or the .note section.
  set(VLI_STRIP_COMMON --remove-section=.comment --remove-section=.note)
  macro(vli_strip component file)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" ${VLI_STRIP_COMMON} ${ARGN}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT ${component})
  endmacro()
  foreach(program IN LISTS VLI_PROGRAMS)
    vli_strip(programs "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>" --strip-unneeded)
  endforeach()
  if(VLI_BUILD_PYTHON)
    vli_strip(python "${VLI_PYTHON_INSTALL_DIR}/vli/$<TARGET_FILE_NAME:_vli>" --strip-unneeded)
  endif()
  if(BUILD_SHARED_LIBS)
    vli_strip(runtime "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vli>" --strip-unneeded)
  else()
    vli_strip(development "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vli>"
      --strip-debug --enable-deterministic-archives)
  endif()
else()
  install(FILES README.md LICENSE doc/format.md ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
endif()

# --- CPack: cpack -G DEB -> one .deb per component ---------------------------------------
set(CPACK_PACKAGE_NAME vli)
set(CPACK_PACKAGE_VENDOR "the vli authors")
set(CPACK_PACKAGE_CONTACT "${VLI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VLI_MAINTAINER}")
# CPack puts a summary that differs from its default in front of every
# package's description; each package has its own synopsis instead.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VLI_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL programs development)
if(VLI_BUILD_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  # dpkg-shlibdeps runs in each component's staging directory; the programs
  # find the library in the runtime component's (the dependency on its
  # package comes from the component's).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "../runtime${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
endif()

# Each description: its synopsis, then lines of at most 80 columns.
set(VLI_DESCRIPTION_TAIL
  "vli codes a whole file of up to 64000 bytes as one arbitrary-precision
integer: the rank of its arrangement among all files with the same byte
counts, at the static-frequency Shannon limit.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vli)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "enumerative coder for small files (one big integer per file)
${VLI_DESCRIPTION_TAIL}

This package holds the program vli, a compressor for files of any size with
the conventions of xz and zstd (the .vlz format: blocks, checksums, threads),
and the programs compressor and decompressor, which code one file of up to
64000 bytes and print a detailed trace of the coding; and their manual pages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvli-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libgmp-dev, libxxhash-dev, libdivsufsort-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "enumerative coder for small files - development files
${VLI_DESCRIPTION_TAIL}

This package holds the headers of the C++20 library, the library to link
with, its CMake package and pkg-config file, and the manual page vli(3).")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VLI_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "enumerative coder for small files - runtime library
${VLI_DESCRIPTION_TAIL}

This package holds the shared C++ library.")
# The Python package: the module for the one Python 3 it was built with
# (its ABI), the dependencies dh_python3 would give it; the maintainer
# scripts byte-compile the package on installation and remove the compiled
# files on removal, as dh_python3's do.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vli)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
math(EXPR VLI_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${VLI_PYTHON_NEXT_MINOR})")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "enumerative coder for small files - Python 3 module
${VLI_DESCRIPTION_TAIL}

This package holds the Python module vli, shaped as the standard lzma
module: compress and decompress the .vlz format in memory, incrementally
(with a bound on each call's output) or through file objects (vli.open),
code one block, and get the exact arrangement number of a block as a
Python int.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vli/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vli/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The shared library's package: its shlibs file (the other packages hold no
# shared object), and the ldconfig trigger. CPack would write postinst and
# postrm scripts that call ldconfig, which the trigger replaces in Debian;
# naming them here as extra control files keeps CPack from writing them, and
# since no such files exist none is added (scripts/debs.sh keeps CPack's
# warning about them in its log).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${PROJECT_BINARY_DIR}/debian/no-such-file/postinst
  ${PROJECT_BINARY_DIR}/debian/no-such-file/postrm)

# dpkg-shlibdeps finds the runtime libraries the programs and the shared
# library need; without it they are named directly.
find_program(VLI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VLI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(VLI_STATIC_PROGRAMS)
  # GMP, xxHash and the C++ runtime are in the programs.
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libdivsufsort3, libc6")
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libgmp10, libxxhash0, libdivsufsort3, libstdc++6, libc6")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libgmp10, libxxhash0, libdivsufsort3, libstdc++6, libc6")
endif()
configure_file(cmake/CPackProjectConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
  @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_GENERATOR TGZ)
include(CPack)
