#include <windows.h>

#include "platform/platform.hpp"
#include "platform/win32/wide.hpp"

namespace drux::platform {

// A named mutex of the session, default security, not owned at creation.
// When the name cannot be used, an unnamed mutex still excludes the threads
// of this process.
struct NamedLock::Impl {
  std::string name;
  HANDLE handle = nullptr;
  bool systemWide = false;
};

NamedLock::NamedLock(std::string_view name) : impl_(std::make_unique<Impl>()) {
  impl_->name = LockNamespace() + std::string(name);
  std::wstring wide = Widen(impl_->name);
  impl_->handle = CreateMutexW(nullptr, FALSE, wide.c_str());
  impl_->systemWide = impl_->handle != nullptr;
  if (impl_->handle == nullptr) impl_->handle = CreateMutexW(nullptr, FALSE, nullptr);
}

NamedLock::~NamedLock() {
  if (impl_->handle != nullptr) CloseHandle(impl_->handle);
}

void NamedLock::Lock() {
  // WAIT_ABANDONED: the previous holder died; the mutex is ours now.
  WaitForSingleObject(impl_->handle, INFINITE);
}

void NamedLock::Unlock() { ReleaseMutex(impl_->handle); }

bool NamedLock::SystemWide() const { return impl_->systemWide; }
const std::string& NamedLock::Name() const { return impl_->name; }

}  // namespace drux::platform
