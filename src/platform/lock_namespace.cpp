// The lock name prefix, the same on every OS.
#include <mutex>

#include "platform/platform.hpp"

namespace drux::platform {
namespace {

std::mutex namespaceMutex;
std::string lockNamespace;

}  // namespace

void SetLockNamespace(std::string_view prefix) {
  std::lock_guard guard(namespaceMutex);
  lockNamespace = std::string(prefix);
}

std::string LockNamespace() {
  std::lock_guard guard(namespaceMutex);
  return lockNamespace;
}

}  // namespace drux::platform
