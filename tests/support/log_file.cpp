// SPDX-License-Identifier: MIT
#include "support/log_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace drux::test {

std::string ReadRunLog() {
  std::ifstream in("Run_Info.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RunLogExists() { return std::filesystem::exists("Run_Info.log"); }

std::vector<std::string> RunLogMessages() {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  - )");
  std::vector<std::string> messages;
  const std::string log = ReadRunLog();
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "run log line without CR LF: " << log.substr(start);
      break;
    }
    std::string line = log.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(line, match, stamp)) {
      messages.push_back(line.substr(static_cast<std::size_t>(match.length(0))));
    } else {
      ADD_FAILURE() << "run log line without time stamp: " << line;
    }
    start = end + 2;
  }
  return messages;
}

}  // namespace drux::test
