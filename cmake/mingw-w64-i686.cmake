# 32-bit Windows, the platform the client was first written for; tests under 32-bit Wine,
# where the kernel runs 32-bit programs.
set(QUORVEL_MINGW_ARCH i686)
set(QUORVEL_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
