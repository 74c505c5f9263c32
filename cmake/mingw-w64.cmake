# The body of the MinGW-w64 cross toolchain files: PRH_MINGW_TRIPLE names
# the target (i686-w64-mingw32, x86_64-w64-mingw32); tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PRH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PRH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PRH_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PRH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run through wine, in a prefix of the build folder's own that
# cmake/wine-run.sh sets up on first use (WINEARCH win32 or win64).
if(PRH_MINGW_TRIPLE MATCHES "^x86_64")
  set(PRH_WINEARCH win64)
else()
  set(PRH_WINEARCH win32)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix ${PRH_WINEARCH})
