/*
 * Re-entrant critical regions, each made of a mutex, a condition variable, an owner and a depth.
 * The mutex is held just while owner and depth are examined or changed, not for the whole stay in
 * the region; a depth above zero is what keeps other threads out. Handles are looked up in a set
 * of live regions before they are dereferenced, so a null or deleted one gets kMPInvalidIDErr.
 */
#include "multiprocessing/Multiprocessing.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "system/Faults.h"
#include "system/LiveObjects.h"

struct OpaqueMPCriticalRegionID {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
};

namespace {

constexpr std::string_view kRegion = "MPCriticalRegion";

std::set<MPCriticalRegionID>& Regions() {
  static std::set<MPCriticalRegionID> regions;
  return regions;
}

bool Exists(MPCriticalRegionID region) { return region != nullptr && Regions().count(region) == 1; }

}  // namespace

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion) {
  if (criticalRegion == nullptr) return paramErr;
  if (auto status = platform::faults::Check("MPCreateCriticalRegion")) return *status;
  *criticalRegion = new OpaqueMPCriticalRegionID;
  Regions().insert(*criticalRegion);
  platform::live::Created(kRegion, *criticalRegion);
  return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion) {
  if (auto status = platform::faults::Check("MPDeleteCriticalRegion", criticalRegion)) return *status;
  if (!Exists(criticalRegion)) return kMPInvalidIDErr;
  Regions().erase(criticalRegion);
  platform::live::Released(kRegion, criticalRegion);
  delete criticalRegion;
  return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout) {
  if (!Exists(criticalRegion)) return kMPInvalidIDErr;
  std::unique_lock<std::mutex> hold(criticalRegion->mutex);
  auto self = std::this_thread::get_id();
  // The holder goes deeper without waiting, since it would otherwise wait for itself. Two entries
  // make depth 2 and need two exits.
  if (criticalRegion->depth > 0 && criticalRegion->owner == self) {
    ++criticalRegion->depth;
    return noErr;
  }
  auto free = [criticalRegion] { return criticalRegion->depth == 0; };
  // Forever is told apart by value, because as milliseconds it would end after about 24.8 days. A
  // negative timeout counts as 0: one test of the depth, then kMPTimeoutErr.
  if (timeout == kDurationForever) {
    criticalRegion->released.wait(hold, free);
  } else if (!criticalRegion->released.wait_for(hold, std::chrono::milliseconds(timeout < 0 ? 0 : timeout), free)) {
    return kMPTimeoutErr;
  }
  criticalRegion->owner = self;
  criticalRegion->depth = 1;
  return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion) {
  if (!Exists(criticalRegion)) return kMPInvalidIDErr;
  std::lock_guard<std::mutex> hold(criticalRegion->mutex);
  // The last exit leaves the old owner in place, so depth has to be tested as well.
  if (criticalRegion->depth == 0 || criticalRegion->owner != std::this_thread::get_id()) {
    return kMPInsufficientResourcesErr;
  }
  if (--criticalRegion->depth == 0) criticalRegion->released.notify_one();
  return noErr;
}
