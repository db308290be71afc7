// SPDX-License-Identifier: MIT
// Support shared by the test suites.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drux::test {

// The lock namespace of this test process; child processes started by a
// test join it.
const std::string& ProcessLockNamespace();

// A child role: the test executable started again as
//   <exe> --drux-child <role> <namespace> <args...>
// runs the registered function instead of the tests and exits with its result.
using ChildRole = std::function<int(const std::vector<std::string>& args)>;
bool RegisterChildRole(const std::string& role, ChildRole run);

// Command line that starts this executable in `role`.
std::vector<std::string> ChildCommand(const std::string& role, const std::vector<std::string>& args);

}  // namespace drux::test
