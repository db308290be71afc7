// SPDX-License-Identifier: MIT
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/platform.hpp"

namespace drux::platform {
namespace {

// A named lock is a process-shared robust mutex in a small file of a
// directory only this user can enter, mapped by every process that opens
// the name. Uncontended, Lock and Unlock are an atomic instruction each, no
// system call. A holder that dies leaves the mutex to the next waiter
// (EOWNERDEAD); a forked child does not own what its parent holds, since
// the mutex records the owning thread. Record locks under a mutex of the
// process would do as well across processes, but cost a system call for
// every Lock and Unlock, and a child forked while a thread held the
// process's mutex keeps it locked in its copy.
//
// Record locks (fcntl) of the file only guard its setting up: the first
// process initialises the mutex while it holds the set-up byte, and every
// process that uses the file keeps a shared lock on the in-use byte. Both
// belong to the process: never inherited by a child, dropped when the
// process dies. One descriptor and one mapping per file and process, never
// closed, because closing any descriptor of a file drops the process's
// record locks on it.
constexpr off_t kSetUpByte = 0;
constexpr off_t kInUseByte = 1;

constexpr std::uint32_t kMagic = 0x4B4C5844;  // "DXLK"
// Processes of another build (another size of pthread_mutex_t, another
// pointer size) must not take the same bytes for their mutex.
constexpr std::uint32_t kLayout = (static_cast<std::uint32_t>(sizeof(pthread_mutex_t)) << 8) |
                                  static_cast<std::uint32_t>(sizeof(void*));

struct SharedLock {
  std::uint32_t magic;
  std::uint32_t layout;
  pthread_mutex_t mutex;
};
constexpr off_t kFileBytes = sizeof(SharedLock);

std::string ErrorText(int code) { return std::system_category().message(code); }

// The directories lock files may live in, in order. Both follow from the
// user id alone, so every process of a user finds the same one: a service
// without a login session as well as a desktop program.
std::vector<std::string> Places() {
  const std::string uid = std::to_string(::geteuid());
  return {"/tmp/drux-locks-" + uid, "/dev/shm/drux-locks-" + uid};
}

// Opens `path` as a directory private to this user: made 0700 when missing;
// an existing one must be a real directory (not a symbolic link) owned by
// this user, and is closed to others when it is not yet (on the opened
// directory, so nothing can be swapped in between). Each lock file is
// checked again when it is opened. -1 and `reason` when refused.
int OpenPrivateDirectory(const std::string& path, std::string& reason) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot be made: " + ErrorText(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ELOOP || errno == ENOTDIR ? "not a directory" : "cannot be opened: " + ErrorText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    reason = "owned by another user";
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    reason = "open to others";
    ::close(fd);
    return -1;
  }
  return fd;
}

struct LockDirectory {
  int fd = -1;  // kept open for the life of the process
  std::string path;
  std::vector<std::string> refused;
};

LockDirectory Choose(const std::vector<std::string>& candidates) {
  LockDirectory found;
  for (const std::string& place : candidates) {
    std::string reason;
    const int fd = OpenPrivateDirectory(place, reason);
    if (fd >= 0) {
      found.fd = fd;
      found.path = place;
      break;
    }
    found.refused.push_back(place + ": " + reason);
  }
  return found;
}

// Chosen once; the refused places are kept for the run log.
const LockDirectory& Directory() {
  static const LockDirectory* const directory = new LockDirectory(Choose(Places()));
  return *directory;
}

std::string FileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out;
}

constexpr char kSuffix[] = ".lock";

