#include "system/Faults.h"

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

bool tracing = false;
std::vector<std::string> trace;
thread_local int internalUses = 0;

}  // namespace

void Inject(std::string_view call, int32_t status, int count, const void* object, int skip) {
  if (count == 0) return;
  Armed().push_back({std::string(call), status, count, object, skip > 0 ? skip : 0});
}

std::optional<int32_t> Check(std::string_view call, const void* object) {
  if (internalUses > 0) return std::nullopt;
  auto counted = Counts().find(call);
  if (counted == Counts().end()) counted = Counts().emplace(std::string(call), 0).first;
  ++counted->second;
  if (tracing) trace.emplace_back(call);
  auto& faults = Armed();
  auto failing = faults.end();
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    if (fault->call != call || (fault->object && fault->object != object)) continue;
    if (fault->skip > 0) {
      --fault->skip;
    } else if (failing == faults.end()) {
      failing = fault;
    }
  }
  if (failing == faults.end()) return std::nullopt;
  int32_t status = failing->status;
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

}  // namespace platform::faults
