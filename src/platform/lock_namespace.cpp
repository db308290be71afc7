// SPDX-License-Identifier: MIT
// The lock name prefix, the same on every OS.
#include <mutex>

#include "platform/platform.hpp"

namespace drux::platform {
namespace {

// The library's locks are opened while the library loads, from the
// initialiser of another unit: the prefix is reached through a function so
// that it is built at its first use, whatever order the units start in.
struct Prefix {
  std::mutex mutex;
  std::string text;
};

Prefix& CurrentPrefix() {
  static Prefix prefix;
  return prefix;
}

}  // namespace

void SetLockNamespace(std::string_view prefix) {
  Prefix& current = CurrentPrefix();
  std::lock_guard guard(current.mutex);
  current.text = std::string(prefix);
}

std::string LockNamespace() {
  Prefix& current = CurrentPrefix();
  std::lock_guard guard(current.mutex);
  return current.text;
}

}  // namespace drux::platform
