// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 for the wide-character Windows calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace drux::platform {

inline std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace drux::platform
