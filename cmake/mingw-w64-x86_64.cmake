# Cross-builds Folio for 64-bit Windows (Windows 10 and later) with Debian's mingw-w64 (posix
# threads, for std::thread). The libraries built for it (GoogleTest, ISA-L) sit in
# FOLIO_MINGW_PREFIX, which scripts/setup-windows fills; zlib is Debian's mingw package. Tests run
# under Wine, the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FOLIO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FOLIO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FOLIO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FOLIO_MINGW_TRIPLE}-windres)

if(NOT DEFINED FOLIO_MINGW_PREFIX)
  set(FOLIO_MINGW_PREFIX /usr/local/${FOLIO_MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${FOLIO_MINGW_TRIPLE} ${FOLIO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${FOLIO_MINGW_PREFIX}/lib/pkgconfig:/usr/${FOLIO_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs that run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(FOLIO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(FOLIO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FOLIO_WINE})
endif()
