/*
 * Keeps the record of which of two fixed processes is frontmost and answers the Process Manager
 * calls from it. Both getters share Report, while SetFrontProcess and MakeOtherProcessFrontmost
 * write the variable that GetFrontProcess reads.
 */
#include "carbon/Processes.h"

#include "system/Faults.h"

namespace {

constexpr ProcessSerialNumber kThisProcess = {0, 0x2001};
constexpr ProcessSerialNumber kOtherProcess = {0, 0x2002};
constexpr ProcessSerialNumber kCurrentProcessAlias = {0, kCurrentProcess};

ProcessSerialNumber front = kThisProcess;
int setFrontCalls = 0;

bool Same(const ProcessSerialNumber& a, const ProcessSerialNumber& b) {
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

// A status from Check is returned before *PSN is written, so a failed call leaves the caller's
// value as it was.
OSErr Report(const char* call, ProcessSerialNumber process, ProcessSerialNumber* PSN) {
  if (PSN == nullptr) return paramErr;
  if (auto status = platform::faults::Check(call)) return static_cast<OSErr>(*status);
  *PSN = process;
  return noErr;
}

}  // namespace

OSErr GetCurrentProcess(ProcessSerialNumber* PSN) { return Report("GetCurrentProcess", kThisProcess, PSN); }

OSErr GetFrontProcess(ProcessSerialNumber* PSN) { return Report("GetFrontProcess", front, PSN); }

OSErr SetFrontProcess(const ProcessSerialNumber* PSN) {
  ++setFrontCalls;
  if (PSN == nullptr) return paramErr;
  if (auto status = platform::faults::Check("SetFrontProcess")) return static_cast<OSErr>(*status);
  // The alias {0, 2} is stored as kThisProcess, so GetFrontProcess afterwards reports {0, 0x2001},
  // the same value GetCurrentProcess gives.
  if (Same(*PSN, kThisProcess) || Same(*PSN, kCurrentProcessAlias)) {
    front = kThisProcess;
  } else if (Same(*PSN, kOtherProcess)) {
    front = kOtherProcess;
  } else {
    return procNotFound;
  }
  return noErr;
}

namespace platform::carbon {

void MakeOtherProcessFrontmost() { front = kOtherProcess; }

int SetFrontProcessCalls() { return setFrontCalls; }

}  // namespace platform::carbon
