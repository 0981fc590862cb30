/*
 * Drives plug-ins and the HID and USB interfaces obtained from them against simulated switches,
 * checking status codes, reference counts and what reaches the switch. The usual path is to attach
 * a switch, look up its registry entry, create a plug-in for that entry, query the plug-in for a
 * device interface and call through it. The plug-in is needed only for the query, so tests often
 * drop it early. Several tests end by comparing leak and misuse counts, which makes the releases
 * before those checks part of the test. The last tests inject faults into single calls.
 */
#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "system/Faults.h"

using namespace iokit_testing;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
namespace faults = platform::faults;
namespace live = platform::live;

namespace {

// Returns null when creation yields nothing, because plugIn starts null and is returned as the
// call left it. The status is reported separately through the optional pointer, so a test can see
// success and a null result together. A non-null result carries a reference that the caller ends
// with Release or IODestroyPlugInInterface.
IOCFPlugInInterface** PlugIn(io_service_t service, CFUUIDRef pluginType, IOReturn* status = nullptr) {
  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = -1;
  IOReturn result = IOCreatePlugInInterfaceForService(service, pluginType, kIOCFPlugInInterfaceID, &plugIn, &score);
  if (status) *status = result;
  return plugIn;
}

// Hands the caller a new reference on success and null otherwise, with the HRESULT stored only on
// request. The Interface argument and the UUID have to name the same interface: the cast to
// LPVOID* hides a mismatch from the compiler.
template <class Interface>
Interface** Query(IOCFPlugInInterface** plugIn, CFUUIDRef id, HRESULT* result = nullptr) {
  Interface** interface = nullptr;
  HRESULT answer = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(id), reinterpret_cast<LPVOID*>(&interface));
  if (result) *result = answer;
  return interface;
}

