// The version probe: which transport a candidate's properties give, and what it writes.
#include <functional>

#include "Discovery.h"

using namespace discovery_testing;
using platform::devices::Properties;

namespace {

// Changes the properties of a simulated switch, runs one pass over the HID devices present, and
// checks which transport the pass settles on and exactly what it writes. A serial number is looked
// at first: up to three units give transport 1, and one that cannot be read rules the candidate
// out. Without one, a feature report size of 8 gives transport 2. Further tests make single
// registry calls fail and check that the candidate is skipped, everything taken is given back, and
// the next candidate is still probed.
const std::string kSerialFailed = "CFStringGetCString error retrieving pDevice->serial.";

// A switch whose properties a case changes before it is plugged in; the pass looks at every
// "IOHIDDevice" present, whatever its IDs.
struct ProbeCase {
  const char* name;
  bool usb;  // a USB vendor-protocol switch, else a HID switch
  // Gets the properties of the HID entry and those of the USB device above it, which the probe
  // falls back on for missing IDs.
  std::function<void(Properties& hid, Properties& usb)> change;
  int transport;            // the transport that the switch is held with afterwards; 0: none
  std::string diagnostics;  // before the lines of the opening or attachment
  // The IDs expected in the found line. They are not looked at when the transport is 0, since no
  // such line is written then.
  int vendorID;
  int productID;
};

class Probe : public Discovery, public testing::WithParamInterface<ProbeCase> {
 protected:
  void SetUp() override {
    Discovery::SetUp();
    // With no matching rows registered, plugging in triggers nothing, so the pass that the test
    // runs by hand is the only one.
    StartWithoutRows();
  }
};

}  // namespace

TEST_P(Probe, PropertiesDecideTheTransport) {
  const ProbeCase& probe = GetParam();
  SimulatedHIDSwitch hidSwitch;
  SimulatedUSBSwitch usbSwitch;
  // The cast gives both arms of the conditional one base type; the two switch classes would not
  // convert to each other. Only the chosen switch is plugged in.
  platform::devices::SimulatedSwitch& plugged =
      probe.usb ? static_cast<platform::devices::SimulatedSwitch&>(usbSwitch) : hidSwitch;
  probe.change(plugged.HIDProperties(), plugged.USBProperties());
  plugged.Attach();

  StderrCapture capture;
  PassOverEveryHIDDevice();
  std::string expected = probe.diagnostics;
  if (probe.transport == 2) expected += FoundLine(probe.vendorID, probe.productID, 2) + BufferLine(hidSwitch.Status());
  if (probe.transport == 1) {
    expected +=
        FoundLine(probe.vendorID, probe.productID, 1) + USBFoundLine(0x0CF6, 0x6B01) + BufferLine(USBBlock(usbSwitch));
  }
  // The result is 0 because no registry call failed: the properties were read, but they name no
  // transport that can be used.
  if (probe.transport == 0) expected += ProbeFailedLine(0);
  EXPECT_EQ(capture.Stop(), expected);
  EXPECT_EQ(Info().transport, probe.transport);
  EXPECT_EQ(Info().status, probe.transport != 0 ? 2 : 0);
  // The probe's property objects are gone whether the switch was taken or skipped.
  EXPECT_EQ(live::Count("CFDictionary"), 0u);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
  EXPECT_EQ(live::Count("CFString"), 0u);
  EXPECT_EQ(live::Count("Ptr"), 0u);
}

