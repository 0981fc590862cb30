/*
 * Drives a simulated USB switch through the IOKit device and interface calls and compares its
 * answers with its own record of what reached it. Commands go out as eight-byte messages on an OUT
 * pipe, and the state comes back inside the serial-number string, read by a control request.
 * USBLink opens the device, and PipeLink then opens one interface of it from the same device
 * pointer. Time is a virtual clock that moves when a test advances it, which drives scanning and
 * stamps the recorded transfers.
 */
#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "system/Clock.h"

using namespace iokit_testing;
using platform::devices::SimulatedUSBSwitch;
using platform::devices::Transfer;
namespace vclock = platform::clock;

namespace {

using Bytes = std::vector<UInt8>;

// A command is eight bytes long: the code, its argument and six zeros.
Bytes Message(UInt8 code, UInt8 argument = 0) { return {code, argument, 0, 0, 0, 0, 0, 0}; }

// The USB device interface of a switch, opened, and the interfaces of its configuration.
class USBLink {
 public:
  // Takes over the caller's reference to the service and releases it once the device interface is
  // made. The result of opening is kept rather than asserted, so a test can examine a refusal.
  explicit USBLink(io_service_t service)
      : device(Open<IOUSBDeviceInterface182>(service, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID)) {
    IOObjectRelease(service);
    opened = (*device)->USBDeviceOpen(device);
  }
  USBLink() : USBLink(First(kIOUSBDeviceClassName)) {}
  ~USBLink() {
    (*device)->USBDeviceClose(device);
    (*device)->Release(device);
  }

  // Sends one control request on the default pipe. The buffer is filled with 0xEE first and then
  // cut to the length the device reports as transferred, so a short answer shows as a short reply
  // and a stalled request as an empty one.
  IOReturn Request(UInt8 type, UInt8 request, UInt16 value, UInt16 index, UInt16 length, Bytes& reply) {
    reply.assign(length, 0xEE);
    IOUSBDevRequest setup{type, request, value, index, length, reply.data(), 0};
    IOReturn status = (*device)->DeviceRequest(device, &setup);
    reply.resize(setup.wLenDone);
    return status;
  }
  // The string descriptor, read as the program reads the status.
  Bytes String(UInt8 index, IOReturn* status = nullptr) {
    Bytes reply;
    // A standard GET_DESCRIPTOR request: type 3 (string) in the high byte of the value, the
    // string's index in the low byte, and US English as the language. Eight bytes hold the
    // two-byte header and three UTF-16 units.
    IOReturn result = Request(0x80, 6, 0x0300 | index, 0x0409, 8, reply);
    if (status) *status = result;
    return reply;
  }
  // The status bytes of the serial-number string: reply bytes 2 to 7.
  Bytes Status() {
    // Skips the descriptor's length and type bytes. Each call adds one entry to the switch's
    // recorded requests, which matters to tests that count them.
    Bytes reply = String(3);
    return Bytes(reply.begin() + 2, reply.end());
  }

  IOUSBDeviceInterface182** device;
  IOReturn opened;
};

// The interface interface of the configuration's interface of the index, opened.
class PipeLink {
 public:
  explicit PipeLink(IOUSBDeviceInterface182** device, size_t index = 0) {
    // Matches any interface, so index counts through all those of the configuration.
    IOUSBFindInterfaceRequest request{kIOUSBFindInterfaceDontCare, kIOUSBFindInterfaceDontCare,
                                      kIOUSBFindInterfaceDontCare, kIOUSBFindInterfaceDontCare};
    io_iterator_t iterator = 0;
    (*device)->CreateInterfaceIterator(device, &request, &iterator);
    io_service_t service = 0;
    // Steps to the wanted interface and releases those passed over: for index 1 the first is
    // released and the second kept.
    for (size_t i = 0; i <= index; ++i) {
      if (service) IOObjectRelease(service);
      service = IOIteratorNext(iterator);
    }
    IOObjectRelease(iterator);
    interface =
        Open<IOUSBInterfaceInterface182>(service, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID182);
    IOObjectRelease(service);
    (*interface)->USBInterfaceOpen(interface);
  }
  ~PipeLink() {
    (*interface)->USBInterfaceClose(interface);
    (*interface)->Release(interface);
  }

