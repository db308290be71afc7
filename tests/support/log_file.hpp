// SPDX-License-Identifier: MIT
// Reading back the run log of the current working directory.
#pragma once

#include <string>
#include <vector>

namespace drux::test {

// The bytes of Run_Info.log; empty when there is none.
std::string ReadRunLog();
bool RunLogExists();

// The messages of the run log, time stamps and line ends removed. A line
// that does not have the run-log form fails the calling test.
std::vector<std::string> RunLogMessages();

}  // namespace drux::test
