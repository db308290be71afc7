#include <windows.h>

#include "platform/platform.hpp"

namespace drux::platform {

LocalTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace drux::platform
