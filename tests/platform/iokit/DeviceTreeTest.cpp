/*
 * Builds small device trees from stack-allocated entries and providers, attaches them to the
 * simulated registry, and drives them through the same IOKit calls a client makes. Requests travel
 * from a device interface through the registry to the provider, whose counters or call log show
 * what got through and what the registry answered by itself. Entries hold pointers to their
 * providers and children, so each test terminates its tree before those locals go out of scope.
 * Each test ends by comparing the live object counts, which makes every release part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IOKitTesting.h"
#include "iokit/devices/DeviceTree.h"

using namespace iokit_testing;
namespace devices = platform::devices;

namespace {

// A provider of its own, to show that the registry serves any provider's devices alike.
class Answering : public devices::HIDDevice {
 public:
  // The reply is two bytes, the report ID and a fixed marker, whatever length was asked for. The
  // counter lets a test tell a call that arrived here from one answered earlier.
  IOReturn GetReport(IOHIDReportType, UInt32 reportID, UInt32, UInt32, std::vector<UInt8>& report) override {
    ++calls;
    report = {static_cast<UInt8>(reportID), 0xAB};
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&, UInt32) override {
    ++calls;
    return kIOReturnSuccess;
  }
  int calls = 0;
};

TEST(DeviceTree, AnyProvidersTreeIsServedAndLeftAloneOnceTerminated) {
  Answering answering;
  devices::Entry device{kIOHIDDeviceKey, {{kIOHIDVendorIDKey, int64_t{0x1234}}}, {}, &answering};
  EXPECT_FALSE(devices::IsAttached(device));
  devices::Attach(device);
  // Attaching twice must count as once: the single Terminate below has to undo both.
  devices::Attach(device);
  EXPECT_TRUE(devices::IsAttached(device));

  io_service_t service = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x1234}});
  ASSERT_NE(service, 0u);
  // Every property asked for must match. The entry has the vendor ID but no product ID, so adding
  // one to the query finds nothing.
  EXPECT_EQ(First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x1234}, {kIOHIDProductIDKey, 1}}), 0u);
  io_registry_entry_t parent = 0;
  // The entry was attached as the root of its tree, so it has no parent to give.
  EXPECT_EQ(IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent), kIOReturnNoDevice);

  auto** interface = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  ASSERT_NE(interface, nullptr);
  (*interface)->open(interface, 0);
  UInt8 report[4] = {};
  // The length goes in as the room in the buffer, 4, and comes back as the bytes delivered, 2: the
  // report ID 9 and then 0xAB.
  UInt32 length = sizeof report;
  EXPECT_EQ(
      (*interface)->getReport(interface, kIOHIDReportTypeFeature, 9, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnSuccess);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(report[1], 0xAB);

  devices::Terminate(device);
  EXPECT_FALSE(devices::IsAttached(device));
  EXPECT_EQ(
      (*interface)->getReport(interface, kIOHIDReportTypeFeature, 9, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnNoDevice);
  // Still 1 from the read before termination: the second read was refused without asking the
  // provider.
  EXPECT_EQ(answering.calls, 1);
  // The service reference is still held here, so the entry can be read although lookups no longer
  // find it.
  EXPECT_EQ(IntegerProperty(service, kIOHIDVendorIDKey), 0x1234) << "a terminated entry keeps its properties";
  EXPECT_EQ(First(kIOHIDDeviceKey), 0u);
  (*interface)->close(interface);
  (*interface)->Release(interface);
  IOObjectRelease(service);
  EXPECT_EQ(Leaks(), Counts{});
}

// A device that answers every read with nothing, and success.
class Silent : public devices::HIDDevice, public devices::USBDevice {
 public:
  // Clearing gives a vector of size zero, whose data pointer may be null, so the caller of this
  // method meets success with nothing to copy from.
  IOReturn GetReport(IOHIDReportType, UInt32, UInt32, UInt32, std::vector<UInt8>& report) override {
    report.clear();
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&, UInt32) override { return kIOReturnSuccess; }
  UInt16 VendorID() const override { return 0x1234; }
  UInt16 ProductID() const override { return 1; }
  UInt8 SerialNumberStringIndex() const override { return 3; }
  std::vector<std::vector<UInt8>> Configurations() const override { return {}; }
  IOReturn ControlRequest(const devices::SetupPacket&, std::vector<UInt8>& data) override {
    data.clear();
    return kIOReturnSuccess;
  }
};

TEST(DeviceTree, AnEmptyReplyGivesNoBytesAndLeavesTheBufferAlone) {
  Silent silent;
  // Silent is both a HID and a USB device and would convert to either base; the cast picks the
  // side this entry serves.
  devices::Entry hid{kIOHIDDeviceKey,
                     {{kIOHIDVendorIDKey, int64_t{0x1234}}, {kIOHIDProductIDKey, int64_t{1}}},
                     {},
                     static_cast<devices::HIDDevice*>(&silent)};
  devices::Entry usb{kIOUSBDeviceClassName, {{kUSBVendorID, int64_t{0x1234}}}, {&hid},
                     static_cast<devices::USBDevice*>(&silent)};
  // Attaching the USB entry brings in its child too, which is why the HID lookup below succeeds.
  devices::Attach(usb);

  {
    // The inner scope closes and releases the link before the tree is terminated.
    HIDLink link(0x1234, 1);
    ASSERT_NE(link.device, nullptr);
    // Get returns an empty vector on failure as well, so only the status tells an empty reply from
    // an error. It starts as an error to show that it is really written.
    IOReturn status = kIOReturnError;
    EXPECT_TRUE(link.Get(5, 4, &status).empty());
    EXPECT_EQ(status, kIOReturnSuccess);
  }

  io_service_t usbService = First(kIOUSBDeviceClassName, {{kUSBVendorID, 0x1234}});
  auto** usbDevice = Open<IOUSBDeviceInterface182>(usbService, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID);
  ASSERT_NE(usbDevice, nullptr);
  ASSERT_EQ((*usbDevice)->USBDeviceOpen(usbDevice), kIOReturnSuccess);
  // The filler of nines and the starting wLenDone of 99 make any stray write, or a missing one,
  // visible.
  UInt8 reply[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // A standard USB descriptor read: 0x0303 asks for type 3, a string, at index 3, the index the
  // device gives for its serial number; 0x0409 is the language.
  IOUSBDevRequest request = {0x80, 6, 0x0303, 0x0409, sizeof reply, reply, 99};
  EXPECT_EQ((*usbDevice)->DeviceRequest(usbDevice, &request), kIOReturnSuccess);
  EXPECT_EQ(request.wLenDone, 0u);
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(reply[7], 9);
  (*usbDevice)->USBDeviceClose(usbDevice);
  (*usbDevice)->Release(usbDevice);

  devices::Terminate(usb);
  IOObjectRelease(usbService);
  EXPECT_EQ(Leaks(), Counts{});
}

// A HID device that records what reaches it: its opens and closes, and each transfer's
// length and time-out; it may refuse opens.
class Recording : public devices::HIDDevice {
 public:
  // The call is logged before the refusal is returned, so refused opens appear in the log as well.
  IOReturn OpenWithOptions(UInt32 options) override {
    calls.push_back("open " + std::to_string(options));
    return refusal;
  }
  void Close() override { calls.push_back("close"); }
  // Six bytes come back whatever the length, so a shorter request shows whether the registry cuts
  // the reply to fit.
  IOReturn GetReport(IOHIDReportType, UInt32, UInt32 length, UInt32 timeoutMS, std::vector<UInt8>& report) override {
    calls.push_back("get " + std::to_string(length) + " " + std::to_string(timeoutMS));
    report = {1, 2, 3, 4, 5, 6};
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>& report, UInt32 timeoutMS) override {
    calls.push_back("set " + std::to_string(report.size()) + " " + std::to_string(timeoutMS));
    return kIOReturnSuccess;
  }
  std::vector<std::string> calls;
  IOReturn refusal = kIOReturnSuccess;
};

TEST(DeviceTree, OpensClosesLengthsAndTimeOutsReachTheProvider) {
  Recording recording;
  devices::Entry device{kIOHIDDeviceKey, {{kIOHIDVendorIDKey, int64_t{0x1234}}}, {}, &recording};
  devices::Attach(device);
  io_service_t service = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x1234}});
  // Two interfaces on one service, each with its own open state, stand for two clients competing
  // for the device.
  auto** first = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  auto** second = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_EQ((*first)->open(first, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  EXPECT_EQ((*first)->open(first, kIOHIDOptionsTypeNone), kIOReturnSuccess) << "already open: not opened again";
  EXPECT_EQ((*second)->open(second, kIOHIDOptionsTypeSeizeDevice), kIOReturnExclusiveAccess)
      << "the registry's own rule, before the provider is asked";
  UInt8 buffer[3] = {};
  UInt32 length = sizeof buffer;
  EXPECT_EQ((*first)->getReport(first, kIOHIDReportTypeFeature, 5, buffer, &length, 250, nullptr, nullptr, nullptr),
            kIOReturnSuccess);
  // The provider gave six bytes, but the buffer has room for three, so three are delivered.
  EXPECT_EQ(length, 3u);
  EXPECT_EQ((*first)->setReport(first, kIOHIDReportTypeFeature, 4, buffer, 2, 0, nullptr, nullptr, nullptr),
            kIOReturnSuccess);
  EXPECT_EQ((*first)->close(first), kIOReturnSuccess);

  recording.refusal = kIOReturnNotPrivileged;
  // With the first interface closed, the registry's rule no longer applies; the seize reaches the
  // provider, whose own error comes back unchanged.
  EXPECT_EQ((*second)->open(second, kIOHIDOptionsTypeSeizeDevice), kIOReturnNotPrivileged);
  EXPECT_EQ((*second)->close(second), kIOReturnNotOpen) << "a refused open leaves the interface closed";
  recording.refusal = kIOReturnSuccess;
  EXPECT_EQ((*second)->open(second, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  (*second)->Release(second);  // released while open: the provider hears a close
  // The repeated open and the first seize are missing because the registry answered them. "open 1"
  // is the refused seize, with no close after it; the last pair is the plain open and the release
  // while open.
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"open 0", "get 3 250", "set 2 0", "close", "open 1", "open 0",
                                                        "close"}));

  EXPECT_EQ((*first)->open(first, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  devices::Terminate(device);
  // Closing still succeeds for the client after termination, although the provider is not told.
  EXPECT_EQ((*first)->close(first), kIOReturnSuccess);
  (*first)->Release(first);
  EXPECT_EQ(recording.calls.back(), "open 0") << "nothing reaches the provider once its tree is terminated";
  IOObjectRelease(service);
  EXPECT_EQ(Leaks(), Counts{});
}

// A USB device whose HID child comes and goes, as when the kernel's HID driver is unbound and
// bound again: the HID device arrives and terminates on its own; the USB device stays.
class ChildrenComeAndGo : public NotificationTest {
 protected:
  // The loop must run until the iterator is empty, since IOKit rearms a matching notification only
  // then. Each entry is released, while its interest notification is kept for the test to release
  // at the end.
  static void Arrived(void* refCon, io_iterator_t iterator) {
    auto* self = static_cast<ChildrenComeAndGo*>(refCon);
    while (io_object_t entry = IOIteratorNext(iterator)) {
      ++self->arrivals;
      io_object_t interest = 0;
      IOServiceAddInterestNotification(self->port, entry, kIOGeneralInterest, Terminated, &self->hidTerminations,
                                       &interest);
      self->interests.push_back(interest);
      IOObjectRelease(entry);
    }
  }
  // The refCon is the counter to raise, so one callback serves both the HID and the USB device.
  // Other message types are ignored.
  static void Terminated(void* refCon, io_service_t, natural_t type, void*) {
    if (type == kIOMessageServiceIsTerminated) ++*static_cast<int*>(refCon);
  }

  int arrivals = 0, hidTerminations = 0, usbTerminations = 0;
  std::vector<io_object_t> interests;
};

TEST_F(ChildrenComeAndGo, TheHIDDeviceComesAndGoesAndTheUSBDeviceStays) {
  Answering answering;
  devices::Entry hid{kIOHIDDeviceKey, {{kIOHIDVendorIDKey, int64_t{0x1234}}}, {}, &answering};
  devices::Entry interface{kIOUSBInterfaceClassName, {}, {}, {}};
  devices::Entry usb{kIOUSBDeviceClassName, {{kUSBVendorID, int64_t{0x1234}}}, {&interface}, {}};
  io_iterator_t arrived = 0;
  // The call takes over the matching dictionary's reference, so the test does not release it.
  ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, Matching(kIOHIDDeviceKey), Arrived, this,
                                             &arrived),
            kIOReturnSuccess);
  // Draining the iterator by hand arms the notification. Nothing is attached yet, so arrivals
  // stays 0.
  Arrived(this, arrived);
  devices::Attach(usb);
  io_service_t usbService = First(kIOUSBDeviceClassName);
  io_object_t usbInterest = 0;
  IOServiceAddInterestNotification(port, usbService, kIOGeneralInterest, Terminated, &usbTerminations, &usbInterest);

  devices::AttachChild(hid, interface);  // the wrong way round: the HID device is not in the registry
  // The test edits the children list itself and then tells the registry, here and at each later
  // change, so that the two agree.
  interface.children.push_back(&hid);
  devices::AttachChild(interface, hid);
  devices::AttachChild(interface, hid);
  // Callbacks run when the port's run loop source is performed, so the counters are read after
  // this. One arrival shows that neither the reversed call nor the repeated one counted.
  Deliver();
  EXPECT_EQ(arrivals, 1);
  io_service_t hidService = First(kIOHIDDeviceKey);
  io_registry_entry_t parent = 0;
  ASSERT_EQ(IORegistryEntryGetParentEntry(hidService, kIOServicePlane, &parent), kIOReturnSuccess);
  // IntegerProperty gives -1 for a missing property; the USB device has a vendor ID, so the parent
  // cannot be that device.
  EXPECT_EQ(IntegerProperty(parent, kUSBVendorID), -1) << "the parent is the interface";
  IOObjectRelease(parent);
  IOObjectRelease(hidService);

  devices::TerminateChild(hid);
  std::erase(interface.children, &hid);
  Deliver();
  EXPECT_EQ(hidTerminations, 1);
  EXPECT_EQ(usbTerminations, 0);
  EXPECT_EQ(First(kIOHIDDeviceKey), 0u);
  EXPECT_TRUE(devices::IsAttached(usb));

  interface.children.push_back(&hid);
  devices::AttachChild(interface, hid);
  Deliver();
  EXPECT_EQ(arrivals, 2) << "bound again: a new arrival";
  // Terminating the root takes the HID grandchild with it: its count goes from 1 to 2, and the USB
  // device's from 0 to 1.
  devices::Terminate(usb);
  Deliver();
  EXPECT_EQ(hidTerminations, 2);
  EXPECT_EQ(usbTerminations, 1);

  // One interest was stored for each of the two arrivals, and both outlive the device they watched
  // until released here.
  for (io_object_t interest : interests) IOObjectRelease(interest);
  IOObjectRelease(usbInterest);
  IOObjectRelease(usbService);
  IOObjectRelease(arrived);
  // TearDown destroys the port after the test body, so it still counts as live here.
  EXPECT_EQ(Leaks(), (Counts{{"IONotificationPort", 1}})) << "the fixture's port only";
}

}  // namespace