// Follows one HID interface's count through 1 after the query, 2 after AddRef, 3 after its own
// QueryInterface, then 2, 1 and 0 as the three releases undo them.
TEST(PlugIns, EverythingCreatedIsReleasedExactlyOnce) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  IOCFPlugInInterface** plugIn = PlugIn(service, kIOHIDDeviceUserClientTypeID);
  ASSERT_NE(plugIn, nullptr);
  EXPECT_EQ(live::Count("IOCFPlugInInterface"), 1u);

  auto** device = Query<IOHIDDeviceInterface122>(plugIn, kIOHIDDeviceInterfaceID122);
  ASSERT_NE(device, nullptr);
  // The count reaches 0 here although the device interface is still in use, so that interface
  // holds no reference on the plug-in that made it.
  EXPECT_EQ((*plugIn)->Release(plugIn), 0u);
  EXPECT_EQ(live::Count("IOCFPlugInInterface"), 0u);

  EXPECT_EQ((*device)->open(device, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "outlives its plug-in";
  EXPECT_EQ((*device)->AddRef(device), 2u);
  // Starting from null shows that the pointer compared below was written by QueryInterface.
  auto** same = static_cast<IOHIDDeviceInterface122**>(nullptr);
  EXPECT_EQ((*device)->QueryInterface(device, CFUUIDGetUUIDBytes(kIOHIDDeviceInterfaceID122),
                                      reinterpret_cast<LPVOID*>(&same)),
            S_OK);
  EXPECT_EQ(same, device);
  // Answers 2 because the successful QueryInterface added a third reference, even though it
  // returned the same pointer.
  EXPECT_EQ((*device)->Release(device), 2u);
  EXPECT_EQ((*device)->Release(device), 1u);
  EXPECT_EQ((*device)->close(device), kIOReturnSuccess);
  EXPECT_EQ((*device)->Release(device), 0u);
  // The service is a reference of its own and has to go before the leak check, which expects
  // nothing left over.
  IOObjectRelease(service);
  EXPECT_EQ(Leaks(), Counts{});
  EXPECT_EQ(live::Misuses(), 0u);
}

// Three calls are made on dead objects and each adds one misuse: the open, the second Release and
// the second destroy.
TEST(PlugIns, CallsThroughAReleasedObjectAreMisusesAndFail) {
  SimulatedUSBSwitch usb;
  usb.Attach();
  io_service_t service = First(kIOUSBDeviceClassName);
  IOCFPlugInInterface** plugIn = PlugIn(service, kIOUSBDeviceUserClientTypeID);
  auto** device = Query<IOUSBDeviceInterface182>(plugIn, kIOUSBDeviceInterfaceID);
  EXPECT_EQ(IODestroyPlugInInterface(plugIn), kIOReturnSuccess);
  EXPECT_EQ((*device)->Release(device), 0u);
  // Taken as a baseline: the proper teardown up to here counts as no misuse, so the 3 below comes
  // from the later calls alone.
  EXPECT_EQ(live::Misuses(), 0u);

  EXPECT_NE((*device)->USBDeviceOpen(device), kIOReturnSuccess);
  // The return value is 0, just as for the valid last release above, so only the misuse count
  // tells the two apart.
  EXPECT_EQ((*device)->Release(device), 0u);
  EXPECT_NE(IODestroyPlugInInterface(plugIn), kIOReturnSuccess);
  EXPECT_EQ(live::Misuses(), 3u);
  IOObjectRelease(service);
}

// Each switch shows up both as a USB device and as a HID device, but only one of its two entries
// accepts a device plug-in. The HID switch accepts it on the HID entry, the USB switch on the USB
// device entry.
TEST(PlugIns, AnEntryOffersOnlyItsOwnUserClientAndInterface) {
  SimulatedHIDSwitch hid;
  SimulatedUSBSwitch usb;
  hid.Attach();
  usb.Attach();
  // With both switches attached a class alone would match two entries, so the vendor ID picks the
  // switch: 0x10D5 for the HID one, 0x0CF6 for the USB one.
  io_service_t hidService = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x10D5}});
  io_service_t plainUSBDevice = First(kIOUSBDeviceClassName, {{kUSBVendorID, 0x10D5}});
  io_service_t usbDevice = First(kIOUSBDeviceClassName, {{kUSBVendorID, 0x0CF6}});
  io_service_t plainHID = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x0CF6}});

  struct Case {
    io_service_t service;
    CFUUIDRef pluginType;
    IOReturn expected;
  };
  // The refusals differ in kind: a real entry with the wrong client type is unsupported, while a
  // null service is a bad argument.
  for (const Case& test : std::vector<Case>{
           {hidService, kIOHIDDeviceUserClientTypeID, kIOReturnSuccess},
           {hidService, kIOUSBDeviceUserClientTypeID, kIOReturnUnsupported},
           {usbDevice, kIOUSBDeviceUserClientTypeID, kIOReturnSuccess},
           {usbDevice, kIOUSBInterfaceUserClientTypeID, kIOReturnUnsupported},
           {plainUSBDevice, kIOUSBDeviceUserClientTypeID, kIOReturnUnsupported},
           {plainHID, kIOHIDDeviceUserClientTypeID, kIOReturnUnsupported},
           {IO_OBJECT_NULL, kIOHIDDeviceUserClientTypeID, kIOReturnBadArgument},
       }) {
    IOReturn status = 0;
    IOCFPlugInInterface** plugIn = PlugIn(test.service, test.pluginType, &status);
    EXPECT_EQ(status, test.expected);
    // Ties pointer and status together, so a refused creation may not leave a plug-in behind.
    EXPECT_EQ(plugIn != nullptr, test.expected == kIOReturnSuccess);
    // The cases that succeed create a plug-in that would otherwise show up in the leak check at
    // the end.
    if (plugIn) IODestroyPlugInInterface(plugIn);
  }
  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = 0;
  // Creation has to ask for the plug-in interface itself. Naming the device interface here is
  // refused, even though the same plug-in would answer a later query for it.
  EXPECT_EQ(IOCreatePlugInInterfaceForService(hidService, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122,
                                              &plugIn, &score),
            kIOReturnUnsupported);

  plugIn = PlugIn(hidService, kIOHIDDeviceUserClientTypeID);
  // Starts as success so that E_NOINTERFACE below has to come from the query.
  HRESULT result = S_OK;
  EXPECT_EQ(Query<IOUSBDeviceInterface182>(plugIn, kIOUSBDeviceInterfaceID, &result), nullptr);
  EXPECT_EQ(result, E_NOINTERFACE);
  // Asking a plug-in for its own interface returns the same pointer with one more reference, which
  // is why a Release and a destroy both follow.
  auto** self = Query<IOCFPlugInInterface>(plugIn, kIOCFPlugInInterfaceID, &result);
  EXPECT_EQ(self, plugIn);
  (*self)->Release(self);
  IODestroyPlugInInterface(plugIn);

  for (io_service_t service : {hidService, plainUSBDevice, usbDevice, plainHID}) IOObjectRelease(service);
  EXPECT_EQ(Leaks(), Counts{});
  EXPECT_EQ(live::Misuses(), 0u);
}

