#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace drux::platform {
namespace {
// A directory only this user can enter: created 0700 when missing and, when
// it exists, accepted only if it is a real directory owned by us that nobody
// else can open.
bool PrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Lock files live in $XDG_RUNTIME_DIR/drux-locks, else /tmp/drux-locks-<uid>.
// Empty when neither can be made private.
const std::string& LockDirectory() {
  static const std::string directory = [] {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
      std::string path = std::string(runtime) + "/drux-locks";
      if (PrivateDirectory(path)) return path;
    }
    std::string path = "/tmp/drux-locks-" + std::to_string(::geteuid());
    if (PrivateDirectory(path)) return path;
    return std::string();
  }();
  return directory;
}

std::string FileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace

// Threads of this process queue on the mutex; processes queue on flock() of
// one open file. The kernel drops the flock when the holder process dies.
struct NamedLock::Impl {
  std::string name;
  std::mutex threads;
  int fd = -1;
};

NamedLock::NamedLock(std::string_view name) : impl_(std::make_unique<Impl>()) {
  impl_->name = LockNamespace() + std::string(name);
  const std::string& directory = LockDirectory();
  if (directory.empty()) return;
  std::string path = directory + "/" + FileName(impl_->name) + ".lock";
  impl_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

NamedLock::~NamedLock() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

void NamedLock::Lock() {
  impl_->threads.lock();
  if (impl_->fd < 0) return;
  while (::flock(impl_->fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void NamedLock::Unlock() {
  if (impl_->fd >= 0) ::flock(impl_->fd, LOCK_UN);
  impl_->threads.unlock();
}

bool NamedLock::SystemWide() const { return impl_->fd >= 0; }
const std::string& NamedLock::Name() const { return impl_->name; }

}  // namespace drux::platform
