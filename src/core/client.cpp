#include "core/client.hpp"

#include <algorithm>
#include <new>

#include "build_settings.hpp"

namespace drux {
namespace {

Address DefaultAddress() {
  Address address{};
  std::copy(std::begin(settings::kControllerAddress), std::end(settings::kControllerAddress),
            address.begin());
  return address;
}

}  // namespace

Library& Lib() {
  alignas(Library) static unsigned char storage[sizeof(Library)];
  static Library* const instance = [] {
    auto* library = new (storage) Library();
    library->endpoint = Endpoint{DefaultAddress(), settings::kControllerPort};
    return library;
  }();
  return *instance;
}

namespace {
// Build the state and its locks at load, before the host can call anything.
[[maybe_unused]] const Library& atLoad = Lib();
}  // namespace

}  // namespace drux
