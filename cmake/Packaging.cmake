# Two Debian packages, one per install component (cpack -G DEB):
#   trellic                 Runtime: the command, its manual page, its bash
#                           completion (and the shared library, if built so)
#   libtrellic-srecord-dev  Development: the static library, its headers,
#                           the CMake package and the pkg-config file
# Each has its copyright and changelog in /usr/share/doc/<package>/.
set(TRELLIC_CONTACT "trellic developers <trellic-dev@lists.trellic.invalid>")
set(runtime_package trellic)
set(development_package libtrellic-srecord-dev)

# The copyright file in Debian's machine-readable format, with the terms of
# LICENSE as its license text: lines indented by one space, empty ones ".".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(LICENSE_TERMS "")
set(in_terms FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission")
    set(in_terms TRUE)
  endif()
  if(in_terms)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND LICENSE_TERMS " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" LICENSE_TERMS "${LICENSE_TERMS}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
  ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)

# The changelog, compressed as Debian's policy asks (gzip -9n).
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
    ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(trellic_changelog ALL DEPENDS ${changelog})

foreach(component IN ITEMS Runtime Development)
  string(TOLOWER ${component} name)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${name}_package}
    COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME trellic)
set(CPACK_PACKAGE_VENDOR "trellic developers")
set(CPACK_PACKAGE_CONTACT "${TRELLIC_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The libraries the library opens when a job needs them (libelf, zlib,
# libacl, libattr) are not linked, so dpkg-shlibdeps does not see them:
# both packages depend on the packages that hold them on the build machine.
set(opened_packages "")
foreach(soname IN ITEMS libelf.so.1 libz.so.1 libacl.so.1 libattr.so.1)
  execute_process(COMMAND sh -c
      "dpkg-query -S \"*/${CMAKE_LIBRARY_ARCHITECTURE}/${soname}\" | head -n 1"
    OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  if(owner STREQUAL "")
    message(STATUS "No Debian package holds ${soname}: the packages name none")
  else()
    list(APPEND opened_packages ${owner})
  endif()
endforeach()
list(REMOVE_DUPLICATES opened_packages)
list(JOIN opened_packages ", " opened_depends)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${opened_depends}")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "convert raw binary images into Motorola S-record files
trellic reads a raw binary image (firmware, a ROM dump) and writes it as
Motorola S-records for flash programmers and boot loaders.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The static library opens libelf, zlib, libacl and libattr when a job
# needs them: a program linking it needs their shared libraries alone.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${opened_depends}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Motorola S-record file library of trellic (development files)
A small C++17 library that writes and reads Motorola S-record files, the
text form of memory images that flash programmers and boot loaders read.
.
This package holds the static library libtrellic-srecord.a, its headers
srecord/srecord_file.h and srecord/checksum.h (under
/usr/include/trellic), the CMake package
trellic (target trellic::srecord) and the pkg-config module
trellic-srecord.")

include(CPack)
