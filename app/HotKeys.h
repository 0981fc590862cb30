// The port hot keys: Control+Option plus one key per port.
#pragma once

#include <cstdint>

struct _HOT_KEY {
  int32_t keyCode;  // the platform's virtual key code
  char name[36];    // display name, NUL-terminated
};
