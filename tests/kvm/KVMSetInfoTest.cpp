/*
 * Checks how KVMSetInfo turns the 12 bytes of a status block into the fields of a switch record.
 * The record's transport, set before decoding, picks the layout: USB and HID read different bytes,
 * and any other value decodes nothing. Tables cover the values that are limited or rejected, and a
 * sweep over single bits covers the fields copied as they are. Some tests decode twice into one
 * record to show which fields a later block overwrites and which survive.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "kvm/KVMInfo.h"

namespace {

using Block = std::array<unsigned char, 12>;

// Builds the line expected first in the output of every decoding, whatever the transport: 12 pairs
// of lower-case hex digits. It takes 53 characters with the newline, so 128 is ample.
std::string BufferLine(const Block& b) {
  char line[128];
  snprintf(line, sizeof line,
           "USB Buffer Info: %02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x\n",
           b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
  return line;
}

// Decodes the block into a record of the given transport and returns what was written.
std::string Decode(_KVM_INFO& info, Block b) {
  // The block is passed by value, so the caller's copy stays as it was for BufferLine. The record
  // is a reference, so a second call works on what the first one left.
  StderrCapture capture;
  KVMSetInfo(&info, b.data());
  return capture.Stop();
}

// All other fields start at zero, so a flag expected to be 1 must have been written by the
// decoding.
_KVM_INFO Record(int transport) {
  _KVM_INFO info{};
  info.transport = transport;
  return info;
}

}  // namespace

// A USB block carries b[0] (port), b[2] (count, online ports, buzzer, auto-scan), b[4] (settings).
struct UsbCase {
  unsigned char b0, b2, b4;
  int currentPort, portCount, onlinePorts, hasBuzzer, buzzerOn, audioFixed, autoScanOn, period, audioPort;
  // What follows the buffer line on stderr; empty when port and count are both accepted.
  const char* message;
};

class UsbDecoding : public testing::TestWithParam<UsbCase> {};

TEST_P(UsbDecoding, DecodesEveryField) {
  const UsbCase& c = GetParam();
  _KVM_INFO info = Record(TRANSPORT_USB);
  // The bytes that USB does not use hold odd values, so reading the wrong index would give a wrong
  // field.
  Block b{c.b0, 0xAA, c.b2, 0xBB, c.b4, 0xCC, 1, 2, 3, 4, 5, 6};
  std::string written = Decode(info, b);
  EXPECT_EQ(written, BufferLine(b) + c.message);
  EXPECT_EQ(info.currentPort, c.currentPort);
  // A USB block has a single port number, which fills both fields.
  EXPECT_EQ(info.settledPort, c.currentPort);
  EXPECT_EQ(info.portCount, c.portCount);
  EXPECT_EQ(info.onlinePorts, c.onlinePorts);
  EXPECT_EQ(info.hasBuzzer, c.hasBuzzer);
  EXPECT_EQ(info.buzzerOn, c.buzzerOn);
  EXPECT_EQ(info.audioFixed, c.audioFixed);
  EXPECT_EQ(info.autoScanOn, c.autoScanOn);
  EXPECT_EQ(info.autoScanPeriod, c.period);
  EXPECT_EQ(info.audioPort, c.audioPort);
  // These flags do not come from the block: USB reports audio, fixable audio and a scan period as
  // present, and hubs and trigger key as absent, in every row.
  EXPECT_EQ(info.hasAudio, 1);
  EXPECT_EQ(info.canFixAudio, 1);
  EXPECT_EQ(info.hasAutoScanPeriod, 1);
  EXPECT_EQ(info.hasHub[0], 0);
  EXPECT_EQ(info.hasHub[1], 0);
  EXPECT_EQ(info.hasUniversalHotKey, 0);
  EXPECT_EQ(info.status, 0) << "decoding never changes status";
  EXPECT_EQ(info.transport, TRANSPORT_USB);
}

// The port is the low three bits of b[0]: 0xF9 gives 1, while 5 and 7 are reported and become 0.
// The count is b[2] & 6, so 0x34 gives 4; 0 and 6 are reported and become 4. The period is the low
// four bits of b[4], held to 2..12: 0x0D is 13 and becomes 12. With both errors, the port message
// comes first.
INSTANTIATE_TEST_SUITE_P(
    Blocks, UsbDecoding,
    testing::Values(
        // b0    b2    b4    cur cnt onl buz on  fix scan per aud
        UsbCase{0x02, 0x34, 0x05, 2, 4, 3, 0, 0, 1, 0, 5, 0, ""},
        UsbCase{0x04, 0x02, 0x00, 4, 2, 0, 0, 0, 1, 0, 2, 0, ""},  // port 4 accepted, period 0 -> 2
        UsbCase{0x07, 0x04, 0x01, 0, 4, 0, 0, 0, 1, 0, 2, 0, "KVMSetInfo: Invalid Current Port Number= 7\n"},
        UsbCase{0x05, 0x04, 0x0C, 0, 4, 0, 0, 0, 1, 0, 12, 0, "KVMSetInfo: Invalid Current Port Number= 5\n"},
        UsbCase{0xF9, 0x06, 0x0D, 1, 4, 0, 0, 0, 1, 0, 12, 0, "KVMSetInfo: Invalid Port Count= 6\n"},
        UsbCase{0x00, 0x00, 0x80, 0, 4, 0, 0, 0, 0, 0, 2, 0, "KVMSetInfo: Invalid Port Count= 0\n"},
        UsbCase{0x07, 0xF9, 0x12, 0, 4, 15, 1, 1, 1, 1, 2, 0,
                "KVMSetInfo: Invalid Current Port Number= 7\nKVMSetInfo: Invalid Port Count= 0\n"},
        UsbCase{0x03, 0x2D, 0xFF, 3, 4, 2, 1, 1, 0, 1, 12, 3, ""},
        UsbCase{0x01, 0x12, 0x6D, 1, 2, 1, 0, 0, 1, 0, 12, 3, ""},   // audio port from bits 5-6
        UsbCase{0x01, 0x12, 0x21, 1, 2, 1, 0, 0, 1, 0, 2, 1, ""}));  // period 1 -> 2

// A HID block: b[1] port and count, b[2] options, b[3] fixable, b[5] settings, b[6] settled and
// audio port, b[7] hub ports, b[8] period, b[9] trigger key, b[10] online ports.
struct HidCase {
  Block b;
  // The settled port is expected apart from the current one, because a HID block carries it in a
  // byte of its own.
  int currentPort, settledPort, portCount, period, onlinePorts;
};

class HidDecoding : public testing::TestWithParam<HidCase> {};

TEST_P(HidDecoding, DecodesPortsCountPeriodAndOnlinePortsSilently) {
  const HidCase& c = GetParam();
  _KVM_INFO info = Record(TRANSPORT_HID);
  EXPECT_EQ(Decode(info, c.b), BufferLine(c.b)) << "the HID decoding writes no message";
  EXPECT_EQ(info.currentPort, c.currentPort);
  EXPECT_EQ(info.settledPort, c.settledPort);
  EXPECT_EQ(info.portCount, c.portCount);
  EXPECT_EQ(info.autoScanPeriod, c.period);
  EXPECT_EQ(info.onlinePorts, c.onlinePorts);
}

// A port of 5 or 7 in the low digit of b[1] becomes 0, and a count of 0, 1 or 5 in the high digit
// becomes 4, without a message. The settled port is not checked, so 0x0F stays 15. The period is
// b[8] / 5 without the remainder, held to 1..20: 99 gives 19, 4 gives 0 and so 1, 255 gives 51 and
// so 20. Only the low four bits of b[10] count: 0xF3 gives 3.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HidDecoding,
    testing::Values(
        //              b0 b1    b2 b3 b4 b5 b6    b7 b8   b9 b10   b11     cur set cnt per onl
        HidCase{{5, 0x17, 0, 0, 4, 0, 0x03, 0, 0, 0, 0x0F, 0}, 0, 3, 4, 1, 15},
        HidCase{{5, 0x13, 0, 0, 4, 0, 0x00, 0, 4, 0, 0xF3, 0}, 3, 0, 4, 1, 3},
        HidCase{{5, 0x34, 0, 0, 4, 0, 0x0F, 0, 5, 0, 0x05, 0}, 4, 15, 3, 1, 5},
        HidCase{{5, 0x25, 0, 0, 4, 0, 0xF5, 0, 9, 0, 0x00, 0}, 0, 5, 2, 1, 0},
        HidCase{{5, 0x52, 0, 0, 4, 0, 0x02, 0, 10, 0, 0x00, 0}, 2, 2, 4, 2, 0},
        HidCase{{5, 0x41, 0, 0, 4, 0, 0x01, 0, 100, 0, 0x00, 0}, 1, 1, 4, 20, 0},
        HidCase{{5, 0x40, 0, 0, 4, 0, 0x00, 0, 255, 0, 0x00, 0}, 0, 0, 4, 20, 0},
        HidCase{{5, 0x00, 0, 0, 4, 0, 0x00, 0, 99, 0, 0x00, 0}, 0, 0, 4, 19, 0}));

// A plain test may share the fixture's name, because the table tests run under the name
// Blocks/HidDecoding.
TEST(HidDecoding, OptionBitsAndSettings) {
  _KVM_INFO info = Record(TRANSPORT_HID);
  // options: buzzer, audio, hub 1, hub 2, period, trigger key; fixable: audio, hub 1, hub 2.
  Decode(info, {5, 0x42, 0x3F, 0x0E, 4, 0x00, 0x72, 0x31, 20, 0x47, 0x0F, 0xEE});
  EXPECT_EQ(info.hasBuzzer, 1);
  EXPECT_EQ(info.hasAudio, 1);
  EXPECT_EQ(info.hasHub[0], 1);
  EXPECT_EQ(info.hasHub[1], 1);
  EXPECT_EQ(info.hasAutoScanPeriod, 1);
  EXPECT_EQ(info.hasUniversalHotKey, 1);
  EXPECT_EQ(info.canFixAudio, 1);
  EXPECT_EQ(info.canFixHub[0], 1);
  EXPECT_EQ(info.canFixHub[1], 1);
  EXPECT_EQ(info.buzzerOn, 0);
  EXPECT_EQ(info.audioFixed, 1) << "b[5] 0x00: every binding fixed";
  EXPECT_EQ(info.hubFixed[0], 1);
  EXPECT_EQ(info.hubFixed[1], 1);
  EXPECT_EQ(info.autoScanOn, 0);
  // b[6] is 0x72: audio port 7 in the high digit, settled port 2 in the low one. The hub ports
  // share b[7] the other way round in order: 0x31 puts hub index 0 on 1 and index 1 on 3.
  EXPECT_EQ(info.audioPort, 7);
  EXPECT_EQ(info.hubPort[0], 1);
  EXPECT_EQ(info.hubPort[1], 3);
  EXPECT_EQ(info.autoScanPeriod, 4);
  EXPECT_EQ(info.universalHotKey, 0x47);

  // Uses the same record again, so the flags set above must be cleared by this block and not just
  // left alone.
  Decode(info, {5, 0x42, 0x00, 0x01, 4, 0x1F, 0x02, 0x00, 20, 0x29, 0x0F, 0});
  EXPECT_EQ(info.hasBuzzer, 0);
  EXPECT_EQ(info.hasUniversalHotKey, 0);
  EXPECT_EQ(info.canFixAudio, 0) << "b[3] bit 0 is not read";
  EXPECT_EQ(info.buzzerOn, 1);
  EXPECT_EQ(info.audioFixed, 0);
  EXPECT_EQ(info.hubFixed[0], 0);
  EXPECT_EQ(info.hubFixed[1], 0);
  EXPECT_EQ(info.autoScanOn, 1);
  EXPECT_EQ(info.universalHotKey, 0x29);

  // Only bits 1 to 3 are set, without the buzzer and auto-scan bits around them, so the bindings
  // are shown to depend on their own bits.
  Decode(info, {5, 0x42, 0, 0, 4, 0x0E, 0x02, 0x00, 20, 0x29, 0x0F, 0});
  EXPECT_EQ(info.audioFixed, 0) << "b[5] 0x0E: every binding follows the selected port";
  EXPECT_EQ(info.hubFixed[0], 0);
  EXPECT_EQ(info.hubFixed[1], 0);
}

// A field the block carries as it is, without range checks: `width` bits from `firstBit` of
// b[byte]; an inverted flag is 1 while its bit is clear.
struct Field {
  const char* name;
  int byte, firstBit, width;
  bool inverted;
  std::function<int(const _KVM_INFO&)> read;

  // The value expected when setBit of b[setByte] is the only bit set. For the USB online ports
  // (byte 2, first bit 4, width 4), bit 6 gives 1 << 2 = 4 and bit 3 gives 0. An inverted field
  // must be one bit wide: it is 0 for its own bit and 1 for every other.
  int From(int setByte, int setBit) const {
    bool inside = setByte == byte && setBit >= firstBit && setBit < firstBit + width;
    if (inverted) return inside ? 0 : 1;
    return inside ? 1 << (setBit - firstBit) : 0;
  }
};

// Blocks with one bit set at a time: each bit reaches its own field and no other.
void ExpectEachBitInItsFieldOnly(int transport, const std::vector<Field>& fields) {
  for (int byte = 0; byte < 12; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      Block b{};
      b[byte] = static_cast<unsigned char>(1 << bit);
      // A fresh record for each of the 96 blocks, so no value carries over from the block before.
      _KVM_INFO info = Record(transport);
      Decode(info, b);
      // Every field is checked against every block, which also catches a bit that leaks into a
      // second field.
      for (const Field& field : fields)
        EXPECT_EQ(field.read(info), field.From(byte, bit)) << field.name << ", b[" << byte << "] bit " << bit;
    }
  }
}

// The port, the count and the period are left out because they are limited: a zero period becomes
// 2, which From() cannot express. The table above covers them.
TEST(UsbDecoding, EachFlagAndFieldComesFromItsOwnBits) {
  ExpectEachBitInItsFieldOnly(
      TRANSPORT_USB, {
                         {"hasBuzzer", 2, 0, 1, false, [](const _KVM_INFO& i) { return i.hasBuzzer; }},
                         {"autoScanOn", 2, 3, 1, false, [](const _KVM_INFO& i) { return i.autoScanOn; }},
                         {"onlinePorts", 2, 4, 4, false, [](const _KVM_INFO& i) { return i.onlinePorts; }},
                         {"buzzerOn", 4, 4, 1, false, [](const _KVM_INFO& i) { return i.buzzerOn; }},
                         {"audioPort", 4, 5, 2, false, [](const _KVM_INFO& i) { return i.audioPort; }},
                         {"audioFixed", 4, 7, 1, true, [](const _KVM_INFO& i) { return i.audioFixed; }},
                     });
}

// The current port, the count and the period are left out, being limited as well. The settled port
// belongs here because HID copies it unchecked.
TEST(HidDecoding, EachOptionFixableBitSettingAndFieldComesFromItsOwnBits) {
  ExpectEachBitInItsFieldOnly(
      TRANSPORT_HID,
      {
          {"hasBuzzer", 2, 0, 1, false, [](const _KVM_INFO& i) { return i.hasBuzzer; }},
          {"hasAudio", 2, 1, 1, false, [](const _KVM_INFO& i) { return i.hasAudio; }},
          {"hasHub[0]", 2, 2, 1, false, [](const _KVM_INFO& i) { return i.hasHub[0]; }},
          {"hasHub[1]", 2, 3, 1, false, [](const _KVM_INFO& i) { return i.hasHub[1]; }},
          {"hasAutoScanPeriod", 2, 4, 1, false, [](const _KVM_INFO& i) { return i.hasAutoScanPeriod; }},
          {"hasUniversalHotKey", 2, 5, 1, false, [](const _KVM_INFO& i) { return i.hasUniversalHotKey; }},
          {"canFixAudio", 3, 1, 1, false, [](const _KVM_INFO& i) { return i.canFixAudio; }},
          {"canFixHub[0]", 3, 2, 1, false, [](const _KVM_INFO& i) { return i.canFixHub[0]; }},
          {"canFixHub[1]", 3, 3, 1, false, [](const _KVM_INFO& i) { return i.canFixHub[1]; }},
          {"buzzerOn", 5, 0, 1, false, [](const _KVM_INFO& i) { return i.buzzerOn; }},
          {"audioFixed", 5, 1, 1, true, [](const _KVM_INFO& i) { return i.audioFixed; }},
          {"hubFixed[0]", 5, 2, 1, true, [](const _KVM_INFO& i) { return i.hubFixed[0]; }},
          {"hubFixed[1]", 5, 3, 1, true, [](const _KVM_INFO& i) { return i.hubFixed[1]; }},
          {"autoScanOn", 5, 4, 1, false, [](const _KVM_INFO& i) { return i.autoScanOn; }},
          {"settledPort", 6, 0, 4, false, [](const _KVM_INFO& i) { return i.settledPort; }},
          {"audioPort", 6, 4, 4, false, [](const _KVM_INFO& i) { return i.audioPort; }},
          {"hubPort[0]", 7, 0, 4, false, [](const _KVM_INFO& i) { return i.hubPort[0]; }},
          {"hubPort[1]", 7, 4, 4, false, [](const _KVM_INFO& i) { return i.hubPort[1]; }},
          {"universalHotKey", 9, 0, 8, false, [](const _KVM_INFO& i) { return i.universalHotKey; }},
          {"onlinePorts", 10, 0, 4, false, [](const _KVM_INFO& i) { return i.onlinePorts; }},
      });
}

TEST(Decoding, OtherTransportsWriteOnlyTheBufferLineAndChangeNothing) {
  for (int transport : {0, 3, -1}) {
    _KVM_INFO info;
    // Fills the record, padding included, with a value that neither zeroing nor this block would
    // produce throughout, so a stray write shows in the comparison.
    std::memset(&info, 0x5A, sizeof info);
    info.transport = transport;
    _KVM_INFO before;
    // Copied after the transport is set, since that byte pattern is part of the comparison; memcpy
    // takes the padding along, which memcmp compares too.
    std::memcpy(&before, &info, sizeof info);
    Block b{5, 0x42, 0x3F, 0x0E, 4, 0x00, 0x72, 0x31, 20, 0x47, 0x0F, 0xEE};
    EXPECT_EQ(Decode(info, b), BufferLine(b));
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "transport " << transport;
  }
}

TEST(Decoding, UsbAfterHidLeavesTheHidOnlyFieldsAsTheyWere) {
  _KVM_INFO info = Record(TRANSPORT_HID);
  Decode(info, {5, 0x42, 0x3F, 0x0E, 4, 0x00, 0x72, 0x31, 20, 0x47, 0x0F, 0xEE});
  // Only the transport changes between the two blocks; the rest of the record is what HID left.
  info.transport = TRANSPORT_USB;
  Decode(info, {0x01, 0, 0x12, 0, 0x05, 0, 0, 0, 0, 0, 0, 0});
  // The hub and trigger key values are stale from here on, so code that reads them must look at
  // hasHub and hasUniversalHotKey first.
  EXPECT_EQ(info.hubPort[0], 1);
  EXPECT_EQ(info.hubPort[1], 3);
  EXPECT_EQ(info.hubFixed[0], 1);
  EXPECT_EQ(info.hubFixed[1], 1);
  EXPECT_EQ(info.canFixHub[0], 1);
  EXPECT_EQ(info.canFixHub[1], 1);
  EXPECT_EQ(info.universalHotKey, 0x47);
  EXPECT_EQ(info.hasHub[0], 0) << "but the USB decoding hides them";
  EXPECT_EQ(info.hasUniversalHotKey, 0);
  // 0x12 & 6 is 2, which shows that the second block was decoded.
  EXPECT_EQ(info.portCount, 2);
}

TEST(DeviceRecord, IsHandedOverAsItsVendorProductPair) {
  DEVICE_DATA device{};
  device.vendorID = 0x10D5;
  device.productID = 0x5501;
  // The conversion needs no cast because the vendor and product pair is a base of the device
  // record.
  const _DEVICE_ID* id = &device;
  EXPECT_EQ(id->vendorID, 0x10D5);
  EXPECT_EQ(id->productID, 0x5501);
  // Equal addresses mean that the pair sits at the very start of the record, so one pointer value
  // serves for both types.
  EXPECT_EQ(static_cast<const void*>(id), static_cast<const void*>(&device));
}
