// SPDX-License-Identifier: MIT
#include "common/run_log.hpp"

#include <cstdio>

namespace drux {

std::string FormatLogLine(const platform::LocalTime& t, std::string_view message) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%4d/%02d/%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  std::string line(stamp);
  line += " - ";
  line += message;
  line += "\r\n";
  return line;
}

void WriteLog(std::string message, bool enabled) noexcept {
  if (!enabled) return;
  try {
    // Binary, with an explicit CR LF: the same bytes on every OS. One
    // append of the whole line, so lines of other threads and processes
    // never cut into it or overwrite it.
    const std::string line = FormatLogLine(platform::Now(), message);
    platform::AppendToFile(kRunLogFile, line);
  } catch (...) {
    // The line is lost; logging never disturbs the caller.
  }
}

namespace detail {

void Append(std::string& out, Real value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value.value);
  out += text;
}

}  // namespace detail
}  // namespace drux
