# The Debian package: `cpack -G DEB` in a build folder makes folio_<version>_<arch>.deb with the
# programs, the library for developers, the manual pages, the bash completion and the licence.
# Its run-time dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME folio)
set(CPACK_PACKAGE_VENDOR "Folio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "executable HTML books, their packer and a ZIP reading tool and library")
set(CPACK_PACKAGE_DESCRIPTION "Folio turns a folder of HTML pages into one executable book (folio-pack)\n\
and shows it in a window with an embedded web view. folio-zip lists, tests and\n\
extracts ZIP archives (zip64, traditional and AES encryption, archives appended\n\
to programs); the library under it, folio_archive, is included for developers.")
set(CPACK_PACKAGE_CONTACT "Folio maintainers <maintainers@folio.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
