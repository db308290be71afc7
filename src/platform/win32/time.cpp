// SPDX-License-Identifier: MIT
#include <windows.h>


#include "platform/platform.hpp"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace drux::platform {

LocalTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {

// Sleep() and timed waits end on the system's timer tick, 15.6 ms by
// default: a 20 ms sleep would take about 31 ms. A high-resolution waitable
// timer (Windows 10 1803 and later) ends within about a millisecond. Null
// where the system has none.
HANDLE HighResolutionTimer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
}

bool Arm(HANDLE timer, std::uint32_t ms) {
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns
  return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

// Without high-resolution timers the tick is raised to 1 ms instead, only
// while a Waiter lives (the refresh thread's, while connected): it costs the
// whole system power. winmm is loaded only then, so the library itself
// depends on no more than it did.
using TimePeriodCall = UINT(WINAPI*)(UINT);

TimePeriodCall TimePeriod(const char* name) {
  static HMODULE const winmm = LoadLibraryW(L"winmm.dll");
  if (winmm == nullptr) return nullptr;
  return reinterpret_cast<TimePeriodCall>(reinterpret_cast<void (*)()>(GetProcAddress(winmm, name)));
}

bool RaiseTimerResolution() {
  const TimePeriodCall begin = TimePeriod("timeBeginPeriod");
  return begin != nullptr && begin(1) == 0;
}

void LowerTimerResolution() {
  if (const TimePeriodCall end = TimePeriod("timeEndPeriod")) end(1);
}

}  // namespace

void SleepMs(std::uint32_t ms) {
  HANDLE timer = HighResolutionTimer();
  if (timer != nullptr && Arm(timer, ms) && WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
    CloseHandle(timer);
    return;
  }
  if (timer != nullptr) CloseHandle(timer);
  Sleep(ms);
}

struct Waiter::Impl {
  HANDLE woken = nullptr;  // a manual-reset event: once set it stays set
  HANDLE timer = nullptr;
  bool raised = false;
};

Waiter::Waiter() : impl_(std::make_unique<Impl>()) {
  impl_->woken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl_->timer = HighResolutionTimer();
  if (impl_->timer == nullptr) impl_->raised = RaiseTimerResolution();
}

Waiter::~Waiter() {
  if (impl_->timer != nullptr) CloseHandle(impl_->timer);
  if (impl_->woken != nullptr) CloseHandle(impl_->woken);
  if (impl_->raised) LowerTimerResolution();
}

bool Waiter::Sleep(std::uint32_t ms) {
  if (impl_->woken == nullptr) {
    SleepMs(ms);
    return false;
  }
  DWORD waited = WAIT_FAILED;
  if (impl_->timer != nullptr && Arm(impl_->timer, ms)) {
    const HANDLE handles[2] = {impl_->woken, impl_->timer};
    waited = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  } else {
    waited = WaitForSingleObject(impl_->woken, ms);
  }
  if (waited == WAIT_FAILED) SleepMs(ms);  // never a busy loop
  return waited == WAIT_OBJECT_0;
}

void Waiter::Wake() {
  if (impl_->woken != nullptr) SetEvent(impl_->woken);
}

}  // namespace drux::platform
