// Four-character codes as text, for readable records of the framework's calls.
#pragma once

#include <string>

#include "system/MacTypes.h"

inline std::string Code(UInt32 code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}