namespace {

void Serial(Properties& properties, std::u16string serial) { properties[kIOHIDSerialNumberKey] = std::move(serial); }

// Two rows hold numbers too wide for 32 bits, with different outcomes. The report size 0x100000008
// has 8 in its low 32 bits, yet the failed conversion rules the switch out. The vendor ID
// 0x1000010D5 fails in the same way, but its low 32 bits, 0x10D5, are kept and the switch is
// taken: a bad ID is only written about. Diagnostics have no line end, so the next line follows
// directly on them.
const ProbeCase kProbeCases[] = {
    {"FeatureReportSize8", false, [](Properties&, Properties&) {}, 2, "", 0x10D5, 0x5500},
    {"FeatureReportSize64", false,
     [](Properties& hid, Properties&) { hid[kIOHIDMaxFeatureReportSizeKey] = int64_t{64}; }, 0,
     "CFNumberGetValue error. Invalid Size: 64.", 0, 0},
    {"FeatureReportSizeMissing", false, [](Properties& hid, Properties&) { hid.erase(kIOHIDMaxFeatureReportSizeKey); },
     0, "", 0, 0},
    {"FeatureReportSizeTooLargeToRead", false,
     [](Properties& hid, Properties&) { hid[kIOHIDMaxFeatureReportSizeKey] = int64_t{0x100000008}; }, 0,
     "CFNumberGetValue error retrieving Feature key.", 0, 0},
    {"FeatureReportSizeNotANumber", false,
     [](Properties& hid, Properties&) { hid[kIOHIDMaxFeatureReportSizeKey] = std::u16string(u"8"); }, 0,
     "CFNumberGetValue error retrieving Feature key.", 0, 0},
    {"SerialNumberOfFourUnitsWinsOverFeatureReportSize8", false,
     [](Properties& hid, Properties&) { Serial(hid, u"ABCD"); }, 0, kSerialFailed, 0, 0},
    {"SerialNumberNotAString", false, [](Properties& hid, Properties&) { hid[kIOHIDSerialNumberKey] = int64_t{1}; }, 0,
     kSerialFailed, 0, 0},
    {"SerialNumberOfNoUnits", true, [](Properties& hid, Properties&) { Serial(hid, u""); }, 1, "", 0x0CF6, 0x6B01},
    {"SerialNumberOfOneUnit", true, [](Properties& hid, Properties&) { Serial(hid, u"A"); }, 1, "", 0x0CF6, 0x6B01},
    {"SerialNumberOfThreeUnits", true, [](Properties&, Properties&) {}, 1, "", 0x0CF6, 0x6B01},
    {"SerialNumberOfFourUnits", true, [](Properties& hid, Properties&) { Serial(hid, u"ABCD"); }, 0, kSerialFailed, 0,
     0},
    {"SerialNumberOfManyUnits", true, [](Properties& hid, Properties&) { Serial(hid, u"0123456789ABCDEF"); }, 0,
     kSerialFailed, 0, 0},
    {"NeitherKey", false,
     [](Properties& hid, Properties&) {
       // With both keys gone there is nothing to choose a transport by, and the probe writes no
       // line of its own about it.
       hid.erase(kIOHIDMaxFeatureReportSizeKey);
       hid.erase(kIOHIDSerialNumberKey);
     },
     0, "", 0, 0},
    {"IDsFromTheUSBDevice", false,
     [](Properties& hid, Properties& usb) {
       hid.erase(kIOHIDVendorIDKey);
       hid.erase(kIOHIDProductIDKey);
       usb[kUSBVendorID] = int64_t{0x10D6};
       usb[kUSBProductID] = int64_t{0x5501};
     },
     2, "", 0x10D6, 0x5501},
    {"VendorIDFromTheUSBDeviceOnly", false,
     [](Properties& hid, Properties& usb) {
       // Each ID is looked up separately. The vendor comes from the USB device, while the HID
       // entry's own product ID 0x5500 wins over the 0x5501 set here.
       hid.erase(kIOHIDVendorIDKey);
       usb[kUSBProductID] = int64_t{0x5501};
     },
     2, "", 0x10D5, 0x5500},
    {"NoIDsAnywhere", false,
     [](Properties& hid, Properties& usb) {
       // The IDs stay 0 and the switch is still taken, because the report size alone decides the
       // transport.
       hid.erase(kIOHIDVendorIDKey);
       hid.erase(kIOHIDProductIDKey);
       usb.erase(kUSBVendorID);
       usb.erase(kUSBProductID);
     },
     2, "", 0, 0},
    {"VendorIDTooLargeKeepsWhatItConverted", false,
     [](Properties& hid, Properties&) { hid[kIOHIDVendorIDKey] = int64_t{0x1000010D5}; }, 2,
     "CFNumberGetValue error retrieving pDevice->vendorID.", 0x10D5, 0x5500},
    {"ProductIDNotANumber", false, [](Properties& hid, Properties&) { hid[kIOHIDProductIDKey] = std::u16string(u"x"); },
     2, "CFNumberGetValue error retrieving pDevice->productID.", 0x10D5, 0},
};

}  // namespace

// GoogleTest builds the test names from these, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Properties, Probe, testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures of the registry calls of the probe, aimed at the entry each one works on.
enum class Target { kHIDDevice, kInterface, kUSBDevice };

struct ProbeFailure {
  const char* name;
  const char* call;
  Target target;
  // What the call is made to return; 0 makes it succeed without yielding an object, which the
  // probe turns into kIOReturnError.
  int32_t status;
  std::string diagnostics;  // the probe's own line, then the pass's line with the result
  uint32_t result;
};

class ProbeFailures : public Discovery, public testing::WithParamInterface<ProbeFailure> {
 protected:
  void SetUp() override {
    Discovery::SetUp();
    StartWithoutRows();
  }
  // Gives the address by which a fault is tied to one registry entry. The HID entry's parent is
  // the interface, and the interface's parent is the USB device, so a failing second parent is
  // aimed at the interface.
  const void* TargetEntry(Target target) {
    switch (target) {
      case Target::kHIDDevice:
        return &hidSwitch.HIDDeviceEntry();
      case Target::kInterface:
        return &hidSwitch.InterfaceEntry();
      case Target::kUSBDevice:
        break;
    }
    return &hidSwitch.USBDeviceEntry();
  }