bool RecordLock(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void InitialiseMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

struct MappedFile {
  int fd = -1;
  SharedLock* shared = nullptr;
};

// Opens and maps one lock file, setting it up when it is new. A file whose
// size or header is not right is set up anew, but only when no process uses
// it (none holds the in-use byte): one still in use belongs to another build
// of the library and is left alone. Empty `problem` on success.
MappedFile OpenFile(int directory, const std::string& name, std::string& problem) {
  MappedFile file;
  const int fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = "cannot be opened: " + ErrorText(errno);
    return file;
  }
  const auto fail = [&](std::string why) {
    problem = std::move(why);
    RecordLock(fd, F_UNLCK, kSetUpByte, false);
    ::close(fd);
    return MappedFile{};
  };
  if (!RecordLock(fd, F_WRLCK, kSetUpByte, true)) return fail("cannot be locked: " + ErrorText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return fail("not a file of this user");
  }
  std::uint32_t header[2] = {0, 0};
  const bool ready = st.st_size == kFileBytes && ::pread(fd, header, sizeof header, 0) == sizeof header &&
                     header[0] == kMagic && header[1] == kLayout;
  if (!ready) {
    if (!RecordLock(fd, F_WRLCK, kInUseByte, false)) return fail("in use by another build of the library");
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, kFileBytes) != 0) return fail("cannot be set up: " + ErrorText(errno));
  }
  void* memory = ::mmap(nullptr, static_cast<std::size_t>(kFileBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return fail("cannot be mapped: " + ErrorText(errno));
  auto* shared = static_cast<SharedLock*>(memory);
  if (!ready) {
    InitialiseMutex(shared->mutex);
    shared->layout = kLayout;
    shared->magic = kMagic;
  }
  // Turns a write lock of the in-use byte into a shared one.
  RecordLock(fd, F_RDLCK, kInUseByte, false);
  RecordLock(fd, F_UNLCK, kSetUpByte, false);
  file.fd = fd;
  file.shared = shared;
  return file;
}

// Every lock file this process has opened, by path.
struct OpenFiles {
  std::mutex mutex;
  std::map<std::string, MappedFile> files;
};
OpenFiles& Files() {
  static OpenFiles* const files = new OpenFiles;
  return *files;
}

// A mutex left unrecoverable (its holder died and the next one released it
// without marking it consistent, which this library never does) or not a
// mutex at all is set up anew under the set-up byte. The others that find
// it so meanwhile wait for the set-up byte and then find it usable.
void Repair(const MappedFile& file) {
  RecordLock(file.fd, F_WRLCK, kSetUpByte, true);
  pthread_mutex_t& mutex = file.shared->mutex;
  const int rc = pthread_mutex_trylock(&mutex);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&mutex);
  if (rc == 0 || rc == EOWNERDEAD) {
    pthread_mutex_unlock(&mutex);
  } else if (rc != EBUSY) {
    InitialiseMutex(mutex);
  }
  RecordLock(file.fd, F_UNLCK, kSetUpByte, false);
}

}  // namespace

// Without a usable file the lock is a mutex of this process, and
// SystemWide() and Problem() say so for the run log.
struct NamedLock::Impl {
  std::string name;
  std::string place;
  std::string problem;
  MappedFile file;
  std::mutex local;  // only while the lock is not system-wide
};

NamedLock::NamedLock(std::string_view name) : impl_(std::make_unique<Impl>()) {
  impl_->name = LockNamespace() + std::string(name);
  const LockDirectory& directory = Directory();
  if (directory.fd < 0) {
    impl_->problem = "no private place for lock files";
    return;
  }
  const std::string fileName = FileName(impl_->name) + kSuffix;
  const std::string path = directory.path + "/" + fileName;
  OpenFiles& open = Files();
  std::lock_guard guard(open.mutex);
  auto it = open.files.find(path);
  if (it == open.files.end()) {
    std::string problem;
    MappedFile file = OpenFile(directory.fd, fileName, problem);
    if (file.shared == nullptr) {
      impl_->problem = path + ": " + problem;
      return;
    }
    it = open.files.emplace(path, file).first;
  }
  impl_->file = it->second;
  impl_->place = path;
}

// The file stays mapped: other locks of the same name may still use it.
NamedLock::~NamedLock() = default;

void NamedLock::Lock() {
  if (impl_->file.shared == nullptr) {
    impl_->local.lock();
    return;
  }
  pthread_mutex_t& mutex = impl_->file.shared->mutex;
  for (;;) {
    const int rc = pthread_mutex_lock(&mutex);
    // EDEADLK: this thread holds it already, which no path of the library does.
    if (rc == 0 || rc == EDEADLK) return;
    if (rc == EOWNERDEAD) {
      // The holder died. What the lock guards lives in each process, so
      // there is nothing to mend: the mutex is marked usable and taken.
      pthread_mutex_consistent(&mutex);
      return;
    }
    Repair(impl_->file);
  }
}

void NamedLock::Unlock() {
  if (impl_->file.shared == nullptr) {
    impl_->local.unlock();
    return;
  }
  pthread_mutex_unlock(&impl_->file.shared->mutex);
}

bool NamedLock::SystemWide() const { return impl_->file.shared != nullptr; }
const std::string& NamedLock::Name() const { return impl_->name; }
std::string NamedLock::Place() const { return impl_->place; }
std::string NamedLock::Problem() const { return impl_->problem; }

std::vector<std::string> RefusedLockPlaces() { return Directory().refused; }

LockPlaceChoice ChooseLockPlace(const std::vector<std::string>& candidates) {
  const LockDirectory found = Choose(candidates);
  if (found.fd >= 0) ::close(found.fd);
  return {found.path, found.refused};
}

bool GiveToAnotherUser(const std::string& path) {
  constexpr uid_t kNobody = 65534;
  return ::geteuid() != kNobody && ::chown(path.c_str(), kNobody, kNobody) == 0;
}

void RemoveLockFiles(std::string_view prefix) {
  const LockDirectory& directory = Directory();
  if (prefix.empty() || directory.fd < 0) return;
  const int fd = ::dup(directory.fd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  ::rewinddir(dir);
  const std::string start = FileName(prefix);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view file(entry->d_name);
    if (file.starts_with(start) && file.ends_with(kSuffix)) names.emplace_back(file);
  }
  for (const std::string& file : names) ::unlinkat(directory.fd, file.c_str(), 0);
  ::closedir(dir);
}

}  // namespace drux::platform
