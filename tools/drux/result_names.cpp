// SPDX-License-Identifier: MIT
#include "result_names.hpp"

#include "VX_DRUX.h"

namespace drux::tool {
namespace {

#define DRUX_NAMED(code, meaning) \
  ResultName { code, #code, meaning }

// Every result code the header names, with what it tells a user.
constexpr ResultName kNames[] = {
    DRUX_NAMED(DRUX_OK, "success"),
    DRUX_NAMED(DRUX_INVALID_MODE, "invalid stop mode, or no axis to stop"),
    DRUX_NAMED(DRUX_COMM_ERROR, "no usable connection to the controller"),
    DRUX_NAMED(DRUX_ACCESS_DENIED, "the access password is not accepted"),
    DRUX_NAMED(DRUX_GENERAL_ERROR,
               "argument out of range (nothing sent), unreadable reply header, or an internal failure"),
    DRUX_NAMED(DRUX_STATUS_4102, "the controller's replies failed their checks four times (status 4102)"),
    DRUX_NAMED(DRUX_STATUS_4103, "the controller's replies failed their checks four times (status 4103)"),
    DRUX_NAMED(DRUX_STATUS_4104, "refused by the controller"),
    DRUX_NAMED(DRUX_CHECK_ERROR, "replies with a wrong checksum or echo, four times"),
    DRUX_NAMED(DRUX_HEAD_ERROR, "replies with a wrong sync or tag word, four times"),
    DRUX_NAMED(DRUX_INVALID_DATA, "invalid or missing data"),
    DRUX_NAMED(DRUX_STATUS_4115, "the stored password could not be read"),
    DRUX_NAMED(DRUX_START_REFUSED, "a coordinated start refused twice: a controller error is pending"),
    DRUX_NAMED(DRUX_START_REFUSED_TOO, "a coordinated start refused twice: a controller error is pending"),
    DRUX_NAMED(DRUX_DATA_OUT_OF_RANGE, "compensation data out of range"),
};

#undef DRUX_NAMED

constexpr bool Distinct() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    for (std::size_t j = i + 1; j < std::size(kNames); ++j) {
      if (kNames[i].code == kNames[j].code) return false;
    }
  }
  return true;
}
static_assert(Distinct(), "one entry per code");

}  // namespace

ResultName NameOf(int code) {
  for (const ResultName& entry : kNames) {
    if (entry.code == code) return entry;
  }
  return {code, nullptr, "a status the controller sent"};
}

std::string Describe(int code) {
  const ResultName entry = NameOf(code);
  std::string text = std::to_string(code);
  if (entry.name != nullptr) text += std::string(" ") + entry.name;
  return text + ": " + entry.meaning;
}

}  // namespace drux::tool