  SimulatedHIDSwitch hidSwitch;
};

TEST_P(ProbeFailures, SkipTheCandidateWithTheResultAndGiveEverythingBack) {
  const ProbeFailure& failure = GetParam();
  hidSwitch.Attach();
  faults::Inject(failure.call, failure.status, 1, TargetEntry(failure.target));
  StderrCapture capture;
  PassOverEveryHIDDevice();
  EXPECT_EQ(capture.Stop(), failure.diagnostics + ProbeFailedLine(failure.result));
  EXPECT_EQ(Info().status, 0);
  // Unlike a failed opening, which leaves transport 2 behind, a failed probe never gets as far as
  // setting one.
  EXPECT_EQ(Info().transport, 0);
  EXPECT_TRUE(hidSwitch.Reads().empty());
  // Only the port made in SetUp remains. An entry, dictionary or iterator left behind on an early
  // way out would appear here as an extra kind.
  EXPECT_EQ(LiveObjects(), (Counts{{"IONotificationPort", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    RegistryCalls, ProbeFailures,
    testing::Values(ProbeFailure{"DevicePropertiesFail", "IORegistryEntryCreateCFProperties", Target::kHIDDevice,
                                 kIOReturnNoMemory,
                                 "IORegistryEntryCreateCFProperties error when creating deviceProperties.Error: " +
                                     std::to_string(static_cast<int32_t>(kIOReturnNoMemory)),
                                 static_cast<uint32_t>(kIOReturnNoMemory)},
                    ProbeFailure{"DevicePropertiesYieldNothing", "IORegistryEntryCreateCFProperties",
                                 Target::kHIDDevice, 0,
                                 "IORegistryEntryCreateCFProperties error when creating deviceProperties.Error: 0",
                                 static_cast<uint32_t>(kIOReturnError)},
                    ProbeFailure{"FirstParentFails", "IORegistryEntryGetParentEntry", Target::kHIDDevice,
                                 kIOReturnNoDevice, "", static_cast<uint32_t>(kIOReturnNoDevice)},
                    ProbeFailure{"SecondParentFails", "IORegistryEntryGetParentEntry", Target::kInterface,
                                 kIOReturnNotFound, "", static_cast<uint32_t>(kIOReturnNotFound)},
                    ProbeFailure{"USBPropertiesFail", "IORegistryEntryCreateCFProperties", Target::kUSBDevice,
                                 kIOReturnNoMemory, "", static_cast<uint32_t>(kIOReturnNoMemory)},
                    ProbeFailure{"USBPropertiesYieldNothing", "IORegistryEntryCreateCFProperties", Target::kUSBDevice,
                                 0, "IORegistryEntryCreateCFProperties failed to create usbProperties.",
                                 static_cast<uint32_t>(kIOReturnError)}),
    [](const auto& info) { return std::string(info.param.name); });

// The parents are released second parent first; a failed release is written and changes
// nothing else.
TEST_F(Discovery, FailedReleasesOfBothParentsAreWrittenInTheirOrderAndTheSwitchIsStillTaken) {
  StartWithoutRows();
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  // The faults are set up in the opposite order to the releases, so the order of the two messages
  // comes from the pass and not from this setup.
  faults::Inject("IOObjectRelease", kIOReturnNotFound, 1, &hidSwitch.InterfaceEntry());
  faults::Inject("IOObjectRelease", kIOReturnNotFound, 1, &hidSwitch.USBDeviceEntry());
  StderrCapture capture;
  PassOverEveryHIDDevice();
  EXPECT_EQ(capture.Stop(),
            "IOObjectRelease error with parent2.IOObjectRelease error with parent1." + OpenedLines(hidSwitch));
  EXPECT_EQ(Info().status, 2);
}

TEST_F(Discovery, ProbeFailureSkipsOnlyThatCandidateAndTheNextIsProbed) {
  StartWithoutRows();
  SimulatedHIDSwitch::Options second;
  second.productID = 0x5501;
  SimulatedHIDSwitch unreadable, good(second);
  unreadable.Attach();
  good.Attach();
  faults::Inject("IORegistryEntryCreateCFProperties", kIOReturnNoMemory, 1, &unreadable.HIDDeviceEntry());
  StderrCapture capture;
  PassOverEveryHIDDevice();
  // The same code appears twice in different forms: the probe prints it as a signed decimal, the
  // pass as eight hex digits. For kIOReturnNoMemory these are -536870211 and E00002BD. The good
  // switch's lines come after both, from the same pass.
  EXPECT_EQ(capture.Stop(), "IORegistryEntryCreateCFProperties error when creating deviceProperties.Error: " +
                                std::to_string(static_cast<int32_t>(kIOReturnNoMemory)) +
                                ProbeFailedLine(kIOReturnNoMemory) + OpenedLines(good));
  EXPECT_EQ(Info().device.productID, 0x5501);
}
