# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix);
# tests run through wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PRH_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
