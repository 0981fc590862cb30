// Accounting of the objects the stand-in hands out, so that a test can assert that each
// was released exactly once and that nothing was used after its release.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::live {

void Created(std::string_view kind, const void* object);

// Records the release; false (and counted as a misuse) when the object is not live.
bool Released(std::string_view kind, const void* object);

// Whether the object is live; a use of an object that is not live counts as a misuse.
bool Use(std::string_view kind, const void* object);

bool IsLive(std::string_view kind, const void* object);
size_t Count(std::string_view kind);
size_t Misuses();

}  // namespace platform::live
