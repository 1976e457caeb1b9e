# Cross-compiles the plugin for 64-bit Windows with MinGW-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DQIV_GLEW_SOURCE_DIR=<unpacked GLEW 2.2.0 release>
#
# The posix-threads compilers are used because the win32-threads ones have no
# std::mutex. Everything from the compiler's own runtime (libgcc, libstdc++,
# winpthreads) is linked statically, so the DLL needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QIV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QIV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QIV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QIV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QIV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QIV_MINGW_STATIC "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QIV_MINGW_STATIC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QIV_MINGW_STATIC}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QIV_MINGW_STATIC}")
# A release DLL ships without symbols; RelWithDebInfo keeps them.
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
