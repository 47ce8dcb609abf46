# A Debian package of the command and its manual page: cpack -G DEB.
set(CPACK_PACKAGE_NAME trellic)
set(CPACK_PACKAGE_VENDOR "trellic")
set(CPACK_PACKAGE_CONTACT "trellic developers <trellic@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert raw binary images into Motorola S-record files")
set(CPACK_PACKAGE_DESCRIPTION
  "trellic reads a raw binary image (firmware, a ROM dump) and writes it as\nMotorola S-records for flash programmers and boot loaders.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