// The plug-in and the link are made while the switch is attached. After termination, transfers,
// opening, queries and new plug-ins all answer kIOReturnNoDevice.
TEST(PlugIns, AfterTheDeviceIsGoneItsInterfacesAnswerNoDevice) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  IOCFPlugInInterface** plugIn = PlugIn(service, kIOHIDDeviceUserClientTypeID);
  // Has to come before Terminate, since the test needs an interface that was obtained while the
  // device was still there.
  HIDLink link(0x10D5, 0x5500);
  ASSERT_NE(link.device, nullptr);

  hid.Terminate();
  // Zero means success, so a call that forgot to report its status would fail the check below.
  IOReturn status = 0;
  link.Get(5, 4, &status);
  EXPECT_EQ(status, kIOReturnNoDevice);
  EXPECT_EQ(link.Set({4, 0x81, 1, 0, 0, 0, 0, 0}), kIOReturnNoDevice);
  EXPECT_EQ((*link.device)->open(link.device, 0), kIOReturnNoDevice);
  HRESULT result = S_OK;
  EXPECT_EQ(Query<IOHIDDeviceInterface122>(plugIn, kIOHIDDeviceInterfaceID122, &result), nullptr);
  EXPECT_EQ(result, kIOReturnNoDevice);
  // The service name is still held, so this is refused because the device is gone and not because
  // the name is invalid.
  EXPECT_EQ(PlugIn(service, kIOHIDDeviceUserClientTypeID, &status), nullptr);
  EXPECT_EQ(status, kIOReturnNoDevice);
  // Shows that the Set above was turned away before any report reached the switch.
  EXPECT_TRUE(hid.Received().empty());
  IODestroyPlugInInterface(plugIn);
  IOObjectRelease(service);
}

