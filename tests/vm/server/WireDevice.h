// A USB device as the device server sees it on the wire: its answers to control requests on
// ep0 and to messages on its OUT endpoints.
#pragma once

#include <cstdint>
#include <vector>

namespace vmtest {

using Bytes = std::vector<uint8_t>;

struct Setup {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
};

class WireDevice {
 public:
  virtual ~WireDevice() = default;
  // A control request: for one from the device, the reply (at most wLength bytes); for one
  // to it, data holds what was sent. Returns 0, or a negative errno (-EPIPE: stalled).
  virtual int Control(const Setup& setup, Bytes& data) = 0;
  // A message on an OUT endpoint. Returns 0 or a negative errno.
  virtual int Out(uint8_t endpoint, const Bytes& data) = 0;
};

}  // namespace vmtest
