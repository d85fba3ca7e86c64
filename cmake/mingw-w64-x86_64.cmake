# Cross-building the adapter inventory for 64-bit Windows with Debian's mingw-w64: the same
# sources as the 32-bit build, tested under 64-bit Wine where 32-bit programs cannot run.
# Programs link statically, so Wine (or Windows) needs no extra DLLs; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model: the test framework uses std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Debian's "wine" starts the 32-bit loader whenever wine32 is installed: the 64-bit one by name.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