// Goes through the refusals first, then a successful read into a short buffer, and last a second
// interface opened beside the first.
TEST(HIDDeviceInterface, TransfersNeedItOpenAndAreSynchronous) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  auto** device = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  UInt8 report[8] = {};
  UInt32 length = sizeof report;
  EXPECT_EQ((*device)->getReport(device, kIOHIDReportTypeFeature, 4, report, &length, 0, nullptr, nullptr, nullptr),
            kIOReturnNotOpen);
  // Closing without an open is reported as an error rather than ignored.
  EXPECT_EQ((*device)->close(device), kIOReturnNotOpen);
  EXPECT_EQ((*device)->open(device, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  EXPECT_EQ((*device)->open(device, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "opening again is harmless";
  auto done = [](void*, IOReturn, void*, void*, UInt32) {};
  // Passing a callback asks for an asynchronous transfer, which this interface refuses. The
  // remaining calls pass null and complete before they return.
  EXPECT_EQ((*device)->getReport(device, kIOHIDReportTypeFeature, 4, report, &length, 0, done, nullptr, nullptr),
            kIOReturnUnsupported);
  // The length is both input and output, so a null pointer for it is rejected even with the device
  // open.
  EXPECT_EQ((*device)->getReport(device, kIOHIDReportTypeFeature, 4, report, nullptr, 0, nullptr, nullptr, nullptr),
            kIOReturnBadArgument);
  // kIOHIDReportTypeCount is the number of report types and thus one past the last valid one,
  // which makes it the nearest value out of range.
  EXPECT_EQ((*device)->getReport(device, kIOHIDReportTypeCount, 4, report, &length, 0, nullptr, nullptr, nullptr),
            kIOReturnBadArgument);
  // None of the five refused reads got as far as the switch.
  EXPECT_TRUE(hid.Reads().empty());

  // The buffer has 3 bytes but length claims 2, so the third byte serves as a guard. It must still
  // hold 0xEE after the read, while the first byte becomes the report ID 4.
  UInt8 small[3] = {0xEE, 0xEE, 0xEE};
  length = 2;
  ASSERT_EQ((*device)->getReport(device, kIOHIDReportTypeFeature, 4, small, &length, 0, nullptr, nullptr, nullptr),
            kIOReturnSuccess);
  EXPECT_EQ(length, 2u) << "no more than the buffer holds";
  EXPECT_EQ(small[0], 4);
  EXPECT_EQ(small[2], 0xEE);

  // The first interface is still open here, which is what makes the second open a test of sharing.
  IOHIDDeviceInterface122** second =
      Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  EXPECT_EQ((*second)->open(second, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "not seized: shared";
  for (auto** interface : {device, second}) {
    (*interface)->close(interface);
    (*interface)->Release(interface);
  }
  IOObjectRelease(service);
}

// Exclusion works both ways: a seizing open fails while another interface has the device open, and
// a plain open fails while it is seized.
TEST(HIDDeviceInterface, ASeizingOpenHoldsTheDeviceAlone) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  auto** shared = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  auto** seizing = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  ASSERT_EQ((*shared)->open(shared, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  EXPECT_EQ((*seizing)->open(seizing, kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess)
      << "another interface holds it open";
  (*shared)->close(shared);
  // The same call that failed above now succeeds, the only change being that the other interface
  // was closed.
  EXPECT_EQ((*seizing)->open(seizing, kIOHIDOptionsTypeSeizeDevice), kIOReturnSuccess);
  EXPECT_EQ((*shared)->open(shared, kIOHIDOptionsTypeNone), kIOReturnExclusiveAccess) << "seized";
  (*seizing)->close(seizing);
  EXPECT_EQ((*shared)->open(shared, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "given back by the close";
  // The seizing interface is already closed, so its close here has nothing to do and its result is
  // not checked.
  for (auto** interface : {shared, seizing}) {
    (*interface)->close(interface);
    (*interface)->Release(interface);
  }
  IOObjectRelease(service);
}

// Gives each test an attached switch and an unopened device interface. Tests open the device
// themselves, because several check what happens before that.
class USBDeviceInterface : public testing::Test {
 protected:
  void SetUp() override {
    SimulatedUSBSwitch::Options options;
    // Three interfaces with 1, 2 and 1 endpoints, numbered 0 to 2 in this order. The iteration
    // test and the descriptor length of a later test depend on this layout.
    options.interfaces = {{kUSBIn}, {kUSBIn, kUSBOut}, {kUSBOut}};
    usb = std::make_unique<SimulatedUSBSwitch>(options);
    usb->Attach();
    service = First(kIOUSBDeviceClassName);
    device = Open<IOUSBDeviceInterface182>(service, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID);
    ASSERT_NE(device, nullptr);
  }
  // Closes whether or not the test left the device open, and the result is ignored for that
  // reason.
  void TearDown() override {
    (*device)->USBDeviceClose(device);
    (*device)->Release(device);
    IOObjectRelease(service);
  }

  // Built in SetUp because its options are filled in there. As a fixture member it outlives
  // TearDown, so the interface is released before the switch is destroyed.
  std::unique_ptr<SimulatedUSBSwitch> usb;
  io_service_t service = 0;
  IOUSBDeviceInterface182** device = nullptr;
};

// Unlike the HID interface, a USB device interface may not be opened twice, not even by the
// interface that already holds it.
TEST_F(USBDeviceInterface, IsOpenedByOneInterfaceAtATime) {
  auto** other = Open<IOUSBDeviceInterface182>(service, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID);
  UInt8 serial[8];
  IOUSBDevRequest request{0x80, 6, 0x0303, 0x0409, sizeof serial, serial, 0};
  // The same request succeeds once the device is open, so this refusal is due to the missing open
  // and not to the request.
  EXPECT_EQ((*device)->DeviceRequest(device, &request), kIOReturnNotOpen);
  EXPECT_EQ((*device)->SetConfiguration(device, 1), kIOReturnNotOpen);
  EXPECT_EQ((*device)->USBDeviceOpen(device), kIOReturnSuccess);
  EXPECT_EQ((*other)->USBDeviceOpen(other), kIOReturnExclusiveAccess);
  EXPECT_EQ((*device)->USBDeviceOpen(device), kIOReturnExclusiveAccess);
  EXPECT_EQ((*device)->DeviceRequest(device, &request), kIOReturnSuccess);
  EXPECT_EQ((*device)->USBDeviceClose(device), kIOReturnSuccess);
  EXPECT_EQ((*other)->USBDeviceOpen(other), kIOReturnSuccess);
  // Dropped without a close on purpose: the last release must give up the open, or the next line
  // would answer kIOReturnExclusiveAccess.
  EXPECT_EQ((*other)->Release(other), 0u);
  EXPECT_EQ((*device)->USBDeviceOpen(device), kIOReturnSuccess) << "released while open, it let go";
}

// Changes the configuration between iterations and then narrows the request field by field.
TEST_F(USBDeviceInterface, IteratesTheInterfacesTheRequestAsksFor) {
  // Takes the request by value so that each call passes a fresh one by pointer. The iterator is
  // released after its interface numbers have been collected.
  auto count = [&](IOUSBFindInterfaceRequest request) {
    io_iterator_t iterator = 0;
    EXPECT_EQ((*device)->CreateInterfaceIterator(device, &request, &iterator), kIOReturnSuccess);
    std::vector<int> numbers = Walk(iterator, kUSBInterfaceNumber);
    IOObjectRelease(iterator);
    return numbers;
  };
  constexpr UInt16 any = kIOUSBFindInterfaceDontCare;
  // Runs before USBDeviceOpen: listing interfaces does not need the device open, whereas setting a
  // configuration does.
  EXPECT_EQ(count({any, any, any, any}), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ((*device)->USBDeviceOpen(device), kIOReturnSuccess);
  ASSERT_EQ((*device)->SetConfiguration(device, 0), kIOReturnSuccess);
  EXPECT_EQ(count({any, any, any, any}), std::vector<int>{}) << "an unconfigured device has no interfaces";
  EXPECT_EQ((*device)->SetConfiguration(device, 2), kIOUSBPipeStalled) << "no such configuration";
  // The failed request leaves the device unconfigured instead of falling back to configuration 1.
  EXPECT_EQ(count({any, any, any, any}), std::vector<int>{});
  ASSERT_EQ((*device)->SetConfiguration(device, 1), kIOReturnSuccess);
  EXPECT_EQ(count({any, any, any, any}), (std::vector<int>{0, 1, 2}));
  // The four fields are class, subclass, protocol and alternate setting. Class 0xFF selects
  // interfaces 1 and 2, while class 3 with zeros in the rest selects interface 0.
  EXPECT_EQ(count({0xFF, any, any, any}), (std::vector<int>{1, 2}));
  EXPECT_EQ(count({3, 0, 0, 0}), (std::vector<int>{0}));
  // Interface 0 matches on class but has no alternate setting 1, so one field that differs is
  // enough to exclude it.
  EXPECT_EQ(count({3, any, any, 1}), (std::vector<int>{}));
}

// The descriptor is fetched before the device is terminated and read afterwards. It belongs to the
// device interface, which TearDown releases, so the test does not free it.
TEST_F(USBDeviceInterface, ConfigurationDescriptorsLiveAsLongAsTheInterface) {
  UInt8 count = 0;
  ASSERT_EQ((*device)->GetNumberOfConfigurations(device, &count), kIOReturnSuccess);
  EXPECT_EQ(count, 1);
  IOUSBConfigurationDescriptorPtr descriptor = nullptr;
  ASSERT_EQ((*device)->GetConfigurationDescriptorPtr(device, 0, &descriptor), kIOReturnSuccess);
  usb->Terminate();
  EXPECT_EQ(descriptor->bConfigurationValue, 1) << "still readable after the device went away";
  EXPECT_EQ(descriptor->bNumInterfaces, 3);
  // One configuration header of 9 bytes, three interface descriptors of 9 and four endpoint
  // descriptors of 7 give 9 + 27 + 28 = 64.
  EXPECT_EQ(descriptor->wTotalLength, 9 + 3 * 9 + 4 * 7);
  // An already fetched pointer stays readable, but fetching it again needs the device.
  EXPECT_EQ((*device)->GetConfigurationDescriptorPtr(device, 0, &descriptor), kIOReturnNoDevice);
}

// Pipes are numbered from 1 in the order of the endpoints, so here 1 and 2 are IN pipes and 3 is
// the OUT pipe. Number 0 is the control pipe.
TEST(USBInterfaceInterface, PipesNeedTheInterfaceOpenAndWritesAnOUTPipe) {
  SimulatedUSBSwitch::Options options;
  options.interfaces = {{kUSBIn, kUSBIn, kUSBOut}};
  SimulatedUSBSwitch usb(options);
  usb.Attach();
  io_service_t service = First(kIOUSBInterfaceClassName);
  auto** interface =
      Open<IOUSBInterfaceInterface182>(service, kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID182);
  ASSERT_NE(interface, nullptr);
  UInt8 message[8] = {1, 2};
  UInt8 endpoints = 0, direction = 0, number = 0, type = 0, interval = 0;
  UInt16 packet = 0;
  // The endpoint count is available before the interface is opened, unlike the pipe properties
  // asked for next.
  EXPECT_EQ((*interface)->GetNumEndpoints(interface, &endpoints), kIOReturnSuccess);
  EXPECT_EQ(endpoints, 3);
  EXPECT_EQ((*interface)->GetPipeProperties(interface, 1, &direction, &number, &type, &packet, &interval),
            kIOReturnNotOpen);
  EXPECT_EQ((*interface)->WritePipe(interface, 3, message, sizeof message), kIOReturnNotOpen);
  ASSERT_EQ((*interface)->USBInterfaceOpen(interface), kIOReturnSuccess);

  // The two numbers just outside the valid range of 1 to 3.
  for (UInt8 pipe : {0, 4}) {
    EXPECT_EQ((*interface)->GetPipeProperties(interface, pipe, &direction, &number, &type, &packet, &interval),
              kIOReturnBadArgument);
  }
  EXPECT_EQ((*interface)->WritePipe(interface, 1, message, sizeof message), kIOReturnBadArgument) << "an IN pipe";
  EXPECT_EQ((*interface)->WritePipe(interface, 0, message, sizeof message), kIOReturnBadArgument) << "the control pipe";
  // Neither refused write may have reached the switch, so the single message counted below is the
  // one sent to pipe 3.
  EXPECT_TRUE(usb.Received().empty());
  EXPECT_EQ((*interface)->WritePipe(interface, 3, message, sizeof message), kIOReturnSuccess);
  EXPECT_EQ(usb.Received().size(), 1u);
  EXPECT_EQ((*interface)->USBInterfaceClose(interface), kIOReturnSuccess);
  (*interface)->Release(interface);
  IOObjectRelease(service);
}

// Faults on device interface calls bind to the switch's entry, so that one switch of two fails.
TEST(DeviceInterfaceFaults, BindToTheEntryOfTheirSwitch) {
  // Only the product ID differs from the defaults, which is what lets each link below pick its own
  // switch.
  SimulatedHIDSwitch::Options second;
  second.productID = 0x5501;
  SimulatedHIDSwitch one, other(second);
  one.Attach();
  other.Attach();
  HIDLink oneLink(0x10D5, 0x5500), otherLink(0x10D5, 0x5501);
  // Bound to the first switch's HID entry and active on each call, so the order of the two reads
  // does not decide which one fails.
  faults::Inject("getReport", kIOReturnTimeout, faults::kEveryCall, &one.HIDDeviceEntry());
  IOReturn status = 0;
  otherLink.Get(5, 4, &status);
  EXPECT_EQ(status, kIOReturnSuccess);
  oneLink.Get(5, 4, &status);
  EXPECT_EQ(status, kIOReturnTimeout);
  EXPECT_TRUE(one.Reads().empty()) << "the fault stops the call before it reaches the switch";
  // The faulted call counts as well as the one that went through, though only the latter read from
  // a switch.
  EXPECT_EQ(faults::Calls("getReport"), 2);
}

}  // namespace

// A call that reports success but yields nothing, as the platform's calls sometimes do.
TEST(PlugIns, AnInjectedSuccessYieldsNothing) {
  // Each of three calls is made to claim success while leaving its output null. A caller that
  // checks only the status would then use a null pointer.
  SimulatedUSBSwitch usb;
  usb.Attach();
  io_service_t service = First(kIOUSBDeviceClassName);

  faults::Inject("IOCreatePlugInInterfaceForService", kIOReturnSuccess);
  // Starts as an error so that the success seen below must have been reported by the call.
  IOReturn status = kIOReturnError;
  EXPECT_EQ(PlugIn(service, kIOUSBDeviceUserClientTypeID, &status), nullptr);
  EXPECT_EQ(status, kIOReturnSuccess);

  // The injected result applied to one call only, so creating the plug-in works this time.
  IOCFPlugInInterface** plugIn = PlugIn(service, kIOUSBDeviceUserClientTypeID);
  ASSERT_NE(plugIn, nullptr);
  faults::Inject("QueryInterface", S_OK);
  HRESULT answer = E_NOINTERFACE;
  auto** device = Query<IOUSBDeviceInterface182>(plugIn, kIOUSBDeviceInterfaceID, &answer);
  EXPECT_EQ(answer, S_OK);
  EXPECT_EQ(device, nullptr);

  device = Query<IOUSBDeviceInterface182>(plugIn, kIOUSBDeviceInterfaceID);
  ASSERT_NE(device, nullptr);
  IODestroyPlugInInterface(plugIn);
  // Replaces the result of a call that would otherwise have filled in the descriptor pointer.
  faults::Inject("GetConfigurationDescriptorPtr", kIOReturnSuccess);
  IOUSBConfigurationDescriptorPtr configuration = nullptr;
  EXPECT_EQ((*device)->GetConfigurationDescriptorPtr(device, 0, &configuration), kIOReturnSuccess);
  EXPECT_EQ(configuration, nullptr);
  (*device)->Release(device);
  IOObjectRelease(service);
  // The faked successes created nothing, so there is nothing to release for them and the leak
  // count stays empty.
  EXPECT_EQ(Leaks(), Counts{});
}
