# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 toolchain.
# The -posix variants carry the threading support of the C++ library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIVRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIVRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KIVRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KIVRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows binaries carry their own C and C++ runtime support, so they need
# no MinGW DLLs beside them; only the system's own DLLs are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KIVRA_WINE wine)
if(KIVRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KIVRA_WINE})
endif()
