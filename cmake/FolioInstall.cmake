# What `cmake --install` puts where, the CMake package (find_package(Folio CONFIG) gives
# Folio::archive), the pkg-config file folio_archive.pc and, with BUILD_SHARED_LIBS, the one shared
# library a consumer links.
#
#   bin/                      folio-zip, folio-pack
#   libexec/folio/folio       the viewer (never run bare: a book is the viewer plus an archive)
#   share/locale/*/LC_MESSAGES/folio.mo   the viewer's message catalogues (po/; the viewer carries them too)
#   include/folio/            the library's public headers: <folio/archive/ZipArchiver.h>, <folio/Version.h>
#   lib/                      libfolio_archive (static: with libfolio_crypto, libfolio_ui, libfolio_platform)
#   lib/cmake/Folio/          FolioConfig.cmake and its targets
#   lib/pkgconfig/            folio_archive.pc
#   share/man/man1/           folio-zip.1, folio-pack.1
#   share/bash-completion/completions/   folio-zip, folio-pack
#   share/doc/folio/          copyright (the licence), authoring.md, library.md
include(CMakePackageConfigHelpers)

set(FOLIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Folio)

# ---- the library ----
# The linker version script of the shared library: for every class a public header declares,
# its members, virtual table and type information; for every function, its overloads.
function(folio_write_export_map map)
  set(names "")
  foreach(header ${FOLIO_PUBLIC_HEADERS})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines
         REGEX "^((class|struct) [A-Za-z_0-9]+|extern const |[A-Za-z][^;=(]*[ *&][A-Za-z_0-9]+\\()")
    foreach(line ${lines})
      string(REGEX REPLACE " *//.*" "" line "${line}")
      if(line MATCHES "^(inline|constexpr|template|using|static|#)")
        continue()
      elseif(line MATCHES "^(class|struct) ([A-Za-z_0-9]+)")
        list(APPEND classes ${CMAKE_MATCH_2})
      elseif(line MATCHES "([A-Za-z_0-9]+)( *\\[[^]]*\\])?[ ;]*$")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line MATCHES "([A-Za-z_0-9]+)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES classes)
  list(REMOVE_DUPLICATES names)
  set(patterns "")
  set(mangled "")
  foreach(class ${classes})
    string(LENGTH ${class} length)
    string(APPEND patterns "      folio::${class}::*;\n")
    foreach(kind TV TI TS)
      string(APPEND mangled "    _Z${kind}N5folio${length}${class}E;\n")
    endforeach()
  endforeach()
  foreach(name ${names})
    string(APPEND patterns "      folio::${name}*;\n")
  endforeach()
  set(FOLIO_EXPORT_PATTERNS "${patterns}")
  set(FOLIO_EXPORT_MANGLED "${mangled}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/folio_archive.map.in ${map} @ONLY)
endfunction()

if(BUILD_SHARED_LIBS)
  set(folio_export_map ${PROJECT_BINARY_DIR}/folio_archive.map)
  folio_write_export_map(${folio_export_map})
  # One shared library made of the four static ones, exporting only what the public headers
  # declare (the generated folio_archive.map); the tools keep linking the static libraries.
  add_library(folio_archive_shared SHARED ${PROJECT_SOURCE_DIR}/cmake/folio_archive_shared.cpp)
  # Every member of the four archives goes in (they come before the objects on the link line);
  # linking folio_archive as usual adds what they need themselves (zlib) and the build order.
  set(folio_parts folio_archive folio_crypto folio_ui folio_platform)
  list(TRANSFORM folio_parts REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE folio_part_files)
  target_link_options(folio_archive_shared PRIVATE
    "LINKER:--whole-archive" ${folio_part_files} "LINKER:--no-whole-archive"
    "LINKER:--version-script=${folio_export_map}" "LINKER:--no-undefined")
  target_link_libraries(folio_archive_shared PRIVATE folio_archive)
  set_property(TARGET folio_archive_shared APPEND PROPERTY LINK_DEPENDS ${folio_export_map})
  target_include_directories(folio_archive_shared INTERFACE
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(folio_archive_shared INTERFACE cxx_std_20)
  set_target_properties(folio_archive_shared PROPERTIES
    OUTPUT_NAME folio_archive EXPORT_NAME archive
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  set(folio_library_targets folio_archive_shared)
  add_library(Folio::archive ALIAS folio_archive_shared)
  set(FOLIO_PC_LIBS "-lfolio_archive")
  set(FOLIO_PC_REQUIRES "")
  set(FOLIO_PC_REQUIRES_PRIVATE "zlib")
  set(FOLIO_CONFIG_DEPENDENCIES "")
else()
  set(folio_library_targets folio_archive folio_crypto folio_ui folio_platform)
  set_target_properties(folio_archive PROPERTIES EXPORT_NAME archive)
  set_target_properties(folio_crypto PROPERTIES EXPORT_NAME crypto)
  set_target_properties(folio_ui PROPERTIES EXPORT_NAME ui)
  set_target_properties(folio_platform PROPERTIES EXPORT_NAME platform)
  add_library(Folio::archive ALIAS folio_archive)
  # A static library brings its dependencies to every link.
  set(FOLIO_PC_LIBS "-lfolio_archive -lfolio_crypto -lfolio_ui -lfolio_platform")
  set(FOLIO_PC_REQUIRES "zlib")
  set(FOLIO_PC_REQUIRES_PRIVATE "")
  set(FOLIO_CONFIG_DEPENDENCIES "find_dependency(ZLIB)")
endif()

# ISA-L's inflate (FOLIO_ISAL_INFLATE) is one more library of the link, like zlib.
if(FOLIO_ISAL_INFLATE)
  if(BUILD_SHARED_LIBS)
    string(APPEND FOLIO_PC_REQUIRES_PRIVATE " libisal")
  else()
    string(APPEND FOLIO_PC_REQUIRES " libisal")
    string(APPEND FOLIO_CONFIG_DEPENDENCIES
      "\nfind_dependency(PkgConfig)\npkg_check_modules(ISAL REQUIRED QUIET IMPORTED_TARGET libisal)")
  endif()
endif()

if(NOT FOLIO_INSTALL)
  return()
endif()

install(TARGETS ${folio_library_targets} EXPORT FolioTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/include/folio DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT FolioTargets NAMESPACE Folio:: FILE FolioTargets.cmake DESTINATION ${FOLIO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/FolioConfig.cmake.in
  ${PROJECT_BINARY_DIR}/FolioConfig.cmake INSTALL_DESTINATION ${FOLIO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/FolioConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/FolioConfig.cmake ${PROJECT_BINARY_DIR}/FolioConfigVersion.cmake
  DESTINATION ${FOLIO_CMAKE_DIR})

# The .pc file names its prefix relative to its own folder, so a moved installation still works.
set(FOLIO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FOLIO_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${FOLIO_PC_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" FOLIO_PC_TO_PREFIX "${FOLIO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/folio_archive.pc.in ${PROJECT_BINARY_DIR}/folio_archive.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/folio_archive.pc DESTINATION ${FOLIO_PC_DIR})

# ---- programs, manual pages, completion, licence ----
install(TARGETS folio-zip folio-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The viewer installed is the one books carry: stripped, whatever the build type.
if(TARGET folio)
  install(PROGRAMS ${FOLIO_BOOK_VIEWER} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/folio)
endif()

# The manual pages are made from the programs' own --help and --version (help2man), with the
# sections in man/*.h2m added, so they never drift from the programs.
find_program(FOLIO_HELP2MAN help2man REQUIRED)
find_program(FOLIO_GZIP gzip REQUIRED)
set(folio_man_names_folio-zip "list, test and extract ZIP archives, books and self-extracting files")
set(folio_man_names_folio-pack "pack a folder of HTML pages into an executable book")
foreach(program folio-zip folio-pack)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env FOLIO_MAN_PROGRAM=$<TARGET_FILE:${program}>
            ${FOLIO_HELP2MAN} --no-info --section=1 --include=${PROJECT_SOURCE_DIR}/man/${program}.h2m
            --name=${folio_man_names_${program}} --output=${page} ${PROJECT_SOURCE_DIR}/cmake/man_help.sh
    COMMAND ${FOLIO_GZIP} -9nf ${page}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/man/${program}.h2m ${PROJECT_SOURCE_DIR}/cmake/man_help.sh
    VERBATIM)
  list(APPEND folio_man_pages ${page}.gz)
endforeach()
add_custom_target(folio_man ALL DEPENDS ${folio_man_pages})
install(FILES ${folio_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/folio-zip completions/folio-pack
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/folio RENAME copyright)
install(FILES docs/authoring.md docs/library.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/folio)
