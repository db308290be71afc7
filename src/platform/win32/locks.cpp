// SPDX-License-Identifier: MIT
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/platform.hpp"
#include "platform/win32/wide.hpp"

namespace drux::platform {

// A named mutex of the session (default security, not owned at creation)
// behind a slim reader/writer lock of this process. The slim lock excludes
// the threads of this process on every path; the named mutex adds the other
// processes. When the name cannot be used, or a wait on the mutex fails (its
// handle was closed under us), only the slim lock is left, and SystemWide()
// and Problem() say so.
struct NamedLock::Impl {
  std::string name;
  HANDLE handle = nullptr;
  SRWLOCK threads = SRWLOCK_INIT;
  bool holdsMutex = false;  // written by the thread inside only
  std::atomic<bool> systemWide{false};
  mutable std::mutex problemMutex;
  std::string problem;

  void GiveUp(const char* what, DWORD error) {
    std::lock_guard guard(problemMutex);
    problem = std::string(what) + " failed: error " + std::to_string(error);
    systemWide = false;
  }
};

NamedLock::NamedLock(std::string_view name) : impl_(std::make_unique<Impl>()) {
  impl_->name = LockNamespace() + std::string(name);
  const std::wstring wide = Widen(impl_->name);
  impl_->handle = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (impl_->handle == nullptr) {
    impl_->GiveUp("CreateMutexW", GetLastError());
  } else {
    impl_->systemWide = true;
  }
}

// Never called for the library's own locks; a test's lock closes its handle.
NamedLock::~NamedLock() {
  if (impl_->handle != nullptr) CloseHandle(impl_->handle);
}

void NamedLock::Lock() {
  AcquireSRWLockExclusive(&impl_->threads);
  impl_->holdsMutex = false;
  if (!impl_->systemWide) return;
  // WAIT_ABANDONED: the previous holder died; the mutex is ours now.
  const DWORD waited = WaitForSingleObject(impl_->handle, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    impl_->holdsMutex = true;
  } else {
    impl_->GiveUp("WaitForSingleObject", waited == WAIT_FAILED ? GetLastError() : waited);
  }
}

void NamedLock::Unlock() {
  if (impl_->holdsMutex) {
    impl_->holdsMutex = false;
    ReleaseMutex(impl_->handle);
  }
  ReleaseSRWLockExclusive(&impl_->threads);
}

bool NamedLock::SystemWide() const { return impl_->systemWide; }
const std::string& NamedLock::Name() const { return impl_->name; }
std::string NamedLock::Place() const { return impl_->systemWide ? impl_->name : std::string(); }
std::string NamedLock::Problem() const {
  std::lock_guard guard(impl_->problemMutex);
  return impl_->problem;
}

// Named mutexes live in the session's object directory: no place to refuse,
// no file to remove.
std::vector<std::string> RefusedLockPlaces() { return {}; }
LockPlaceChoice ChooseLockPlace(const std::vector<std::string>&) { return {}; }
bool GiveToAnotherUser(const std::string&) { return false; }
void RemoveLockFiles(std::string_view) {}

}  // namespace drux::platform
