// SPDX-License-Identifier: MIT
// The meaning of a result code, from the names the public header gives.
#pragma once

#include <string>

namespace drux::tool {

struct ResultName {
  int code;
  const char* name;     // the header's macro, such as "DRUX_COMM_ERROR"
  const char* meaning;  // for people, lower case, no full stop
};

// The header's name of `code`; for a code the header does not name (a
// status the controller sent), name is nullptr.
ResultName NameOf(int code);

// "31 DRUX_COMM_ERROR: no usable connection to the controller", or
// "4370: a status the controller sent".
std::string Describe(int code);

}  // namespace drux::tool
