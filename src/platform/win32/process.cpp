#include <windows.h>

#include <map>
#include <mutex>

#include "platform/platform.hpp"
#include "platform/win32/wide.hpp"

namespace drux::platform {
namespace {

std::mutex handlesMutex;
std::map<ProcessId, HANDLE> handles;  // processes started here, until waited for

// Quotes one argument so that the child's command-line parser gives it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

HANDLE Take(ProcessId process, bool remove) {
  std::lock_guard guard(handlesMutex);
  auto it = handles.find(process);
  if (it == handles.end()) return nullptr;
  HANDLE handle = it->second;
  if (remove) handles.erase(it);
  return handle;
}

}  // namespace

ProcessId SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return kNoProcess;
  std::wstring commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += Quote(Widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring application = Widen(argv[0]);
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return kNoProcess;
  }
  CloseHandle(info.hThread);
  std::lock_guard guard(handlesMutex);
  handles[info.dwProcessId] = info.hProcess;
  return info.dwProcessId;
}

bool KillProcess(ProcessId process) {
  HANDLE handle = Take(process, false);
  if (handle != nullptr) return TerminateProcess(handle, 1) != 0;
  HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process));
  if (other == nullptr) return false;
  bool ok = TerminateProcess(other, 1) != 0;
  CloseHandle(other);
  return ok;
}

int WaitProcess(ProcessId process) {
  HANDLE handle = Take(process, true);
  if (handle == nullptr) {
    handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         static_cast<DWORD>(process));
  }
  if (handle == nullptr) return -1;
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  bool ok = GetExitCodeProcess(handle, &code) != 0;
  CloseHandle(handle);
  return ok ? static_cast<int>(code) : -1;
}

ProcessId CurrentProcessId() { return GetCurrentProcessId(); }

std::string CurrentExecutablePath() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace drux::platform
