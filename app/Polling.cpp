/*
 * Reads the switch's status on a repeating timer and passes the port to ChangeDockIcon, all under
 * the switch's lock. theTimer is both the handle and the sign that a timer runs: starting tests it
 * and stopping clears it, so repeated calls do no harm.
 */
#include "app/Polling.h"

#include "app/DockIcon.h"
#include "kvm/KVMCommands.h"

EventLoopTimerRef theTimer = nullptr;

namespace {
constexpr EventTimerInterval kFirstTick = 5.0 * kEventDurationSecond;
constexpr EventTimerInterval kTickInterval = 2.0 * kEventDurationSecond;
}  // namespace

void TimerFunction(EventLoopTimerRef, void* userData) {
  auto* sw = static_cast<_KVM_SWITCH*>(userData);
  MPEnterCriticalRegion(sw->lock, kDurationForever);
  if (sw->sessionInactive == 0) {
    KVMGetInformation(&sw->info);
    // With current port 2 and settled port 1 this passes -1, the default icon, until the two
    // agree.
    ChangeDockIcon(sw->info.currentPort == sw->info.settledPort ? sw->info.currentPort : -1);
  }
  MPExitCriticalRegion(sw->lock);
}

void StartPollTimer(_KVM_SWITCH* sw) {
  if (theTimer != nullptr) return;
  InstallEventLoopTimer(GetMainEventLoop(), kFirstTick, kTickInterval, NewEventLoopTimerUPP(TimerFunction), sw,
                        &theTimer);
}

void StopPollTimer() {
  if (theTimer == nullptr) return;
  RemoveEventLoopTimer(theTimer);
  theTimer = nullptr;
}
