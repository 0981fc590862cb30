/*
 * Drives the USB transport against a simulated switch and checks result codes, the exact lines on
 * standard error and what reached the device. A port command first searches the device for an
 * interface with an OUT pipe, keeps that interface and pipe in the device record, closes interface
 * and device, then opens the interface again and writes eight bytes. The status read goes another
 * way, through a serial number descriptor request to the device itself. The record carries state
 * from one command to the next, and the call and live-object counters show whether opens, closes
 * and releases balance when a step fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "StderrCapture.h"
#include "SwitchRecords.h"
#include "system/Faults.h"
#include "iokit/IOCFPlugIn.h"
#include "system/LiveObjects.h"
#include "usb/USBTransport.h"

using platform::devices::SimulatedUSBSwitch;
using Bytes = std::vector<UInt8>;
namespace faults = platform::faults;

namespace {

// The property line of a pipe of the simulated switch: interrupt pipes of 8 bytes, interval 10.
std::string PipeLine(int direction, int number) {
  // Direction is 1 for IN and 0 for OUT. The text must match the transport's line letter for
  // letter, the capital A in maxPAcketSize included.
  char line[160];
  snprintf(line, sizeof line,
           "USBGetInterfaceInterface direction=%d number=%d transferType=3 maxPAcketSize=8, interval=10\n",
           direction, number);
  return line;
}

const std::string kOneConfiguration = "USBGetInterfaceInterface: found 1 configuration(s)\n";
// A pipe whose properties cannot be read still gets its line, with each value at all ones: 255 in
// one byte, 65535 in two. Direction 255 is neither IN nor OUT, so the pipe is not taken.
const std::string kUnreadPipeLine =
    "USBGetInterfaceInterface direction=255 number=255 transferType=255 maxPAcketSize=65535, interval=255\n";

class USBTransport : public testing::Test {
 protected:
  // Overwrites the record together with the interface pointers in it. A test that plugs in a
  // second switch therefore calls ReleaseRecord first, while the old switch still exists, or the
  // old objects would stay alive.
  void Plug(SimulatedUSBSwitch::Options options = {}) {
    usbSwitch = std::make_unique<SimulatedUSBSwitch>(std::move(options));
    device = USBRecord(*usbSwitch);
  }
  // Runs before the members are destroyed, so the switch is still there when its record is
  // released. It also meets records that were never filled or were already released by the test.
  void TearDown() override { ReleaseRecord(device); }

  std::string Found(int pipe) const {
    char line[120];
    // Reads the interface from the record, so it gives the right text only after the command that
    // stored it; the tests save the output of SendPort first and call this afterwards. The cast
    // keeps the low 32 bits of the pointer, to suit %x.
    snprintf(line, sizeof line, "USBGetInterfaceInterface: Found InterfaceInterface %x with pipe %d\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(device.usbInterface)), pipe);
    return line;
  }

  // Sends one command and returns what it wrote to standard error.
  std::string SendPort(int port, IOReturn expected) {
    StderrCapture capture;
    EXPECT_EQ(USBSetPortNumber(&device, port), expected);
    return capture.Stop();
  }

  std::unique_ptr<SimulatedUSBSwitch> usbSwitch;
  // Zeroed at the start, so a test that does not call Plug works with a record that has no device.
  DEVICE_DATA device{};
};

// The outer list holds interfaces and each inner list the directions of that interface's pipes,
// whose position counted from 1 is the pipe reference. In {{kUSBIn}, {kUSBIn, kUSBOut}} the OUT
// pipe is pipe 2 of the second interface.
SimulatedUSBSwitch::Options Pipes(std::vector<std::vector<UInt8>> interfaces) {
  SimulatedUSBSwitch::Options options;
  options.interfaces = std::move(interfaces);
  return options;
}

}  // namespace

TEST_F(USBTransport, StatusReadRequestsTheSerialNumberDescriptorAndRewritesTheIDs) {
  SimulatedUSBSwitch::Options options;
  options.vendorID = 0x10D5;
  options.productID = 0x5501;
  options.serialNumberIndex = 3;
  options.port = 2;
  Plug(options);
  // Cleared IDs and a buffer full of 0xAA make visible what the read writes and what it leaves
  // alone.
  device.vendorID = device.productID = 0;
  std::memset(device.statusBuffer, 0xAA, sizeof device.statusBuffer);

  StderrCapture capture;
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), "");
  ASSERT_FALSE(usbSwitch->Requests().empty());
  // A standard request to read a descriptor: 0x80 and 0x06 ask for it, the first 0x03 is the
  // string index set above, the second the string type, 0x0409 the language with its low byte
  // first, and 8 the length. Those eight bytes are a two-byte header and three UTF-16 units, which
  // is why six status bytes arrive.
  EXPECT_EQ(usbSwitch->Requests().back().bytes, (Bytes{0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0x08, 0x00}));
  EXPECT_EQ(device.vendorID, 0x10D5);
  EXPECT_EQ(device.productID, 0x5501);
  std::u16string serial = usbSwitch->SerialNumber();
  for (size_t unit = 0; unit < 3; ++unit) {
    EXPECT_EQ(device.statusBuffer[2 * unit], serial[unit] & 0xFF) << "low byte first";
    EXPECT_EQ(device.statusBuffer[2 * unit + 1], serial[unit] >> 8);
  }
  // The port set in the options comes back as the low byte of the first serial number character.
  EXPECT_EQ(device.statusBuffer[0], 2);
  for (size_t i = 6; i < 12; ++i) EXPECT_EQ(device.statusBuffer[i], 0xAA) << "b[6].. carry nothing";
  EXPECT_EQ(faults::Calls("USBDeviceClose"), 1);
}

TEST_F(USBTransport, ShortDescriptorReplyLeavesZerosNotStaleBytes) {
  Plug();
  // Four bytes are the two-byte header and one character. Status bytes 0 and 1 are thus filled,
  // and bytes 2 to 5 must read zero instead of the 0xAA put there before.
  usbSwitch->ShortenDescriptors(4);
  std::memset(device.statusBuffer, 0xAA, sizeof device.statusBuffer);
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(device.statusBuffer[0], usbSwitch->SerialNumber()[0] & 0xFF);
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(device.statusBuffer[i], 0) << i;
}

// One step of the status read that fails: the call, the line it must write, and whether the vendor
// ID had been stored by then. The read stores the vendor ID as its first step, so a failure
// further on leaves it rewritten.
struct DeviceStepFailure {
  const char* call;
  std::string message;
  bool vendorRewritten;
};

class USBStatusReadFailure : public USBTransport, public testing::WithParamInterface<DeviceStepFailure> {};

TEST_P(USBStatusReadFailure, WritesItsLineClosesTheDeviceAndLeavesTheBlock) {
  const DeviceStepFailure& step = GetParam();
  Plug();
  device.vendorID = 0;
  std::memset(device.statusBuffer, 0xAA, sizeof device.statusBuffer);
  // Fails one call, on this device's entry. The code kIOReturnNotResponding appears in the
  // messages as e00002ed.
  faults::Inject(step.call, kIOReturnNotResponding, 1, &usbSwitch->USBDeviceEntry());
  StderrCapture capture;
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnNotResponding);
  EXPECT_EQ(capture.Stop(), step.message);
  EXPECT_EQ(faults::Calls("USBDeviceClose"), 1);
  // The status block is filled only from a reply that succeeded, so a failed read leaves the
  // earlier status whole.
  for (UInt8 byte : device.statusBuffer) EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(device.vendorID != 0, step.vendorRewritten);
}

// Rows follow the order of the read. A failed DeviceRequest shows up in the result alone, with no
// line of its own. The call also serves as test name, so a call can have one row at most.
INSTANTIATE_TEST_SUITE_P(
    Steps, USBStatusReadFailure,
    testing::Values(
        DeviceStepFailure{"GetDeviceVendor", "USBGetDeviceInfo: unable to obtain the Vendor ID. ret = e00002ed\n", false},
        DeviceStepFailure{"GetDeviceProduct", "USBGetDeviceInfo: unable to obtain the Product ID. ret = e00002ed\n", true},
        DeviceStepFailure{"USBGetSerialNumberStringIndex",
                          "USBGetDeviceInfo: unable to obtain the Serial index. ret = e00002ed\n", true},
        DeviceStepFailure{"DeviceRequest", "", true}),
    [](const testing::TestParamInfo<DeviceStepFailure>& info) { return std::string(info.param.call); });

TEST_F(USBTransport, RefusedOpenIsReportedAndNothingIsClosed) {
  Plug();
  usbSwitch->RefuseOpen(kIOReturnExclusiveAccess);
  StderrCapture capture;
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnExclusiveAccess);
  EXPECT_EQ(capture.Take(), "USBGetDeviceInfo: unable to open device. ret = e00002c5\n");
  // A command reports the refusal twice, once from the search and once from the transfer that
  // needed it, and both pass on the same code.
  EXPECT_EQ(USBSetPortNumber(&device, 1), kIOReturnExclusiveAccess);
  EXPECT_EQ(capture.Stop(), "USBGetInterfaceInterface: unable to open device. ret = e00002c5\n"
                            "USBTransferData: unable to open interface. ret = e00002c5\n");
  // An open that was refused must not be paired with a close.
  EXPECT_EQ(faults::Calls("USBDeviceClose"), 0);
  EXPECT_TRUE(usbSwitch->Received().empty());
}

TEST_F(USBTransport, MissingDeviceOrRecord) {
  StderrCapture capture;
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnError);
  EXPECT_EQ(capture.Take(), "USBGetDeviceInfo: No known device\n");
  EXPECT_EQ(USBGetDeviceInfo(nullptr), kIOReturnError);
  EXPECT_EQ(capture.Take(), "USBGetDeviceInfo: No known device\n");
  // Called directly, the search fails without a word when the record has no device; the line in
  // the next step comes from the transfer.
  EXPECT_EQ(USBGetInterfaceInterface(&device), kIOReturnError);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(USBSetBuzzer(&device, true), kIOReturnError);
  EXPECT_EQ(capture.Take(), "USBTransferData: unable to open interface. ret = e00002bc\n");
  // A null record is caught before any search and gets a different message from an empty record.
  EXPECT_EQ(USBSetBuzzer(nullptr, true), kIOReturnError);
  EXPECT_EQ(capture.Stop(), "USBTransferData: No known interface\n");
}

TEST_F(USBTransport, InInOutTakesPipe3) {
  Plug(Pipes({{kUSBIn, kUSBIn, kUSBOut}}));
  std::string written = SendPort(2, kIOReturnSuccess);
  // Pipes 1 and 2 are IN and passed over, so the third is stored and the write goes to it.
  EXPECT_EQ(device.pipeRef, 3);
  EXPECT_EQ(written, kOneConfiguration + "USBGetInterfaceInterface: Got 3 Pipes\n" + PipeLine(1, 1) + PipeLine(1, 2) +
                         PipeLine(0, 3) + Found(3));
  ASSERT_EQ(usbSwitch->Received().size(), 1u);
  EXPECT_EQ(usbSwitch->Received()[0].target, 3u);
  // Command 1 with port 2, filled up with zeros to the eight bytes of the pipe's packet.
  EXPECT_EQ(usbSwitch->Received()[0].bytes, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(USBTransport, TheFirstOutPipeEndsTheWalkOfTheInterfacesPipes) {
  Plug(Pipes({{kUSBIn, kUSBOut, kUSBOut, kUSBIn}}));
  std::string written = SendPort(2, kIOReturnSuccess);
  EXPECT_EQ(device.pipeRef, 2);
  EXPECT_EQ(written, kOneConfiguration + "USBGetInterfaceInterface: Got 4 Pipes\n" + PipeLine(1, 1) + PipeLine(0, 2) +
                         Found(2));
  // Two of the four pipes are looked at. Pipe 3 is OUT as well, but the walk has ended at pipe 2.
  EXPECT_EQ(faults::Calls("GetPipeProperties"), 2);
  ASSERT_EQ(usbSwitch->Received().size(), 1u);
  EXPECT_EQ(usbSwitch->Received()[0].target, 2u);
}

// The search selects the first configuration by its own value, whatever that value is.
// The selection asks the device only when another configuration is active: plugged in, the
// first one is, and the search selects it without a request.
TEST_F(USBTransport, TheFirstConfigurationIsSelectedByItsValue) {
  // The first configuration has value 3 and the second 4. An empty optional leaves the first one
  // active, and 4 makes the second active.
  for (std::optional<UInt8> active : {std::optional<UInt8>{}, std::optional<UInt8>{4}}) {
    SCOPED_TRACE(active ? "the second configuration active" : "the first configuration active");
    ReleaseRecord(device);
    SimulatedUSBSwitch::Options options;
    options.configurations = 2;
    options.configurationValue = 3;
    options.activeConfiguration = active;
    Plug(options);
    std::string written = SendPort(1, kIOReturnSuccess);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the line.
    EXPECT_EQ(written.rfind("USBGetInterfaceInterface: found 2 configuration(s)\n", 0), 0u) << written;
    std::vector<Bytes> selections;
    for (const auto& request : usbSwitch->Requests())
      if (request.bytes[1] == 9) selections.push_back(request.bytes);
    // Request 9 sets the configuration and carries the value 3 in its third byte. It is expected
    // once when configuration 4 is active and not at all when 3 already is.
    EXPECT_EQ(selections, active ? std::vector<Bytes>{(Bytes{0x00, 9, 3, 0, 0, 0, 0, 0})} : std::vector<Bytes>{});
    EXPECT_EQ(usbSwitch->Received().size(), 1u);
  }
}

// Whether it has an OUT pipe or not, and whether its pipes could be counted or not, every
// interface the search opens is closed again.
TEST_F(USBTransport, EveryInterfaceTheSearchOpensIsClosed) {
  struct Case {
    const char* name;
    std::vector<std::vector<UInt8>> interfaces;
    const char* failing;  // on the first interface
  };
  const Case cases[] = {
      {"without an OUT pipe", {{kUSBIn}, {kUSBOut}}, nullptr},
      {"whose pipes cannot be counted", {{kUSBOut}, {kUSBOut}}, "GetNumEndpoints"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Call counts run on until they are cleared, and the second case expects three opens of its
    // own.
    faults::Clear();
    ReleaseRecord(device);
    Plug(Pipes(test.interfaces));
    // The first interface does have an OUT pipe in this case, but without a pipe count it is
    // passed over and the second interface is used.
    if (test.failing) faults::Inject(test.failing, kIOReturnNotResponding, 1, &usbSwitch->InterfaceEntry(0));
    SendPort(1, kIOReturnSuccess);
    EXPECT_EQ(faults::Calls("USBInterfaceOpen"), 3) << "two in the search, one for the write";
    EXPECT_EQ(faults::Calls("USBInterfaceClose"), 3);
    EXPECT_EQ(usbSwitch->Received().size(), 1u);
  }
}

TEST_F(USBTransport, FirstInterfaceWithAnOutPipeIsTakenAndTheRestAreNotOpened) {
  Plug(Pipes({{kUSBIn}, {kUSBIn, kUSBOut}, {kUSBOut}}));
  std::string written = SendPort(1, kIOReturnSuccess);
  EXPECT_EQ(device.pipeRef, 2);
  // The number in the property line runs on across interfaces while pipe references start again at
  // 1: the OUT pipe has number 3 but is pipe 2 of its interface, and 2 is what the write needs.
  EXPECT_EQ(written, kOneConfiguration + "USBGetInterfaceInterface: Got 1 Pipes\n" + PipeLine(1, 1) +
                         "USBGetInterfaceInterface: Got 2 Pipes\n" + PipeLine(1, 2) + PipeLine(0, 3) + Found(2));
  EXPECT_EQ(faults::Calls("USBInterfaceOpen"), 3) << "two in the search, one for the write";
  ASSERT_EQ(usbSwitch->Received().size(), 1u);
  EXPECT_EQ(usbSwitch->Received()[0].target, 2u);
}

TEST_F(USBTransport, UnreadablePipeIsReportedAndTheNextOneLookedAt) {
  Plug(Pipes({{kUSBOut, kUSBOut}}));
  // Interfaces are counted from 0 here and pipes from 1, so this is the first pipe of the first
  // interface.
  usbSwitch->FailPipeProperties(0, 1, kIOReturnNotResponding);
  std::string written = SendPort(1, kIOReturnSuccess);
  EXPECT_EQ(written, kOneConfiguration + "USBGetInterfaceInterface: Got 2 Pipes\n" + kUnreadPipeLine +
                         "USBGetInterfaceInterface: unable to get pipe hidProperties for pipe 1, result = e00002ed\n" +
                         PipeLine(0, 2) + Found(2));
  EXPECT_EQ(device.pipeRef, 2);
}

TEST_F(USBTransport, ZeroConfigurationsWriteNothingToTheDevice) {
  SimulatedUSBSwitch::Options options;
  options.configurations = 0;
  Plug(options);
  // The call itself succeeds, hence ret = 00000000, but a count of zero is a failure all the same
  // and the caller gets kIOReturnError.
  EXPECT_EQ(SendPort(1, kIOReturnError),
            "USBGetInterfaceInterface: unable to obtain the number of configurations. ret = 00000000\n"
            "USBTransferData: unable to open interface. ret = e00002bc\n");
  EXPECT_TRUE(usbSwitch->Received().empty());
  EXPECT_EQ(faults::Calls("USBDeviceClose"), 1);
}

// One step of the search that fails, with the full output expected from the command. Device steps
// and interface steps are told apart because they end the search with different results.
struct SearchStepFailure {
  const char* call;
  bool onInterface;  // the fault is on the interface entry, not the device
  std::string lines;
};

class USBSearchFailure : public USBTransport, public testing::WithParamInterface<SearchStepFailure> {};

TEST_P(USBSearchFailure, IsReportedAndNothingIsWritten) {
  const SearchStepFailure& step = GetParam();
  Plug();
  const void* object = step.onInterface ? &usbSwitch->InterfaceEntry(0) : &usbSwitch->USBDeviceEntry();
  faults::Inject(step.call, kIOReturnNoMemory, 1, object);
  // A failed device step ends the search and its own code, e00002bd, is returned. A failed
  // interface step only rules out that interface; with none left the command returns
  // kIOReturnError, e00002bc, while the search's line still names the code of the failed step.
  EXPECT_EQ(SendPort(1, step.onInterface ? kIOReturnError : kIOReturnNoMemory), step.lines);
  EXPECT_TRUE(usbSwitch->Received().empty());
  EXPECT_EQ(faults::Calls("USBDeviceClose"), 1);
  // Whatever had been created before the failing step must be gone, even though the command
  // returned early.
  EXPECT_EQ(platform::live::Count("IOUSBInterfaceInterface"), 0u) << "nothing kept, nothing left over";
  EXPECT_EQ(platform::live::Count("IOCFPlugInInterface"), 0u);
}

// Rows follow the order of the search: four steps on the device, then four on the interface. The
// (nil) in two of the lines is how glibc prints a null pointer with %p.
INSTANTIATE_TEST_SUITE_P(
    Steps, USBSearchFailure,
    testing::Values(
        SearchStepFailure{"GetNumberOfConfigurations", false,
                          "USBGetInterfaceInterface: unable to obtain the number of configurations. ret = e00002bd\n"
                          "USBTransferData: unable to open interface. ret = e00002bd\n"},
        SearchStepFailure{"GetConfigurationDescriptorPtr", false,
                          kOneConfiguration + "USBGetInterfaceInterface:unable to get config descriptor for index 0\n"
                          "USBTransferData: unable to open interface. ret = e00002bd\n"},
        SearchStepFailure{"SetConfiguration", false,
                          kOneConfiguration + "USBGetInterfaceInterface: unable to set the configuration\n"
                          "USBTransferData: unable to open interface. ret = e00002bd\n"},
        SearchStepFailure{"CreateInterfaceIterator", false,
                          kOneConfiguration + "USBGetInterfaceInterface: unable to create interface iterator\n"
                          "USBTransferData: unable to open interface. ret = e00002bd\n"},
        SearchStepFailure{"IOCreatePlugInInterfaceForService", true,
                          kOneConfiguration +
                              "USBGetInterfaceInterface: unable to create plugin. ret = e00002bd, iodev = (nil)\n"
                              "USBGetInterfaceInterface: unable to find interface. ret = e00002bd\n"
                              "USBTransferData: unable to open interface. ret = e00002bc\n"},
        SearchStepFailure{"QueryInterface", true,
                          kOneConfiguration +
                              "USBGetInterfaceInterface: unable to create a device interface. ret = e00002bd, intf = "
                              "(nil)\n"
                              "USBGetInterfaceInterface: unable to find interface. ret = e00002bd\n"
                              "USBTransferData: unable to open interface. ret = e00002bc\n"},
        SearchStepFailure{"USBInterfaceOpen", true,
                          kOneConfiguration + "USBGetInterfaceInterface: unable to open interface. ret = e00002bd\n"
                          "USBGetInterfaceInterface: unable to find interface. ret = e00002bd\n"
                          "USBTransferData: unable to open interface. ret = e00002bc\n"},
        SearchStepFailure{"GetNumEndpoints", true,
                          kOneConfiguration +
                              "USBGetInterfaceInterface: unable to get number of endpoints. ret = e00002bd\n"
                              "USBGetInterfaceInterface: unable to find interface. ret = e00002bd\n"
                              "USBTransferData: unable to open interface. ret = e00002bc\n"}),
    [](const testing::TestParamInfo<SearchStepFailure>& info) { return std::string(info.param.call); });

// Calls that report success but yield nothing count as failed with kIOReturnError.
TEST_F(USBTransport, SuccessThatYieldsNothingIsAFailure) {
  Plug();
  // The injected call returns success but delivers no descriptor. Each such fault is used up by
  // one command, since the next command gets past this step and fails at the one injected after
  // it.
  faults::Inject("GetConfigurationDescriptorPtr", kIOReturnSuccess);
  EXPECT_EQ(SendPort(1, kIOReturnError),
            kOneConfiguration + "USBGetInterfaceInterface:unable to get config descriptor for index 0\n"
                                "USBTransferData: unable to open interface. ret = e00002bc\n");
  faults::Inject("IOCreatePlugInInterfaceForService", kIOReturnSuccess);
  EXPECT_EQ(SendPort(1, kIOReturnError),
            kOneConfiguration + "USBGetInterfaceInterface: unable to create plugin. ret = e00002bc, iodev = (nil)\n"
                                "USBGetInterfaceInterface: unable to find interface. ret = e00002bc\n"
                                "USBTransferData: unable to open interface. ret = e00002bc\n");
  // QueryInterface returns an HRESULT, so its success is S_OK. The plug-in object exists by now
  // and must still be released, which the last check covers.
  faults::Inject("QueryInterface", S_OK);
  EXPECT_EQ(SendPort(1, kIOReturnError),
            kOneConfiguration +
                "USBGetInterfaceInterface: unable to create a device interface. ret = e00002bc, intf = (nil)\n"
                "USBGetInterfaceInterface: unable to find interface. ret = e00002bc\n"
                "USBTransferData: unable to open interface. ret = e00002bc\n");
  EXPECT_TRUE(usbSwitch->Received().empty());
  EXPECT_EQ(platform::live::Count("IOCFPlugInInterface"), 0u);
}

TEST_F(USBTransport, OneCommandRunsTheSearchThenTheWriteInOrder) {
  Plug(Pipes({{kUSBOut}}));
  // Tracing starts after Plug, so the calls made to fill the record stay out of the list.
  faults::StartTrace();
  SendPort(1, kIOReturnSuccess);
  const std::set<std::string> steps = {"USBDeviceOpen",    "SetConfiguration", "CreateInterfaceIterator",
                                       "USBInterfaceOpen", "GetPipeProperties", "USBInterfaceClose",
                                       "USBDeviceClose",   "WritePipe"};
  std::vector<std::string> order;
  for (const auto& call : faults::Trace()) {
    if (steps.count(call)) order.push_back(call);
  }
  // The device is closed again before the write, which needs just the interface and so opens that
  // a second time. The single pipe is OUT, so its properties are read once.
  EXPECT_EQ(order, (std::vector<std::string>{"USBDeviceOpen", "SetConfiguration", "CreateInterfaceIterator",
                                             "USBInterfaceOpen", "GetPipeProperties", "USBInterfaceClose",
                                             "USBDeviceClose", "USBInterfaceOpen", "WritePipe", "USBInterfaceClose"}));
}

TEST_F(USBTransport, FailedWriteIsReportedAndTheInterfaceClosed) {
  Plug(Pipes({{kUSBOut}}));
  usbSwitch->FailWrites(1, kIOReturnNotResponding);
  std::string written = SendPort(1, kIOReturnNotResponding);
  // The last line is 52 characters long with its newline; the search's lines before it are of no
  // interest here.
  EXPECT_EQ(written.substr(written.size() - 52), "USBTransferData: WritePipeFailed, result = e00002ed\n");
  // One close belongs to the search and one to the failed write.
  EXPECT_EQ(faults::Calls("USBInterfaceClose"), 2);
  EXPECT_TRUE(usbSwitch->Received().empty());
}

TEST_F(USBTransport, KeptInterfaceWithoutAnOutPipeFoundThisTimeWritesNothing) {
  Plug(Pipes({{kUSBIn, kUSBOut}}));
  // Leaves an interface and pipe 2 in the record, so that the next search starts with something
  // stale to fall back on.
  SendPort(1, kIOReturnSuccess);
  ASSERT_NE(device.usbInterface, nullptr);
  usbSwitch->FailPipeProperties(0, 2, kIOReturnNotResponding);
  std::string written = SendPort(2, kIOReturnError);
  // The pipe is reset when the search finds none. If the old 2 stayed, the command could go out
  // through the interface kept from before.
  EXPECT_EQ(device.pipeRef, 0);
  std::string end = "USBGetInterfaceInterface: unable to find interface. ret = e00002ed\n"
                    "USBTransferData: unable to open interface. ret = e00002bc\n";
  EXPECT_EQ(written.substr(written.size() - end.size()), end);
  EXPECT_EQ(usbSwitch->Received().size(), 1u) << "only the first command reached the switch";
}

TEST_F(USBTransport, EachSearchKeepsOneInterfaceObjectAndReleasesTheRest) {
  Plug(Pipes({{kUSBIn}, {kUSBOut}}));
  // Each search walks both interfaces, so objects would pile up over four commands if a search
  // released neither the IN-only interface nor the one kept before.
  for (int port = 0; port < 4; ++port) SendPort(port, kIOReturnSuccess);
  EXPECT_EQ(USBGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(usbSwitch->Received().size(), 4u);
  EXPECT_EQ(platform::live::Count("IOUSBInterfaceInterface"), 1u) << "the one the record keeps";
  EXPECT_EQ(platform::live::Count("IOCFPlugInInterface"), 0u);
  EXPECT_EQ(platform::live::Count("IOUSBDeviceInterface"), 1u);
  EXPECT_EQ(platform::live::Count("IOIterator"), 0u) << "every interface iterator is released";
  // Released here, ahead of TearDown, so that the counts can show nothing stays behind once the
  // record lets go.
  ReleaseRecord(device);
  EXPECT_EQ(platform::live::Count("IOUSBInterfaceInterface"), 0u);
  EXPECT_EQ(platform::live::Count("IORegistryEntry"), 0u) << "every interface entry walked is released";
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

// The search opens and closes the interface it keeps; the write opens it again, and that second
// open can fail on its own.
TEST_F(USBTransport, InterfaceThatCannotBeOpenedForTheWriteIsReportedAndNothingWritten) {
  Plug(Pipes({{kUSBOut}}));
  // The final 1 lets one open pass before the fault strikes: the search's open succeeds and the
  // one for the write fails.
  faults::Inject("USBInterfaceOpen", kIOReturnExclusiveAccess, 1, &usbSwitch->InterfaceEntry(0), 1);
  std::string written = SendPort(1, kIOReturnExclusiveAccess);
  EXPECT_EQ(written, kOneConfiguration + "USBGetInterfaceInterface: Got 1 Pipes\n" + PipeLine(kUSBOut, 1) + Found(1) +
                         "USBTransferData: unable to open interface. ret = e00002c5\n");
  EXPECT_TRUE(usbSwitch->Received().empty());
  EXPECT_EQ(faults::Calls("USBInterfaceOpen"), 2);
  EXPECT_EQ(faults::Calls("USBInterfaceClose"), 1) << "only the search's open is closed";

  // The fault is used up, so the same record works again, and the new search replaces the
  // interface kept by the failed command instead of adding a second one.
  SendPort(2, kIOReturnSuccess);
  ASSERT_EQ(usbSwitch->Received().size(), 1u) << "the next command goes through";
  EXPECT_EQ(platform::live::Count("IOUSBInterfaceInterface"), 1u) << "the one the record keeps";
}
