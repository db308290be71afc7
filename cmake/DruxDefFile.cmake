# SPDX-License-Identifier: MIT
# Writes the module-definition file of VX_DRUX.dll from the public header's
# declarations, in the header's order, so that it names exactly the exports.
# MSVC users make an import library from it: lib /def:VX_DRUX.def /machine:x64
#   cmake -DHEADER=<VX_DRUX.h> -DOUTPUT=<VX_DRUX.def> -DDLL=VX_DRUX.dll -P DruxDefFile.cmake
file(READ ${HEADER} header)
string(REGEX MATCHALL "DRUX_API[^;(]*[ *](DRUX_[A-Za-z0-9_]+) *\\(" decls "${header}")
set(lines "LIBRARY ${DLL}\nEXPORTS\n")
set(count 0)
foreach(d IN LISTS decls)
  string(REGEX REPLACE ".*[ *](DRUX_[A-Za-z0-9_]+) *\\($" "\\1" name "${d}")
  string(APPEND lines "    ${name}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no DRUX_API declarations found in ${HEADER}")
endif()
file(WRITE ${OUTPUT} "${lines}")
