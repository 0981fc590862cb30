#include "system/Faults.h"

#include <map>

namespace platform::faults {
namespace {

struct Fault {
  std::string call;
  int32_t status;
  int remaining;
  const void* object;
  int passing;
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

}  // namespace

void Inject(std::string_view call, int32_t status, int count, const void* object) {
  InjectAfter(call, 0, status, count, object);
}

void InjectAfter(std::string_view call, int passing, int32_t status, int count, const void* object) {
  if (count == 0) return;
  Armed().push_back({std::string(call), status, count, object, passing});
}

std::optional<int32_t> Check(std::string_view call, const void* object) {
  auto counted = Counts().find(call);
  if (counted == Counts().end()) counted = Counts().emplace(std::string(call), 0).first;
  ++counted->second;
  if (tracing) trace.emplace_back(call);
  auto& faults = Armed();
  for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
    if (fault->call != call || (fault->object && fault->object != object)) continue;
    if (fault->passing > 0) {
      --fault->passing;
      return std::nullopt;
    }
    int32_t status = fault->status;
    if (fault->remaining != kEveryCall && --fault->remaining == 0) faults.erase(fault);
    return status;
  }
  return std::nullopt;
}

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