  // The pipe is numbered from 1 within this interface, which may differ from its endpoint number
  // on the device.
  IOReturn Write(UInt8 pipe, Bytes message) {
    return (*interface)->WritePipe(interface, pipe, message.data(), static_cast<UInt32>(message.size()));
  }
  // Direction, number, transfer type, maximum packet size and interval, or the failure.
  IOReturn Properties(UInt8 pipe, std::array<int, 5>& properties) {
    // Starts from all-ones values, so an output the call leaves unwritten cannot pass for a real
    // property.
    UInt8 direction = 0xFF, number = 0xFF, type = 0xFF, interval = 0xFF;
    UInt16 packet = 0xFFFF;
    IOReturn status = (*interface)->GetPipeProperties(interface, pipe, &direction, &number, &type, &packet, &interval);
    properties = {direction, number, type, packet, interval};
    return status;
  }

  IOUSBInterfaceInterface182** interface = nullptr;
};

TEST(USBSwitch, CarriesItsStateInTheSerialNumberString) {
  SimulatedUSBSwitch::Options other;
  other.ports = 2;
  other.port = 1;
  // Bit n of the mask stands for port n, counted from 0; 0b10 makes port 1 the one that can be
  // selected.
  other.availablePorts = 0b10;
  other.hasBuzzer = false;
  other.buzzer = false;
  other.autoScan = true;
  other.scanPeriod = 12;
  other.audioBound = false;
  other.audioPort = 1;
  struct Case {
    SimulatedUSBSwitch::Options options;
    Bytes status;
  };
  // In the second case the fifth status byte is 0x2C: the low four bits are the scan period 12,
  // bit 4 is clear with the buzzer off, bits 5 and 6 hold audio port 1, and bit 7 is clear because
  // audio is not bound.
  for (const Case& test :
       std::vector<Case>{{{}, {0x00, 0x01, 0xF5, 0x01, 0x92, 0x01}}, {other, {0x01, 0x01, 0x2A, 0x01, 0x2C, 0x01}}}) {
    SimulatedUSBSwitch usb(test.options);
    usb.Attach();
    USBLink link;
    IOReturn status = 0;
    EXPECT_EQ(link.String(3, &status), (Bytes{8, 3, test.status[0], test.status[1], test.status[2], test.status[3],
                                              test.status[4], test.status[5]}));
    EXPECT_EQ(status, kIOReturnSuccess);
    // Each character carries one state byte in its low half and 0x01 in its high half. Sent low
    // byte first, port 0 becomes 0x00 0x01, which is why every second status byte is 1.
    EXPECT_EQ(usb.SerialNumber(), (std::u16string{static_cast<char16_t>(test.status[0] | 0x100),
                                                  static_cast<char16_t>(test.status[2] | 0x100),
                                                  static_cast<char16_t>(test.status[4] | 0x100)}));
  }
}

TEST(USBSwitch, RecordsEachRequestAsItsSetupBytes) {
  SimulatedUSBSwitch usb;
  usb.Attach();
  USBLink link;
  // Moves the clock off zero, so the stamps below show the time of the request and not a default.
  vclock::Advance(3 * vclock::kPerTick);
  link.String(3);
  IOReturn status = 0;
  // String 0 is the list of languages: four bytes in all, type 3, then 0x0409 with its low byte
  // first.
  EXPECT_EQ(link.String(0, &status), (Bytes{4, 3, 0x09, 0x04}));
  EXPECT_TRUE(link.String(5, &status).empty());
  EXPECT_EQ(status, kIOUSBPipeStalled);
  Bytes reply;
  EXPECT_EQ(link.Request(0x80, 0, 0, 0, 2, reply), kIOUSBPipeStalled) << "GET_STATUS is not answered";
  const vclock::Time tick3 = 3 * vclock::kPerTick;
  // Each record holds pipe 0, the eight setup bytes and the time. Value, index and length are sent
  // low byte first, so a length of 8 becomes 0x08 0x00. Stalled requests are recorded as well.
  EXPECT_EQ(usb.Requests(), (std::vector<Transfer>{{0, {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0x08, 0x00}, tick3},
                                                   {0, {0x80, 0x06, 0x00, 0x03, 0x09, 0x04, 0x08, 0x00}, tick3},
                                                   {0, {0x80, 0x06, 0x05, 0x03, 0x09, 0x04, 0x08, 0x00}, tick3},
                                                   {0, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, tick3}}));
}

// The status bytes after each message on the OUT pipe.
TEST(USBSwitch, EachCommandChangesItsPartOfTheStatus) {
  const Bytes initial = {0x00, 0x01, 0xF5, 0x01, 0x92, 0x01};
  // The changes map a status byte's index to its value after all the messages have been sent; an
  // empty map means the status ends as it began.
  struct Case {
    std::vector<Bytes> messages;
    std::map<size_t, UInt8> changes;
  };
  // Message 5 with argument 3 puts 3 in bits 5 and 6 and clears bit 7, so 0x92 becomes 0x72;
  // message 4 then sets bit 7 again, giving 0xF2. Selecting port 4, codes 9 and 0, and a
  // seven-byte message leave the status alone, though the writes succeed and are recorded.
  for (const Case& test : std::vector<Case>{
           {{Message(1, 2)}, {{0, 0x02}}},
           {{Message(1, 4)}, {}},
           {{Message(3)}, {{4, 0x82}}},
           {{Message(3), Message(2)}, {}},
           {{Message(5, 3)}, {{4, 0x72}}},
           {{Message(5, 3), Message(4)}, {{4, 0xF2}}},
           {{Message(6, 12)}, {{4, 0x9C}}},
           {{Message(7)}, {{2, 0xFD}}},
           {{Message(7), Message(8)}, {}},
           {{Message(9, 1), Message(0, 1)}, {}},
           {{{1, 2, 0, 0, 0, 0, 0}}, {}},
       }) {
    SimulatedUSBSwitch usb;
    usb.Attach();
    USBLink link;
    PipeLink pipes(link.device);
    // Pipe 2 is the OUT pipe of the default layout.
    for (const Bytes& message : test.messages) ASSERT_EQ(pipes.Write(2, message), kIOReturnSuccess);
    Bytes expected = initial;
    for (auto [byte, value] : test.changes) expected[byte] = value;
    EXPECT_EQ(link.Status(), expected) << "message " << int{test.messages.back()[0]};
    EXPECT_EQ(usb.Received().size(), test.messages.size());
    // The expected time is 0, so nothing in this test may advance the clock before the write.
    EXPECT_EQ(usb.Received().back(), (Transfer{2, test.messages.back(), 0}));
  }
}

TEST(USBSwitch, ItsHIDEntryCarriesTheSerialNumberOfItsFirstState) {
  SimulatedUSBSwitch::Options options;
  // The registry entry keeps the string made for port 3 (0x0103), while the switch's current
  // string follows the later selection of port 1 (0x0101).
  options.port = 3;
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  {
    USBLink link;
    PipeLink pipes(link.device);
    pipes.Write(2, Message(1, 1));
  }
  io_service_t service = First(kIOHIDDeviceKey);
  auto serial =
      static_cast<CFStringRef>(IORegistryEntryCreateCFProperty(service, CFSTR(kIOHIDSerialNumberKey), nullptr, 0));
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(CFStringGetLength(serial), 3);
  EXPECT_EQ(CFStringGetCharacterAtIndex(serial, 0), 0x0103);
  EXPECT_EQ(usb.SerialNumber()[0], 0x0101);
  EXPECT_EQ(IntegerProperty(service, kIOHIDVendorIDKey), 0x0CF6);
  // -1 is what IntegerProperty() gives for a property that the entry does not have.
  EXPECT_EQ(IntegerProperty(service, kIOHIDMaxFeatureReportSizeKey), -1);
  CFRelease(serial);
  IOObjectRelease(service);
}

TEST(USBSwitch, DescribesItsConfigurationAndTakesItsSelection) {
  SimulatedUSBSwitch::Options options;
  options.interfaces = {{kUSBIn, kUSBIn, kUSBOut}};
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  USBLink link;
  UInt8 count = 0;
  ASSERT_EQ((*link.device)->GetNumberOfConfigurations(link.device, &count), kIOReturnSuccess);
  ASSERT_EQ(count, 1);
  IOUSBConfigurationDescriptorPtr descriptor = nullptr;
  ASSERT_EQ((*link.device)->GetConfigurationDescriptorPtr(link.device, 0, &descriptor), kIOReturnSuccess);
  auto* bytes = reinterpret_cast<const UInt8*>(descriptor);
  // The total length of 39 is 9 for the configuration, 9 for the interface and 7 for each of three
  // endpoints. Bit 7 of an endpoint address marks an IN pipe, hence 0x81 and 0x82 but 0x03 for the
  // OUT pipe.
  EXPECT_EQ(Bytes(bytes, bytes + descriptor->wTotalLength),
            (Bytes{0x09, 0x02, 39,   0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  //
                   0x09, 0x04, 0x00, 0x00, 0x03, 0x03, 0x00, 0x00, 0x00,  //
                   0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A,              //
                   0x07, 0x05, 0x82, 0x03, 0x08, 0x00, 0x0A,              //
                   0x07, 0x05, 0x03, 0x03, 0x08, 0x00, 0x0A}));
  EXPECT_EQ((*link.device)->GetConfigurationDescriptorPtr(link.device, 1, &descriptor), kIOReturnBadArgument);

  // The order of the selections matters. Configuration 1 is active at first, so choosing it sends
  // nothing; once configuration 0 has been selected, choosing 1 again does send a request. The
  // refused selection of 2 is recorded too.
  EXPECT_EQ((*link.device)->SetConfiguration(link.device, 1), kIOReturnSuccess);
  EXPECT_TRUE(usb.Requests().empty()) << "the active configuration is selected without a request";
  EXPECT_EQ((*link.device)->SetConfiguration(link.device, 2), kIOUSBPipeStalled);
  EXPECT_EQ((*link.device)->SetConfiguration(link.device, 0), kIOReturnSuccess);
  EXPECT_EQ((*link.device)->SetConfiguration(link.device, 1), kIOReturnSuccess);
  EXPECT_EQ(usb.Requests(), (std::vector<Transfer>{{0, {0x00, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
                                                   {0, {0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
                                                   {0, {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 0}}));
}

TEST(USBSwitch, MayHaveNoConfiguration) {
  SimulatedUSBSwitch::Options options;
  options.configurations = 0;
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  USBLink link;
  // Starts at a value other than the expected 0, to show that the call wrote the count.
  UInt8 count = 0xFF;
  ASSERT_EQ((*link.device)->GetNumberOfConfigurations(link.device, &count), kIOReturnSuccess);
  EXPECT_EQ(count, 0);
  IOUSBConfigurationDescriptorPtr descriptor = nullptr;
  EXPECT_EQ((*link.device)->GetConfigurationDescriptorPtr(link.device, 0, &descriptor), kIOReturnBadArgument);
  EXPECT_EQ((*link.device)->SetConfiguration(link.device, 1), kIOUSBPipeStalled);
}

TEST(USBSwitch, HasThePipesOfItsLayoutNumberedAcrossTheDevice) {
  SimulatedUSBSwitch::Options options;
  options.interfaces = {{kUSBIn}, {kUSBIn, kUSBOut}};
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  USBLink link;
  // Two interfaces of one device are open at once. Pipes count from 1 in each interface, while
  // endpoint numbers run on across the device: pipe 2 of the second interface is endpoint 3.
  PipeLink first(link.device, 0), second(link.device, 1);
  UInt8 endpoints = 0;
  (*second.interface)->GetNumEndpoints(second.interface, &endpoints);
  EXPECT_EQ(endpoints, 2);
  std::array<int, 5> properties{};
  EXPECT_EQ(first.Properties(1, properties), kIOReturnSuccess);
  EXPECT_EQ(properties, (std::array<int, 5>{kUSBIn, 1, kUSBInterrupt, 8, 10}));
  EXPECT_EQ(second.Properties(1, properties), kIOReturnSuccess);
  EXPECT_EQ(properties, (std::array<int, 5>{kUSBIn, 2, kUSBInterrupt, 8, 10}));
  EXPECT_EQ(second.Properties(2, properties), kIOReturnSuccess);
  EXPECT_EQ(properties, (std::array<int, 5>{kUSBOut, 3, kUSBInterrupt, 8, 10}));

  // The arguments are the interface's index, the pipe and the status to return. The failure lasts
  // over repeated calls and touches neither the interface's other pipe nor the first interface.
  usb.FailPipeProperties(1, 1, kIOReturnNotResponding);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(second.Properties(1, properties), kIOReturnNotResponding);
  EXPECT_EQ(second.Properties(2, properties), kIOReturnSuccess);
  EXPECT_EQ(first.Properties(1, properties), kIOReturnSuccess);
}

TEST(USBSwitch, AnswersDescriptorsShorterWhenTold) {
  SimulatedUSBSwitch usb;
  usb.ShortenDescriptors(4);
  usb.Attach();
  USBLink link;
  Bytes reply;
  ASSERT_EQ(link.Request(0x80, 6, 0x0303, 0x0409, 8, reply), kIOReturnSuccess);
  // The answer is cut to four bytes, yet its first byte still gives the full length of 8, so a
  // reader has to go by the transferred length.
  EXPECT_EQ(reply, (Bytes{8, 3, 0x00, 0x01}));
  // Uses a buffer of its own because Request() trims its reply; here the bytes past the fourth
  // must still be 0xEE.
  UInt8 buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  IOUSBDevRequest request{0x80, 6, 0x0303, 0x0409, 8, buffer, 0};
  ASSERT_EQ((*link.device)->DeviceRequest(link.device, &request), kIOReturnSuccess);
  EXPECT_EQ(request.wLenDone, 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{8, 3, 0x00, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(USBSwitch, RefusesToOpenAndFailsWritesWhenTold) {
  SimulatedUSBSwitch usb;
  usb.Attach();
  {
    USBLink link;
    PipeLink pipes(link.device);
    // One write fails and the next goes through, so just the second is among the received
    // messages.
    usb.FailWrites(1, kIOReturnNotResponding);
    EXPECT_EQ(pipes.Write(2, Message(1, 1)), kIOReturnNotResponding);
    EXPECT_EQ(pipes.Write(2, Message(1, 1)), kIOReturnSuccess);
    EXPECT_EQ(usb.Received().size(), 1u) << "the failed write never reached it";
  }
  usb.RefuseOpen(kIOReturnExclusiveAccess);
  // The device interface is still created when opening is refused, so the call can be tried again
  // on it and is refused again.
  USBLink refused;
  EXPECT_EQ(refused.opened, kIOReturnExclusiveAccess);
  EXPECT_EQ((*refused.device)->USBDeviceOpen(refused.device), kIOReturnExclusiveAccess);
}

TEST(USBSwitch, ScansEveryFiveTimesItsPeriodInSeconds) {
  SimulatedUSBSwitch::Options options;
  // Five times the period of 3 gives 15 seconds a step. The mask 0b0110 allows ports 1 and 2, so
  // scanning goes from port 0 to 1, then 2, then back to 1.
  options.scanPeriod = 3;
  options.availablePorts = 0b0110;
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  USBLink link;
  PipeLink pipes(link.device);
  pipes.Write(2, Message(7));
  // Stops just short of the 15 seconds; the next 0.1 second completes them and moves the
  // selection.
  vclock::Advance(vclock::FromSeconds(14.9));
  EXPECT_EQ(usb.SelectedPort(), 0);
  vclock::Advance(vclock::FromSeconds(0.1));
  EXPECT_EQ(usb.SelectedPort(), 1);
  vclock::Advance(vclock::FromSeconds(15));
  EXPECT_EQ(link.Status()[0], 0x02);
  vclock::Advance(vclock::FromSeconds(15));
  EXPECT_EQ(link.Status()[0], 0x01);
}

// The switch's own buttons select a port it has and can select, and say nothing to the computer.
TEST(USBSwitch, ItsOwnButtonSelectsAnAvailablePort) {
  SimulatedUSBSwitch::Options options;
  options.availablePorts = 0b1011;
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  USBLink link;
  usb.PressButton(3);
  EXPECT_EQ(usb.SelectedPort(), 3);
  EXPECT_EQ(link.Status()[0], 0x03);
  // Port 2 exists but is masked out by 0b1011, while 4 and -1 lie outside the mask's four ports.
  // Each press leaves port 3 selected.
  for (int port : {2, 4, -1}) {
    usb.PressButton(port);
    EXPECT_EQ(usb.SelectedPort(), 3) << "port " << port << " cannot be selected";
  }
  usb.PressButton(1);
  EXPECT_EQ(usb.SelectedPort(), 1);
  EXPECT_TRUE(usb.Received().empty());
  EXPECT_EQ(usb.Requests().size(), 1u) << "only the status read above";
}

TEST(USBSwitch, TwoWithTheSameIDsAreBothFoundInTheirOrderOfArrival) {
  SimulatedUSBSwitch::Options second;
  second.port = 2;
  SimulatedUSBSwitch first, other(second);
  first.Attach();
  other.Attach();
  io_iterator_t iterator = 0;
  ASSERT_EQ(IOServiceGetMatchingServices(
                kIOMasterPortDefault,
                Matching(kIOUSBDeviceClassName, {{kUSBVendorID, 0x0CF6}, {kUSBProductID, 0x6B01}}), &iterator),
            kIOReturnSuccess);
  std::vector<UInt8> ports;
  while (io_service_t service = IOIteratorNext(iterator)) {
    // The link releases the service it is given, so the loop does not, and it closes the device at
    // the end of each pass.
    USBLink link(service);
    ports.push_back(link.Status()[0]);
  }
  IOObjectRelease(iterator);
  EXPECT_EQ(ports, (std::vector<UInt8>{0, 2}));
  // By now the links are closed and the iterator released, so no IOKit or Core Foundation object
  // of the kinds Leaks() counts may remain, even with both switches still attached.
  EXPECT_EQ(Leaks(), Counts{});
}

}  // namespace
