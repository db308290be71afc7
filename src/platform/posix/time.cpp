// SPDX-License-Identifier: MIT
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"

namespace drux::platform {

LocalTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

// The kernel's timers are precise to well below a millisecond; a signal
// only shortens nanosleep, which the standard library then resumes.
void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Waiter::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
};

Waiter::Waiter() : impl_(std::make_unique<Impl>()) {}
Waiter::~Waiter() = default;

bool Waiter::Sleep(std::uint32_t ms) {
  std::unique_lock lock(impl_->mutex);
  return impl_->wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return impl_->woken; });
}

void Waiter::Wake() {
  {
    std::lock_guard guard(impl_->mutex);
    impl_->woken = true;
  }
  impl_->wake.notify_all();
}

}  // namespace drux::platform
