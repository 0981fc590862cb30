/*
 * Walks the items once from front to back, keeping the global state in force and adding up the
 * feature bits of each report ID, then turns the largest sum into bytes. Global items change that
 * state, push and pop save and restore it, and main items read it. A malformed item ends the walk
 * at once without a size; open collections or pushes are noticed at the end.
 */
#include "iokit/linux/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace platform::linux_devices {
namespace {

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kFeature = 0xB, kCollection = 0xA, kEndCollection = 0xC };
enum GlobalTag : uint8_t { kReportSize = 0x7, kReportID = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };

constexpr uint8_t kLongItem = 0xFE;
constexpr size_t kDeepestStack = 32;
constexpr uint64_t kLargestReportBits = 65535 * 8;

struct Globals {
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint32_t reportID = 0;
};

}  // namespace

std::optional<uint32_t> MaxFeatureReportSize(const uint8_t* descriptor, size_t length) {
  if (descriptor == nullptr && length > 0) return std::nullopt;
  Globals globals;
  std::vector<Globals> pushed;
  size_t depth = 0;
  bool numbered = false;
  std::map<uint32_t, uint64_t> featureBits;  // by report ID
  size_t at = 0;
  while (at < length) {
    uint8_t prefix = descriptor[at];
    if (prefix == kLongItem) {
      // A long item is its prefix, a size byte, a tag byte and then the data. The first test comes
      // before the size byte is read and keeps the subtraction in the second from wrapping.
      if (length - at < 3 || length - at - 3 < descriptor[at + 1]) return std::nullopt;
      at += 3 + descriptor[at + 1];
      continue;
    }
    // The two low bits code the data size, and code 3 stands for four bytes: prefix 0x26 is
    // followed by two bytes, 0x27 by four.
    size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (length - at - 1 < size) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    at += 1 + size;
    auto type = static_cast<uint8_t>(prefix >> 2 & 3);
    auto tag = static_cast<uint8_t>(prefix >> 4);
    if (type == kGlobal) {
      switch (tag) {
        case kReportSize: globals.reportSize = value; break;
        case kReportCount: globals.reportCount = value; break;
        case kReportID:
          if (value == 0) return std::nullopt;
          globals.reportID = value;
          numbered = true;
          break;
        case kPush:
          if (pushed.size() == kDeepestStack) return std::nullopt;
          pushed.push_back(globals);
          break;
        case kPop:
          if (pushed.empty()) return std::nullopt;
          globals = pushed.back();
          pushed.pop_back();
          break;
        default: break;
      }
    } else if (type == kMain) {
      if (tag == kCollection) {
        ++depth;
      } else if (tag == kEndCollection) {
        if (depth == 0) return std::nullopt;
        --depth;
      } else if (tag == kFeature || tag == kInput || tag == kOutput) {
        // The product is taken in 64 bits, because two 32-bit values from the descriptor could
        // wrap a 32-bit one and slip under the limit.
        uint64_t bits = uint64_t{globals.reportSize} * globals.reportCount;
        if (bits > kLargestReportBits) return std::nullopt;
        if (tag != kFeature) continue;
        // One report may be declared by several feature items, so items with the same ID add up.
        // Without report IDs everything gathers under 0.
        uint64_t& total = featureBits[globals.reportID];
        total += bits;
        if (total > kLargestReportBits) return std::nullopt;
      }
    }
  }
  if (depth != 0 || !pushed.empty()) return std::nullopt;
  uint64_t largest = 0;
  // Bits are rounded up to whole bytes: 12 bits make 2 bytes, or 3 with the ID byte.
  for (const auto& [id, bits] : featureBits) largest = std::max(largest, (bits + 7) / 8 + (numbered ? 1 : 0));
  return static_cast<uint32_t>(largest);
}

}  // namespace platform::linux_devices
