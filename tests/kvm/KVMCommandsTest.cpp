/*
 * Checks which bytes each KVM command puts on the wire for each transport, and what a status read
 * does to the switch record when it succeeds or fails. The command tests are driven by tables: an
 * entry pairs a call with the messages expected from it, and an empty list means that the
 * transport does not support the command. The calls run on a record held over a simulated switch,
 * which keeps what it received. The status tests work on the same kind of record and look at its
 * status, ports and transport afterwards, along with the text on stderr.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "SwitchRecords.h"
#include "kvm/KVMCommands.h"
#include "system/Faults.h"

using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedSwitch;
using platform::devices::SimulatedUSBSwitch;
using Bytes = std::vector<UInt8>;

namespace {

// A switch record over a simulated switch of the transport (none for any other transport).
class HeldSwitch {
 public:
  // The record refers to the simulated switch, which lives on the heap, so moving the unique_ptr
  // into the member leaves the record valid. For any other transport info.device stays zeroed and
  // simulated stays null.
  explicit HeldSwitch(int transport) {
    info.transport = transport;
    // A non-zero status at the start lets a test see a failed read set it to 0.
    info.status = 2;
    if (transport == TRANSPORT_HID) {
      auto hid = std::make_unique<SimulatedHIDSwitch>();
      info.device = HIDRecord(*hid);
      simulated = std::move(hid);
    } else if (transport == TRANSPORT_USB) {
      auto usb = std::make_unique<SimulatedUSBSwitch>();
      info.device = USBRecord(*usb);
      simulated = std::move(usb);
    }
  }
  // The body runs before the members are destroyed, so the record is released while its switch
  // still exists. It also runs for the zeroed record of an unknown transport. The unique_ptr rules
  // out copies, so a record is not released twice.
  ~HeldSwitch() { ReleaseRecord(info.device); }

  // The bytes of every command that reached the switch, in order.
  std::vector<Bytes> Wire() const {
    std::vector<Bytes> wire;
    // Without a simulated switch the result is an empty list, which is what the tables expect for
    // such transports.
    if (simulated) {
      for (const auto& transfer : simulated->Received()) wire.push_back(transfer.bytes);
    }
    return wire;
  }

  _KVM_INFO info{};
  std::unique_ptr<SimulatedSwitch> simulated;
};

// Pads a command to the fixed length of 8 bytes: Message({4, 0x81, 2}) gives 04 81 02 00 00 00 00
// 00. A test therefore also checks that the unused bytes are zero.
Bytes Message(std::initializer_list<UInt8> start) {
  Bytes bytes(start);
  bytes.resize(8, 0);
  return bytes;
}

struct Encoding {
  const char* name;
  int transport;
  std::function<IOReturn(_KVM_INFO*)> command;
  // The messages expected, in order; empty means that the call must fail with kIOReturnError and
  // send nothing.
  std::vector<Bytes> wire;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its output instead of
// the raw bytes of the struct.
void PrintTo(const Encoding& encoding, std::ostream* out) { *out << encoding.name; }

// GoogleTest accepts only letters, digits and underscores in these names, so "auto-scan on"
// becomes "auto_scan_on". Names must also stay unique within one instantiation.
std::string EncodingName(const testing::TestParamInfo<Encoding>& info) {
  std::string name = info.param.name;
  for (char& c : name) if (c == ' ' || c == '-') c = '_';
  return name;
}

class CommandEncoding : public testing::TestWithParam<Encoding> {};

}  // namespace

TEST_P(CommandEncoding, PutsExactlyTheseBytesOnTheWire) {
  const Encoding& encoding = GetParam();
  HeldSwitch held(encoding.transport);
  StderrCapture capture;
  IOReturn result = encoding.command(&held.info);
  // Taken for every entry but compared only for the unsupported ones; a supported command is
  // judged by its bytes and result.
  std::string written = capture.Stop();
  EXPECT_EQ(held.Wire(), encoding.wire);
  if (encoding.wire.empty()) {
    EXPECT_EQ(result, kIOReturnError);
    EXPECT_EQ(written, "") << "nothing is sent, so nothing is reported";
  } else {
    EXPECT_EQ(result, kIOReturnSuccess);
  }
}

// HID messages start with 4, the report ID, then a command byte and at most one argument.
// Arguments are cut to their low byte, so port 0x103 goes out as 3 and key 0x129 as 0x29. The scan
// period is multiplied by five: 20 is sent as 0x64 (100) and 1 as 5. Hub indexes count from 0 and
// select a command byte, not an argument: binding index 0 sends 0x8D and index 1 sends 0x8F. The
// buzzer has one command with 1 or 0 behind it, while auto-scan has two commands.
INSTANTIATE_TEST_SUITE_P(
    HID, CommandEncoding,
    testing::Values(
        Encoding{"port 2", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetPortNumber(i, 2); }, {Message({4, 0x81, 2})}},
        Encoding{"port as low byte", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetPortNumber(i, 0x103); },
                 {Message({4, 0x81, 3})}},
        Encoding{"buzzer on", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetBuzzer(i, true); }, {Message({4, 0x86, 1})}},
        Encoding{"buzzer off", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetBuzzer(i, false); }, {Message({4, 0x86, 0})}},
        Encoding{"bind audio", TRANSPORT_HID, KVMBindAudio, {Message({4, 0x84})}},
        Encoding{"unbind audio", TRANSPORT_HID, KVMUnbindAudio, {Message({4, 0x85})}},
        Encoding{"fix audio to port 1", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMFixAudioPortNumber(i, 1); },
                 {Message({4, 0x8C, 1})}},
        Encoding{"bind hub 1", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMBindHUB(i, 0); }, {Message({4, 0x8D})}},
        Encoding{"bind hub 2", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMBindHUB(i, 1); }, {Message({4, 0x8F})}},
        Encoding{"unbind hub 1", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMUnbindHUB(i, 0); }, {Message({4, 0x8E})}},
        Encoding{"unbind hub 2", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMUnbindHUB(i, 1); }, {Message({4, 0x90})}},
        Encoding{"fix hub 1 to port 3", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMFixHUBPortNumber(i, 0, 3); },
                 {Message({4, 0x8A, 3})}},
        Encoding{"fix hub 2 to port 2", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMFixHUBPortNumber(i, 1, 2); },
                 {Message({4, 0x8B, 2})}},
        Encoding{"period 20", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetAutoScanPeriod(i, 20); },
                 {Message({4, 0x87, 0x64})}},
        Encoding{"period 1", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetAutoScanPeriod(i, 1); },
                 {Message({4, 0x87, 5})}},
        Encoding{"auto-scan on", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetAutoScan(i, true); }, {Message({4, 0x88})}},
        Encoding{"auto-scan off", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetAutoScan(i, false); }, {Message({4, 0x89})}},
        Encoding{"trigger key scroll lock", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetUniversalHotKey(i, 0x47); },
                 {Message({4, 0x91, 0x47})}},
        Encoding{"trigger key as low byte", TRANSPORT_HID, [](_KVM_INFO* i) { return KVMSetUniversalHotKey(i, 0x129); },
                 {Message({4, 0x91, 0x29})}}),
    EncodingName);

// USB messages have no report ID: the command number comes first. The period goes out unscaled, so
// 12 is 0x0C here where HID would send 60. The buzzer has separate commands for on and off.
// Unbinding audio, the hub commands and the trigger key have no USB form, hence the empty lists.
INSTANTIATE_TEST_SUITE_P(
    USB, CommandEncoding,
    testing::Values(
        Encoding{"port 2", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetPortNumber(i, 2); }, {Message({1, 2})}},
        Encoding{"buzzer on", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetBuzzer(i, true); }, {Message({2})}},
        Encoding{"buzzer off", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetBuzzer(i, false); }, {Message({3})}},
        Encoding{"bind audio", TRANSPORT_USB, KVMBindAudio, {Message({4})}},
        Encoding{"fix audio to port 3", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMFixAudioPortNumber(i, 3); },
                 {Message({5, 3})}},
        Encoding{"period 12", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetAutoScanPeriod(i, 12); },
                 {Message({6, 0x0C})}},
        Encoding{"auto-scan on", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetAutoScan(i, true); }, {Message({7})}},
        Encoding{"auto-scan off", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetAutoScan(i, false); }, {Message({8})}},
        Encoding{"no unbind audio", TRANSPORT_USB, KVMUnbindAudio, {}},
        Encoding{"no bind hub", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMBindHUB(i, 0); }, {}},
        Encoding{"no unbind hub", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMUnbindHUB(i, 1); }, {}},
        Encoding{"no fix hub", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMFixHUBPortNumber(i, 0, 1); }, {}},
        Encoding{"no trigger key", TRANSPORT_USB, [](_KVM_INFO* i) { return KVMSetUniversalHotKey(i, 0x47); }, {}}),
    EncodingName);

// With no transport, every command sends nothing.
INSTANTIATE_TEST_SUITE_P(
    NoTransport, CommandEncoding,
    testing::Values(Encoding{"none port", 0, [](_KVM_INFO* i) { return KVMSetPortNumber(i, 1); }, {}},
                    Encoding{"none auto-scan", 0, [](_KVM_INFO* i) { return KVMSetAutoScan(i, true); }, {}},
                    Encoding{"none buzzer", 0, [](_KVM_INFO* i) { return KVMSetBuzzer(i, true); }, {}},
                    Encoding{"unknown port", 3, [](_KVM_INFO* i) { return KVMSetPortNumber(i, 1); }, {}},
                    Encoding{"unknown audio", 3, KVMBindAudio, {}},
                    Encoding{"unknown hub", 3, [](_KVM_INFO* i) { return KVMBindHUB(i, 1); }, {}}),
    EncodingName);

// Callers can unbind before they fix on either transport: the unbind fails on USB without sending
// anything, so only the fix reaches the switch.
TEST(CommandDispatch, FixingTheAudioOfAUsbSwitchSendsOneCommand) {
  HeldSwitch held(TRANSPORT_USB);
  KVMUnbindAudio(&held.info);
  KVMFixAudioPortNumber(&held.info, 2);
  EXPECT_EQ(held.Wire(), (std::vector<Bytes>{Message({5, 2})}));
}

// Both commands must arrive, in the order of the calls. Hub index 1 picks 0x90 and then 0x8B, and
// the port value 2 is passed on unchanged.
TEST(CommandDispatch, FixingHub2ToTheThirdPortOfAHidSwitchUnbindsThenFixes) {
  HeldSwitch held(TRANSPORT_HID);
  KVMUnbindHUB(&held.info, 1);
  KVMFixHUBPortNumber(&held.info, 1, 2);
  EXPECT_EQ(held.Wire(), (std::vector<Bytes>{Message({4, 0x90}), Message({4, 0x8B, 2})}));
}

TEST(CommandDispatch, PortCommandAfterRemovalStillGoesToTheOldTransportAndDevice) {
  HeldSwitch held(TRANSPORT_HID);
  // Commands are routed by transport alone, so a status of 0 does not hold them back.
  held.info.status = 0;
  EXPECT_EQ(KVMSetPortNumber(&held.info, 1), kIOReturnSuccess) << "a lost switch that is still there";
  held.simulated->Terminate();
  EXPECT_EQ(KVMSetPortNumber(&held.info, 2), kIOReturnNoDevice) << "the old device answers that it is gone";
  // The refused second command leaves no trace; the first stays listed after Terminate().
  EXPECT_EQ(held.Wire(), (std::vector<Bytes>{Message({4, 0x81, 1})}));
}

TEST(StatusReading, WithoutATransportTheReadFailsAndMarksTheSwitchAsLost) {
  for (int transport : {0, 3}) {
    _KVM_INFO info{};
    info.transport = transport;
    info.status = 2;
    // Both ports start equal, so the -1 written to settledPort alone shows up as a difference.
    info.currentPort = 2;
    info.settledPort = 2;
    StderrCapture capture;
    KVMGetInformation(&info);
    // E00002BC is kIOReturnError in hexadecimal. The text names USBGetDeviceInfo for every
    // transport, even where no USB call was made.
    EXPECT_EQ(capture.Stop(), "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = E00002BC\n");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.settledPort, -1);
    EXPECT_EQ(info.currentPort, 2) << "so the current port differs from the settled one";
    EXPECT_EQ(info.transport, transport);
  }
}

TEST(StatusReading, HidReadDecodesTheSwitchStateButNeverSetsStatusBack) {
  SimulatedHIDSwitch::Options options;
  options.port = 1;
  options.ports = 3;
  SimulatedHIDSwitch hidSwitch(options);
  _KVM_INFO info{};
  // The status is left at 0 from the initialisation, which is how the test can see that a
  // successful read does not raise it.
  info.transport = TRANSPORT_HID;
  info.device = HIDRecord(hidSwitch);
  StderrCapture capture;
  KVMGetInformation(&info);
  std::string written = capture.Stop();
  // rfind with position 0 tests for a prefix. The 05 is the report ID, and 31 holds the port count
  // 3 in its high digit and port 1 in its low one.
  EXPECT_EQ(written.rfind("USB Buffer Info: 05-31-", 0), 0u) << written;
  EXPECT_EQ(info.portCount, 3);
  EXPECT_EQ(info.currentPort, 1);
  EXPECT_EQ(info.status, 0);
  ReleaseRecord(info.device);
}

TEST(StatusReading, FailedReadWritesTheTransportLineThenItsOwnAndMarksTheSwitchAsLost) {
  struct Case {
    int transport;
    const char* call;
    // A HID read gives up only after five tries, so four failures would let it succeed; one
    // failure is enough for the USB call, which is not retried.
    int times;
    // The same code appears in three forms: -536870163 is E00002ED read as a signed 32-bit number.
    std::string lines;
  };
  const Case cases[] = {
      {TRANSPORT_HID, "getReport", 5,
       "HIDGetReport - Could not getReport. Error: -536870163.\n"
       "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = E00002ED\n"},
      {TRANSPORT_USB, "GetDeviceVendor", 1,
       "USBGetDeviceInfo: unable to obtain the Vendor ID. ret = e00002ed\n"
       "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = E00002ED\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.call);
    HeldSwitch held(test.transport);
    // Any value but -1 would do, so that the reset can be seen.
    held.info.settledPort = 2;
    const auto& entry =
        test.transport == TRANSPORT_HID ? held.simulated->HIDDeviceEntry() : held.simulated->USBDeviceEntry();
    // Injected after the record is built, so the fault meets the status read and not the setup.
    platform::faults::Inject(test.call, kIOReturnNotResponding, test.times, &entry);
    StderrCapture capture;
    KVMGetInformation(&held.info);
    EXPECT_EQ(capture.Stop(), test.lines);
    EXPECT_EQ(held.info.status, 0);
    EXPECT_EQ(held.info.settledPort, -1);
    EXPECT_EQ(held.info.transport, test.transport);
  }
}

TEST(StatusReading, UsbReadDecodesTheSerialNumberState) {
  SimulatedUSBSwitch::Options options;
  options.ports = 2;
  options.port = 1;
  SimulatedUSBSwitch usbSwitch(options);
  _KVM_INFO info{};
  info.transport = TRANSPORT_USB;
  info.status = 2;
  info.device = USBRecord(usbSwitch);
  StderrCapture capture;
  KVMGetInformation(&info);
  // The text is dropped here; the capture only keeps it out of the test output.
  capture.Stop();
  EXPECT_EQ(info.portCount, 2);
  EXPECT_EQ(info.currentPort, 1);
  // On USB the settled port takes the same value as the current one.
  EXPECT_EQ(info.settledPort, 1);
  EXPECT_EQ(info.status, 2);
  ReleaseRecord(info.device);
}
