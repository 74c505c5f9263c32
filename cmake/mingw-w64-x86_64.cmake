# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix);
# tests run through 64-bit wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PRH_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
