#include <array>

#include "compensation/compensation_data.hpp"
#include "compensation/error_model.hpp"
#include "core/client.hpp"

namespace drux {

ResultCode ControllerClient::LoadCompensation() {
  // Runs under the API lock, so one static reply buffer serves every load.
  static std::array<std::byte, kCompensationReplyBytes> reply;
  std::uint32_t replyBytes = 0;
  const ResultCode result = ExecuteCommand(kCommandGetCompensationData, {}, reply, replyBytes);
  if (result != NET_OK) return result;
  return StoreCompensationData(compensation, std::span(reply).first(replyBytes));
}

ResultCode ControllerClient::CompensatePosition(std::span<double, 3> xyz, int sign) {
  const std::array<double, 3> reference{softLimit2[0], softLimit2[1], softLimit2[2]};
  return CompensatePoint(compensation, reference, xyz, sign);
}

}  // namespace drux
