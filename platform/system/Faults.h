// Fault injection: a test makes a named platform call fail. Every stand-in call that can
// fail asks Check with its own name (and the object it works on) before it does anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::faults {

constexpr int kEveryCall = -1;

// The next `count` calls of `call` fail with `status` (kEveryCall: all of them), after the
// first `skip` matching calls have gone through. With an object, only calls on that object
// count and fail. A status of 0 makes the call report success without doing anything, its
// outputs left as the caller set them: a platform call that succeeds but yields nothing.
// Each armed fault counts its own skipped calls, whether another fault fails them or not.
void Inject(std::string_view call, int32_t status, int count = 1, const void* object = nullptr, int skip = 0);

// The status the current call must fail with, if a fault is armed for it; uses up one call.
// Calls made inside the stand-in's own work (InternalUse) are never failed, counted or traced.
std::optional<int32_t> Check(std::string_view call, const void* object = nullptr);

// While one lives on this thread, the platform calls made are the stand-in's own work (building
// a property dictionary, reading a matching dictionary, creating a title's string): faults aimed
// at the program's calls neither fail nor count them. Never held across a callback into the
// program.
class InternalUse {
 public:
  InternalUse();
  ~InternalUse();
  InternalUse(const InternalUse&) = delete;
  InternalUse& operator=(const InternalUse&) = delete;
};

// How many times `call` has been checked, failing or not.
int Calls(std::string_view call);

// While tracing, the names of the calls checked, in order: how a test sees the order in
// which the platform was called.
void StartTrace();
std::vector<std::string> Trace();

// Clears the faults, the counts and the trace.
void Clear();

// Since the process began, whatever Clear did: every call checked, and every call a fault
// failed, each once, in the order of first use. What the fault table in docs/ is made from.
std::vector<std::string> CheckedCalls();
std::vector<std::string> FailedCalls();

}  // namespace platform::faults
