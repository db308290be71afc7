# SPDX-License-Identifier: MIT
# Checks the build-time settings and writes them into a generated header.

if(NOT DRUX_CONTROLLER_ADDRESS MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "DRUX_CONTROLLER_ADDRESS must be a dotted IPv4 address: ${DRUX_CONTROLLER_ADDRESS}")
endif()
string(LENGTH "${DRUX_CONTROLLER_ADDRESS}" _drux_len)
if(_drux_len GREATER 15)
  message(FATAL_ERROR "DRUX_CONTROLLER_ADDRESS is longer than 15 characters")
endif()

foreach(_drux_word DRUX_HIGH_MASK DRUX_LOW_MASK DRUX_REPLY_CODE DRUX_HANDSHAKE_WORD0 DRUX_HANDSHAKE_WORD1)
  if(NOT ${_drux_word} MATCHES "^0x[0-9A-Fa-f]([0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?)$")
    message(FATAL_ERROR "${_drux_word} must be a 16-bit hexadecimal number such as 0x1234: ${${_drux_word}}")
  endif()
endforeach()

string(LENGTH "${DRUX_NO_PASSWORD_MARKER}" _drux_len)
if(NOT _drux_len EQUAL 16 OR DRUX_NO_PASSWORD_MARKER MATCHES "[^A-Za-z0-9 !#-/:-@^_`{-~-]")
  message(FATAL_ERROR "DRUX_NO_PASSWORD_MARKER must be 16 printable ASCII characters without quotes or backslashes")
endif()

set(DRUX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/common/build_settings.hpp.in
               ${DRUX_GENERATED_DIR}/build_settings.hpp @ONLY)
