# The library's public headers as a consumer includes them: <folio/archive/ZipArchiver.h> and the
# headers it pulls in, each with its own includes written as "folio/...". They are copied into
# the build tree's include/ folder (the same layout as the installed one) when the tree is
# configured, and again whenever one of them changes.

# Every header of this tree that the given headers include, directly or not, themselves included.
function(folio_header_closure out)
  set(pending ${ARGN})
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"[a-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Writes the consumer's copy of each header below dir/folio/, touching only those that change,
# and removes copies of headers that are no longer public.
function(folio_copy_public_headers dir)
  file(GLOB_RECURSE copies RELATIVE ${dir}/folio ${dir}/folio/*.h)
  foreach(copy ${copies})
    if(copy MATCHES "^(platform|crypto|archive|extract)/" AND NOT copy IN_LIST ARGN)
      file(REMOVE ${dir}/folio/${copy})
    endif()
  endforeach()
  foreach(header ${ARGN})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${header})
    file(READ ${PROJECT_SOURCE_DIR}/${header} text)
    string(REGEX REPLACE "#include \"(platform|crypto|archive|extract)/" "#include \"folio/\\1/" text "${text}")
    set(target ${dir}/folio/${header})
    set(old "")
    if(EXISTS ${target})
      file(READ ${target} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${target} "${text}")
    endif()
  endforeach()
endfunction()

folio_header_closure(FOLIO_PUBLIC_HEADERS
  archive/ZipArchiver.h
  platform/ui/Dialogs.h)
folio_copy_public_headers(${PROJECT_BINARY_DIR}/include ${FOLIO_PUBLIC_HEADERS})
configure_file(${PROJECT_SOURCE_DIR}/include/folio/Version.h.in
               ${PROJECT_BINARY_DIR}/include/folio/Version.h @ONLY)
