// The simulated machine behind the simulator: its state, the error model
// built from its map, the parameters it keeps in the store and its answers
// to the commands of a host's initialisation and status refresh.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "drux_sim/simulator.hpp"

namespace drux {
struct CompensationModel;
}

namespace drux::sim::detail {

class MachineHost {
 public:
  explicit MachineHost(ParamStore& store);
  ~MachineHost();
  MachineHost(const MachineHost&) = delete;
  MachineHost& operator=(const MachineHost&) = delete;

  // std::invalid_argument for a machine CheckMachine finds fault with, and
  // std::logic_error when called from inside Update's function.
  void Set(const MachineState& machine);
  MachineState Get() const;
  // Applies `change` to a copy under the lock; the copy replaces the machine
  // only when `change` returns normally and the result passes CheckMachine.
  void Update(const std::function<void(MachineState&)>& change);

  // The commands Answer knows.
  static const std::vector<std::uint16_t>& Commands();
  Reply Answer(const Request& request) const;

 private:
  void RefuseInsideUpdate() const;
  void CommitLocked(MachineState machine);
  void SyncParamsLocked();
  Reply MachineStatusLocked() const;

  ParamStore& store_;
  mutable std::mutex mutex_;
  MachineState state_;
  // Built from state_.map when it is not empty; rebuilt when the map changes.
  std::unique_ptr<CompensationModel> model_;
  // The thread running Update's function, while it runs.
  std::atomic<std::thread::id> updater_{};
};

}  // namespace drux::sim::detail
