#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.hpp"

extern char** environ;

namespace drux::platform {

ProcessId SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return kNoProcess;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return kNoProcess;
  return pid;
}

bool KillProcess(ProcessId process) {
  return process > 0 && ::kill(static_cast<pid_t>(process), SIGKILL) == 0;
}

int WaitProcess(ProcessId process) {
  if (process <= 0) return -1;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(static_cast<pid_t>(process), &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

ProcessId CurrentProcessId() { return ::getpid(); }

std::string CurrentExecutablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace drux::platform
