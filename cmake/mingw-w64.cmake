# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads variant, whose
# std::thread and std::mutex work without anything but winpthreads, linked in statically).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DRRI_WINDOWS_DEPS=build-windows/deps/prefix
#
# RRI_WINDOWS_DEPS is where scripts/windows-deps.sh installed the libraries built for Windows;
# scripts/build-windows.sh does all of this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${RRI_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RRI_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One executable that needs only Windows' own DLLs: the C++ run time, libgcc and winpthreads go
# into it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The test programs run under Wine on this machine, through scripts/wine-run.sh, which keeps
# their output in a file until they end (Wine's helper processes may hold a pipe open for long
# after).
find_program(RRI_WINE wine)
if(RRI_WINE)
  get_filename_component(RRI_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RRI_WINE_RUN})
endif()
