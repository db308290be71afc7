# SPDX-License-Identifier: MIT
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads);
# test executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_drux_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_drux_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_drux_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_drux_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_drux_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DRUX_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/bin)
if(DRUX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DRUX_WINE})
endif()
