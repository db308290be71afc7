# SPDX-License-Identifier: MIT
# Compiler flags shared by every target of the project.

add_library(drux_options INTERFACE)
target_compile_options(drux_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
  $<$<BOOL:${DRUX_WARNINGS_AS_ERRORS}>:-Werror>)

if(DRUX_SANITIZE AND NOT WIN32)
  target_compile_options(drux_options INTERFACE -fsanitize=${DRUX_SANITIZE} -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(drux_options INTERFACE -fsanitize=${DRUX_SANITIZE})
endif()

if(DRUX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DRUX_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for the fuzzer in every target; only the fuzz targets link its main.
  target_compile_options(drux_options INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(drux_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  # No MinGW runtime DLL at run time: libgcc, libstdc++ and winpthread go in statically.
  target_link_options(drux_options INTERFACE -static)
endif()
