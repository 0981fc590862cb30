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

// The next `count` calls of `call` fail with `status` (kEveryCall: all of them). With an
// object, only calls on that object count and fail. A status of 0 makes the call report
// success without doing anything, its outputs left as the caller set them: a platform call
// that succeeds but yields nothing.
void Inject(std::string_view call, int32_t status, int count = 1, const void* object = nullptr);
// As Inject, but the first `passing` calls that would fail go through: how a test fails a
// later call of a name that one operation makes several times.
void InjectAfter(std::string_view call, int passing, int32_t status, int count = 1, const void* object = nullptr);

// The status the current call must fail with, if a fault is armed for it; uses up one call.
std::optional<int32_t> Check(std::string_view call, const void* object = nullptr);

// How many times `call` has been checked, failing or not.
int Calls(std::string_view call);

// While tracing, the names of the calls checked, in order: how a test sees the order in
// which the platform was called.
void StartTrace();
std::vector<std::string> Trace();

void Clear();

}  // namespace platform::faults
