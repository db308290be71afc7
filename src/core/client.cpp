#include "core/client.hpp"

#include <algorithm>
#include <new>

#include "build_settings.hpp"
#include "compensation/error_model.hpp"

namespace drux {
namespace {

transport::Address DefaultAddress() {
  transport::Address address{};
  std::copy(std::begin(settings::kControllerAddress), std::end(settings::kControllerAddress),
            address.begin());
  return address;
}

}  // namespace

Library& Lib() {
  alignas(Library) static unsigned char storage[sizeof(Library)];
  static Library* const instance = [] {
    auto* library = new (storage) Library();
    library->endpoint = transport::Endpoint{DefaultAddress(), settings::kControllerPort};
    return library;
  }();
  return *instance;
}

namespace {
// Build the state and its locks at load, before the host can call anything.
[[maybe_unused]] const Library& atLoad = Lib();
}  // namespace

void ControllerClient::CompensatePosition(std::span<double, 3> xyz, int sign) const {
  const std::array<double, 3> scaleReference{softLimit2[0], softLimit2[1], softLimit2[2]};
  CompensatePoint(compensation, scaleReference, xyz, sign);
}

}  // namespace drux
