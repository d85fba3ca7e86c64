# 64-bit Windows, from the same sources; tests under 64-bit Wine, which runs everywhere.
# Debian's "wine" starts the 32-bit loader whenever wine32 is installed: the 64-bit one by name.
set(QUORVEL_MINGW_ARCH x86_64)
set(QUORVEL_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
