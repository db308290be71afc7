// SPDX-License-Identifier: MIT
// Loading the error map from the controller: a step of DRUX_initial.
#include <array>

#include "common/run_log.hpp"
#include "compensation/compensation_data.hpp"
#include "core/client.hpp"

namespace drux {

ResultCode ControllerClient::LoadCompensation() {
  // Runs under the API lock, so one static reply buffer serves every load.
  static std::array<std::byte, kCompensationReplyBytes> buffer;
  const transport::Reply reply = channel.Exchange(transport::kGetCompensationData, {}, buffer);
  if (reply.status != kReplyWithData) return reply.status;
  // A map longer than one reply may carry is refused whole, the model left
  // as it was: half a map would correct some axes and not others.
  if (reply.cut) {
    WriteLog(LogMessage("GetCompensationData reply longer than ", kCompensationReplyBytes, " bytes"), logEnabled);
    return kInvalidData;
  }
  return StoreCompensationData(compensation, reply.bytes);
}

}  // namespace drux
