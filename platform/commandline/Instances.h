// The Orrendel a subcommand talks to: the running one, over the session bus, or one of the
// subcommand's own in this process (started without a front end for the one action), reached
// through the event loop from the subcommand's thread. Both offer the same calls, so each
// subcommand is written once.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "carbon/LoopCalls.h"
#include "control/SwitchState.h"

namespace platform::commandline {

using Deadline = std::chrono::steady_clock::time_point;

class Instance {
 public:
  virtual ~Instance() = default;
  // Each action: empty when done, else the sentence that says why not.
  virtual std::optional<std::string> SelectPort(unsigned port) = 0;
  virtual std::optional<std::string> SetAutoScan(bool on) = 0;
  virtual std::optional<std::string> ShowSettings() = 0;
  virtual std::optional<std::string> Quit() = 0;
  // The state as last seen.
  virtual control::SwitchState State() = 0;
  // Why the state could not be read when the instance was found (it did not answer, or went
  // away in between): its state is then not known at all.
  virtual std::optional<std::string> Unanswered() const { return std::nullopt; }
  // Waits for the next change of the state, until the deadline: the parts that changed (none
  // at the deadline). False when the instance has gone away.
  virtual bool WaitForChange(Deadline deadline, std::vector<control::Part>& changed) = 0;
  // Runs the action where this process's GLib services may be used: at once beside a running
  // Orrendel, on the event loop (which dispatches GLib's context) beside one's own.
  virtual void RunOnLoop(std::function<void()> action) { action(); }
};

// How long a wait for the deadline may take at most, in milliseconds, as GLib's timeouts count
// them: none for the unbounded wait (Deadline::max()), which no timeout may cut short; a far
// deadline at most the longest timeout, after which the wait looks again.
std::optional<guint> MillisecondsUntil(Deadline deadline);

// The running Orrendel on the bus, or null when none runs there (or there is no bus). It has
// gone away once the name has left the owner it had (a quit, a crash, another taking over).
std::unique_ptr<Instance> RunningInstance();

// Waits until an Orrendel owns the name on the bus; false at once when there is no session bus.
bool WaitForRunningOne();

// The one of this process, whose program is starting on the main thread; used from another thread.
class OwnInstance : public Instance {
 public:
  OwnInstance();
  std::optional<std::string> SelectPort(unsigned port) override;
  std::optional<std::string> SetAutoScan(bool on) override;
  std::optional<std::string> ShowSettings() override;
  std::optional<std::string> Quit() override;
  control::SwitchState State() override;
  bool WaitForChange(Deadline deadline, std::vector<control::Part>& changed) override;
  void RunOnLoop(std::function<void()> action) override;

 private:
  struct Changes {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<control::Part>> waiting;
  };
  user::LoopCalls calls;
  std::shared_ptr<Changes> changes = std::make_shared<Changes>();  // shared with the state's observer
};

}  // namespace platform::commandline
