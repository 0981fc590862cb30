/*
 * Decides whether a platform call that asks Check is to fail, and records the calls that ask.
 * Inject appends to a list of armed faults; Check counts and traces the call, then takes its
 * status from the earliest matching fault with no skips left. Clear empties the faults, counts and
 * trace, while the checked and failed names last for the process. A per-thread counter, raised by
 * InternalUse, makes Check return before it records anything.
 */
#include "system/Faults.h"

#include <algorithm>
#include <map>

namespace platform::faults {
namespace {

struct Fault {
  std::string call;
  int32_t status;
  int remaining;
  const void* object;
  int skip;  // matching calls still to let through
};

std::vector<Fault>& Armed() {
  static std::vector<Fault> faults;
  return faults;
}

std::map<std::string, int, std::less<>>& Counts() {
  static std::map<std::string, int, std::less<>> counts;
  return counts;
}

// A record of names for the life of the process, each once.
class Names {
 public:
  void Add(std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  const std::vector<std::string>& All() const { return names; }

 private:
  std::vector<std::string> names;
};

Names& Checked() {
  static Names checked;
  return checked;
}

Names& Failed() {
  static Names failed;
  return failed;
}

bool tracing = false;
std::vector<std::string> trace;
thread_local int internalUses = 0;

}  // namespace

void Inject(std::string_view call, int32_t status, int count, const void* object, int skip) {
  // A fault stored with 0 remaining would be decremented to -1, which is kEveryCall, and would
  // never run out.
  if (count == 0) return;
  Armed().push_back({std::string(call), status, count, object, skip > 0 ? skip : 0});
}

std::optional<int32_t> Check(std::string_view call, const void* object) {
  if (internalUses > 0) return std::nullopt;
  auto counted = Counts().find(call);
  if (counted == Counts().end()) {
    counted = Counts().emplace(std::string(call), 0).first;
    Checked().Add(call);
  }
  ++counted->second;
  if (tracing) trace.emplace_back(call);
  auto& faults = Armed();
  auto failing = faults.end();
  // The walk goes on after a match so that later faults use up their skips too. With A (count 1,
  // skip 0) and B (skip 1) armed for one call, the first call fails by A and takes B's skip to 0;
  // the second fails by B.
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    if (fault->call != call || (fault->object && fault->object != object)) continue;
    if (fault->skip > 0) {
      --fault->skip;
    } else if (failing == faults.end()) {
      failing = fault;
    }
  }
  if (failing == faults.end()) return std::nullopt;
  // Read before the erase below, which invalidates the iterator.
  int32_t status = failing->status;
  Failed().Add(call);
  if (failing->remaining != kEveryCall && --failing->remaining == 0) faults.erase(failing);
  return status;
}

InternalUse::InternalUse() { ++internalUses; }
InternalUse::~InternalUse() { --internalUses; }

int Calls(std::string_view call) {
  auto counted = Counts().find(call);
  return counted == Counts().end() ? 0 : counted->second;
}

void StartTrace() {
  tracing = true;
  trace.clear();
}

std::vector<std::string> Trace() { return trace; }

void Clear() {
  Armed().clear();
  Counts().clear();
  tracing = false;
  trace.clear();
}

std::vector<std::string> CheckedCalls() { return Checked().All(); }

std::vector<std::string> FailedCalls() { return Failed().All(); }

}  // namespace platform::faults
