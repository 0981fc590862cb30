// The Linux device provider against real kernel devices: the simulated switches served over
// USB/IP, enumerated by the guest's kernel, found through udev, driven through hidraw and usbfs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>

#include "IOKitTesting.h"
#include "StderrCapture.h"
#include "carbon/EventLoop.h"
#include "VmTest.h"
#include "hid/HIDTransport.h"
#include "iokit/linux/LinuxDevices.h"
#include "usb/USBTransport.h"

namespace {

using namespace std::chrono_literals;
using iokit_testing::First;
using iokit_testing::HIDLink;
using iokit_testing::IntegerProperty;
using vmtest::PluggedSwitch;
using vmtest::SwitchGadget;
namespace linux_devices = platform::linux_devices;

constexpr int kHIDVendor = 0x10D5, kHIDProduct = 0x5500, kUSBVendor = 0x0CF6, kUSBProduct = 0x6B01;

// An ASSERT returns from this function alone, so after a failed plug the calling test goes on and
// fails at its next wait or check.
void Plug(PluggedSwitch& device) {
  std::string error;
  ASSERT_TRUE(device.Plug(error)) << error;
}

// Returns the property as UTF-16 text, empty when it is absent or does not fit the buffer. The
// optional flag tells an absent property from an empty one. The value is taken to be a string
// without a check of its type.
std::u16string StringProperty(io_registry_entry_t entry, const char* key, bool* present = nullptr) {
  CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef value = IORegistryEntryCreateCFProperty(entry, name, nullptr, 0);
  CFRelease(name);
  if (present) *present = value != nullptr;
  std::u16string text;
  if (value) {
    UInt8 buffer[64] = {};
    if (CFStringGetCString(static_cast<CFStringRef>(value), reinterpret_cast<char*>(buffer), sizeof buffer,
                           kCFStringEncodingUnicode)) {
      // Joins two bytes into one unit, low byte first, so 0x41 0x00 becomes U+0041. It stops at
      // the zero unit or at the end of the buffer.
      for (size_t i = 0; i + 1 < sizeof buffer && (buffer[i] || buffer[i + 1]); i += 2)
        text.push_back(static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8));
    }
    CFRelease(value);
  }
  return text;
}

// The parent comes back with a reference of its own, which the caller has to release.
io_registry_entry_t Parent(io_registry_entry_t entry) {
  io_registry_entry_t parent = 0;
  IORegistryEntryGetParentEntry(entry, kIOServicePlane, &parent);
  return parent;
}

// A device record as discovery and attachment fill it.
DEVICE_DATA HIDRecord() {
  // Zeroing the record first matters: Release frees whatever is not null, and the fields left
  // unset here must read as null. The service reference stays with the record until then.
  DEVICE_DATA device{};
  device.hidService = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, kHIDVendor}, {kIOHIDProductIDKey, kHIDProduct}});
  device.hidDevice = iokit_testing::Open<IOHIDDeviceInterface122>(device.hidService, kIOHIDDeviceUserClientTypeID,
                                                                  kIOHIDDeviceInterfaceID122);
  return device;
}

// The interface field stays null here; if a transfer fills it in later, Release lets it go
// together with the device and the service.
DEVICE_DATA USBRecord() {
  DEVICE_DATA device{};
  device.usbService = First(kIOUSBDeviceClassName, {{kUSBVendorID, kUSBVendor}, {kUSBProductID, kUSBProduct}});
  device.usbDevice = iokit_testing::Open<IOUSBDeviceInterface182>(device.usbService, kIOUSBDeviceUserClientTypeID,
                                                                  kIOUSBDeviceInterfaceID);
  return device;
}

// Resetting the record at the end makes a second call harmless and lets a test fill the same
// variable again.
void Release(DEVICE_DATA& device) {
  if (device.hidDevice) (*device.hidDevice)->Release(device.hidDevice);
  if (device.usbDevice) (*device.usbDevice)->Release(device.usbDevice);
  if (device.usbInterface) (*device.usbInterface)->Release(device.usbInterface);
  if (device.hidService) IOObjectRelease(device.hidService);
  if (device.usbService) IOObjectRelease(device.usbService);
  device = DEVICE_DATA{};
}

// Whether an entry of the class with the properties is in the registry now.
bool Present(const char* className, const std::map<std::string, int>& properties = {}) {
  // The reference is dropped at once; afterwards the value is used just as a number to tell found
  // from not found.
  io_service_t service = First(className, properties);
  IOObjectRelease(service);
  return service != 0;
}

std::vector<UInt8> Bytes(const uint8_t* bytes, size_t count) { return {bytes, bytes + count}; }

// The count includes the "." and ".." entries and the descriptor of the directory being read, so
// it means something only when compared with another call's result.
size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds)) ++count;
    closedir(fds);
  }
  return count;
}

// How many of the process's descriptors are open on device nodes whose path begins so (a node
// removed since shows as its old path).
size_t DescriptorsOn(const std::string& prefix) {
  size_t count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      // readlink does not end its result with a zero. The zeroed buffer and the size one short of
      // it do, so the comparison reads a proper string.
      char target[256] = {};
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).starts_with(prefix)) ++count;
    }
    closedir(fds);
  }
  return count;
}

// Checks what is found for switches that were there before the start, first through the registry
// and then through the program's own transports, and compares the results with what the simulated
// models themselves hold.
VM_TEST(RealSwitches, PresentAtStartWithTheirPropertiesAndTransfers) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  // The second hidraw node exists once the kernel's HID driver has taken both switches. Starting
  // earlier could find one of them missing.
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);

  io_service_t hidService = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, kHIDVendor}, {kIOHIDProductIDKey, kHIDProduct}});
  ASSERT_NE(hidService, 0u);
  EXPECT_EQ(IntegerProperty(hidService, kIOHIDMaxFeatureReportSizeKey), 8);
  // Starts as true so that the check below passes only if the lookup really reported the property
  // as absent.
  bool hasSerial = true;
  StringProperty(hidService, kIOHIDSerialNumberKey, &hasSerial);
  EXPECT_FALSE(hasSerial) << "the HID switch has no serial-number string";
  // The registry is climbed from the HID device to its interface and on to the USB device. Class 3
  // is the HID class of the USB standard. Each step gives a reference that is released below.
  io_registry_entry_t interface = Parent(hidService);
  io_registry_entry_t usbDevice = Parent(interface);
  EXPECT_EQ(IntegerProperty(interface, kUSBInterfaceClass), 3);
  EXPECT_EQ(IntegerProperty(usbDevice, kUSBVendorID), kHIDVendor);
  EXPECT_EQ(IntegerProperty(usbDevice, kUSBProductID), kHIDProduct);
  IOObjectRelease(usbDevice);
  IOObjectRelease(interface);
  IOObjectRelease(hidService);

  // The USB model is a HID device to the kernel too, so it also appears under the HID class with
  // its own vendor and product numbers.
  io_service_t usbHID = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, kUSBVendor}, {kIOHIDProductIDKey, kUSBProduct}});
  ASSERT_NE(usbHID, 0u);
  std::u16string expected;
  usb.Server().WithGadget([&](SwitchGadget& model) {
    expected = static_cast<platform::devices::SimulatedUSBSwitch&>(model.Switch()).SerialNumber();
  });
  EXPECT_EQ(StringProperty(usbHID, kIOHIDSerialNumberKey), expected) << "the serial number read at enumeration";
  IOObjectRelease(usbHID);

  // The program's own transports, on the real devices.
  DEVICE_DATA hidRecord = HIDRecord();
  ASSERT_NE(hidRecord.hidDevice, nullptr);
  EXPECT_EQ(HIDGetDeviceInfo(&hidRecord), kIOReturnSuccess);
  std::array<UInt8, 12> status{};
  hid.Server().WithGadget([&](SwitchGadget& model) {
    status = static_cast<platform::devices::SimulatedHIDSwitch&>(model.Switch()).Status();
  });
  EXPECT_EQ(Bytes(hidRecord.statusBuffer, 12), Bytes(status.data(), 12));
  EXPECT_EQ(HIDSetPortNumber(&hidRecord, 2), kIOReturnSuccess);
  // One message is expected although the status was read just before: reading does not count as
  // received, the port command does.
  auto received = hid.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, 4u);
  EXPECT_EQ(received[0].bytes, (std::vector<UInt8>{4, 0x81, 2, 0, 0, 0, 0, 0}));
  Release(hidRecord);

  DEVICE_DATA usbRecord = USBRecord();
  ASSERT_NE(usbRecord.usbDevice, nullptr);
  EXPECT_EQ(USBGetDeviceInfo(&usbRecord), kIOReturnSuccess);
  EXPECT_EQ(usbRecord.vendorID, kUSBVendor);
  EXPECT_EQ(usbRecord.productID, kUSBProduct);
  std::vector<UInt8> serialBytes;
  // The serial number is compared as the bytes that travel on the bus, low byte first, so U+0041
  // is 0x41 0x00. Six bytes hold three characters.
  for (char16_t unit : expected) serialBytes.insert(serialBytes.end(), {UInt8(unit & 0xFF), UInt8(unit >> 8)});
  EXPECT_EQ(Bytes(usbRecord.statusBuffer, 6), serialBytes);
  EXPECT_EQ(USBSetPortNumber(&usbRecord, 2), kIOReturnSuccess);
  EXPECT_EQ(usbRecord.pipeRef, 2);
  received = usb.Received();
  ASSERT_EQ(received.size(), 1u) << "one message on the OUT pipe, through the HID driver";
  EXPECT_EQ(received[0].target, 2u);
  EXPECT_EQ(received[0].bytes, (std::vector<UInt8>{1, 2, 0, 0, 0, 0, 0, 0}));
  usb.Server().WithGadget([&](SwitchGadget& model) {
    auto& device = static_cast<platform::devices::SimulatedUSBSwitch&>(model.Switch());
    EXPECT_EQ(device.SelectedPort(), 2);
    // A standard request for string descriptor 3 in language 0x0409. The length 8 is the two
    // header bytes of a descriptor plus the six bytes compared above.
    std::vector<UInt8> statusRequest = {0x80, 6, 3, 3, 0x09, 0x04, 8, 0};
    EXPECT_EQ(device.Requests().back().bytes, statusRequest)
        << "the status request was the last to reach the device: the active configuration was selected without one";
  });
  Release(usbRecord);
  linux_devices::Stop();
  // Holds only after the records and services were released and the provider stopped, so the check
  // comes last.
  EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
}

// Arrival and removal notifications of the switches, delivered by the event loop from the
// udev monitor.
class Notifications {
 public:
  // The iterator must be drained once by hand: this counts the devices already present and arms
  // the notification for later ones. A switch plugged in before construction therefore counts as
  // arrived. The matching dictionary is consumed by the call and needs no release.
  Notifications() {
    port = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, IOServiceMatching(kIOHIDDeviceKey), Arrived,
                                     this, &arrivals);
    Arrived(this, arrivals);
  }
  // The interests and the iterator are registered on the port, so they are released before the
  // port is destroyed.
  ~Notifications() {
    Forget();
    IOObjectRelease(arrivals);
    IONotificationPortDestroy(port);
  }
  // Ends the watch on the devices seen so far, so removals that happen after this call are no
  // longer counted for them.
  void Forget() {
    for (io_object_t notification : interests) IOObjectRelease(notification);
    interests.clear();
  }

  // Both counters run on for the life of the object, so tests that plug in several rounds compare
  // them with totals, not with the number of one round.
  int arrived = 0, terminated = 0;

 private:
  // Reads the iterator until it is empty, which arms it again; stopping early would end further
  // notifications. The interest keeps watching after the service reference is released. The
  // object's own address is registered as the context, so it must stay where it is while
  // notifications can come.
  static void Arrived(void* self, io_iterator_t iterator) {
    auto* notifications = static_cast<Notifications*>(self);
    while (io_service_t service = IOIteratorNext(iterator)) {
      ++notifications->arrived;
      io_object_t interest = 0;
      IOServiceAddInterestNotification(notifications->port, service, kIOGeneralInterest, Message, self, &interest);
      notifications->interests.push_back(interest);
      IOObjectRelease(service);
    }
  }
  static void Message(void* self, io_service_t, natural_t type, void*) {
    if (type == kIOMessageServiceIsTerminated) ++static_cast<Notifications*>(self)->terminated;
  }

  IONotificationPortRef port = nullptr;
  io_iterator_t arrivals = 0;
  std::vector<io_object_t> interests;
};

// The same switch is plugged in twice, to show that a removal leaves the provider able to see it
// again. The notifications live in an inner scope so that they are gone before the provider stops
// and the leaks are counted.
VM_TEST(RealSwitches, ArriveAndGoWhileRunning) {
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  {
    Notifications notifications;
    EXPECT_EQ(notifications.arrived, 0);
    PluggedSwitch hid(SwitchGadget::Model::HID, 0);
    for (int round = 1; round <= 2; ++round) {
      Plug(hid);
      ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.arrived == round; })) << "round " << round;
      {
        // The link has its own scope, so it is closed again before the switch is unplugged.
        HIDLink link(kHIDVendor, kHIDProduct);
        ASSERT_NE(link.device, nullptr);
        EXPECT_EQ(link.Get(5, 4).size(), 4u);
      }
      hid.Unplug();
      ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.terminated == round; })) << "round " << round;
      EXPECT_FALSE(Present(kIOUSBDeviceClassName)) << "the registry holds no device";
    }
    EXPECT_EQ(notifications.arrived, 2);
  }
  linux_devices::Stop();
  EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
}

// The provider gives up after 1 s; the bound leaves room for the emulator's own delays on a
// busy machine, and is far below the kernel's five seconds.
constexpr auto kGivenUpWithin = 1500ms;

VM_TEST(RealSwitches, ADeviceThatStopsAnsweringTimesOutWithinASecond) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  {
    DEVICE_DATA record = USBRecord();
    usb.Server().Hang(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(USBGetDeviceInfo(&record), kIOReturnTimeout) << "the status request on the default pipe";
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGivenUpWithin);
    usb.Server().Hang(false);
    // The predicate makes the request itself and is repeated until one succeeds, because the
    // switch may not answer at once after the hang ends.
    EXPECT_TRUE(vmtest::RunLoopUntil([&] { return USBGetDeviceInfo(&record) == kIOReturnSuccess; }))
        << "the request given up on was taken back";
    Release(record);
  }
  {
    HIDLink link(kHIDVendor, kHIDProduct);
    ASSERT_NE(link.device, nullptr);
    hid.Server().Hang(true);
    // Three calls in a row show that the time limit holds for each one even while the kernel is
    // still busy with the request of an earlier call.
    for (int call = 0; call < 3; ++call) {
      auto start = std::chrono::steady_clock::now();
      // Starts as success, so a call that did not report a status would fail the check. The retry
      // below starts from an error for the same reason.
      IOReturn status = kIOReturnSuccess;
      link.Get(5, 4, &status);
      auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(status, kIOReturnTimeout) << "call " << call;
      EXPECT_LT(took, kGivenUpWithin) << "call " << call;
    }
    hid.Server().Hang(false);
    // The kernel gives up on the request it sent after its own five seconds; then the device answers again.
    EXPECT_TRUE(vmtest::RunLoopUntil([&] {
      IOReturn status = kIOReturnError;
      link.Get(5, 4, &status);
      return status == kIOReturnSuccess;
    }));
  }
  linux_devices::Stop();
}

// A request given up on keeps libusb until it has closed its own handle: ended under it, libusb
// aborted the process. With its warnings on, libusb says at its end that nothing was left open.
VM_TEST(RealSwitches, StoppedWhileARequestGivenUpOnStillRunsLibusbEndsAfterIt) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  // libusb reads this variable when its context is made, so it must be set before the start;
  // removing it afterwards keeps it from later starts. Level 2 turns on the warnings the test
  // searches for.
  setenv("LIBUSB_DEBUG", "2", 1);
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  unsetenv("LIBUSB_DEBUG");
  StderrCapture errors;
  DEVICE_DATA record = USBRecord();
  usb.Server().Hang(true);
  EXPECT_EQ(USBGetDeviceInfo(&record), kIOReturnTimeout);
  // The record is released and the provider stopped while the switch still hangs, so the abandoned
  // request is running at that moment. Answering before the stop would take away the case under
  // test.
  Release(record);
  linux_devices::Stop();
  usb.Server().Hang(false);
  // The capture stays open past the end of the request, since the closing messages of libusb come
  // after the stop has returned.
  std::this_thread::sleep_for(2500ms);  // the request ends at libusb's own limit, 1 s
  EXPECT_THAT(errors.Stop(), testing::Not(testing::HasSubstr("left some devices open")));

  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  record = USBRecord();
  EXPECT_TRUE(vmtest::RunLoopUntil([&] { return USBGetDeviceInfo(&record) == kIOReturnSuccess; }))
      << "a new start drives the switch";
  Release(record);
  linux_devices::Stop();
}

VM_TEST(RealSwitches, NoPermissionOnTheDeviceNodeGivesTheClearLine) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  // This style starts the test program anew for the child instead of forking a process that
  // already has threads.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The group is given up before the user, because a process that is no longer root may not change
  // its group. Separate exit codes from 10 to 15 tell which step failed. The child leaves with
  // std::_Exit, which runs no destructors or exit handlers. Other output may stand between the two
  // expected lines.
  EXPECT_EXIT(
      {
        // What a user without the udev rule is: nobody, the nodes root's with mode 0600.
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(10);
        if (linux_devices::Start() != kIOReturnSuccess) std::_Exit(11);
        DEVICE_DATA hidRecord = HIDRecord();
        if (!hidRecord.hidDevice) std::_Exit(12);
        if (HIDGetDeviceInfo(&hidRecord) != kIOReturnNotPrivileged) std::_Exit(13);
        DEVICE_DATA usbRecord = USBRecord();
        if (!usbRecord.usbDevice) std::_Exit(14);
        if (USBGetDeviceInfo(&usbRecord) != kIOReturnNotPrivileged) std::_Exit(15);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "IOKit: no permission to open /dev/hidraw0: the udev rule 70-orrendel.rules is not installed \\(see README, "
      "\"Real switches on Linux\"\\)\n"
      "(.|\n)*IOKit: no permission to open /dev/bus/usb/[0-9]+/[0-9]+: the udev rule");
}

VM_TEST(RealSwitches, ASurveyFindsTheSwitchesAndTellsWhetherTheyCanBeOpened) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  // The survey works without the provider being started.
  auto found = linux_devices::Survey();
  ASSERT_EQ(found.size(), 2u);
  // The order of the results is not relied on: sorting by falling vendor number puts 0x10D5 before
  // 0x0CF6.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.vendorID > b.vendorID; });
  EXPECT_EQ(found[0].vendorID, kHIDVendor);
  EXPECT_EQ(found[0].productID, kHIDProduct);
  EXPECT_EQ(found[1].vendorID, kUSBVendor);
  for (const auto& device : found) {
    ASSERT_EQ(device.nodes.size(), 2u) << "the usbfs node and one hidraw node";
    EXPECT_EQ(device.nodes[0].rfind("/dev/bus/usb/", 0), 0u);
    EXPECT_EQ(device.nodes[1].rfind("/dev/hidraw", 0), 0u);
    EXPECT_EQ(device.openError, 0) << "root may open them";
  }
  // The pattern must match the whole listing, so it allows exactly two lines, in either order.
  EXPECT_THAT(linux_devices::DeviceListing(),
              testing::MatchesRegex("(0x(10D5:0x5500|0CF6:0x6B01) on /dev/bus/usb/[0-9]+/[0-9]+, /dev/hidraw[01]: "
                                    "can be opened\n){2}"));
  // The refusal is expected at the first node, the usbfs one, for the device looked at. The
  // listing goes to stderr because that is where the expected text is searched.
  EXPECT_EXIT(
      {
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(10);
        auto refused = linux_devices::Survey();
        bool denied = refused.size() == 2 && refused[0].openError == EACCES && refused[0].refusedNode == refused[0].nodes[0];
        std::fputs(linux_devices::DeviceListing().c_str(), stderr);
        std::_Exit(denied ? 0 : 11);
      },
      testing::ExitedWithCode(0),
      "cannot be opened \\(/dev/bus/usb/[0-9]+/[0-9]+: Permission denied; the udev rule 70-orrendel.rules is not "
      "installed, see README, \"Real switches on Linux\"\\)");
}

// A descriptor cut short: the kernel's HID driver refuses it, so there is no HID device to
// drive. One whose push is never popped: the driver takes it, and the HID device has no
// "MaxFeatureReportSize".
VM_TEST(RealSwitches, AMalformedReportDescriptorGivesNoFeatureReportSize) {
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  {
    PluggedSwitch cut(SwitchGadget::Model::HID, 0, SwitchGadget::Malformation::kCutShort);
    Plug(cut);
    // Waits for the USB device before looking for a HID device, so that its absence is not merely
    // that of a switch not yet enumerated.
    ASSERT_TRUE(vmtest::RunLoopUntil([] { return Present(kIOUSBDeviceClassName, {{kUSBVendorID, kHIDVendor}}); }))
        << "the USB device enters the registry";
    EXPECT_FALSE(Present(kIOHIDDeviceKey));
    EXPECT_EQ(vmtest::FirstHidraw(), "");
    cut.Unplug();
    // The registry must be empty of the first switch before the next one is plugged in, because
    // the search below asks for a HID device without naming a vendor.
    EXPECT_TRUE(vmtest::RunLoopUntil([] { return !Present(kIOUSBDeviceClassName); }));
  }
  PluggedSwitch open(SwitchGadget::Model::HID, 0, SwitchGadget::Malformation::kPushLeftOpen);
  Plug(open);
  io_service_t hid = 0;
  // The predicate keeps the reference it found in the outer variable, and it is released after the
  // checks.
  ASSERT_TRUE(vmtest::RunLoopUntil([&] { return (hid = First(kIOHIDDeviceKey)) != 0; }));
  EXPECT_EQ(IntegerProperty(hid, kIOHIDVendorIDKey), kHIDVendor);
  EXPECT_EQ(IntegerProperty(hid, kIOHIDMaxFeatureReportSizeKey), -1) << "no such property";
  IOObjectRelease(hid);
  open.Unplug();
  EXPECT_TRUE(vmtest::RunLoopUntil([] { return !Present(kIOUSBDeviceClassName); }));
  linux_devices::Stop();
  EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
}

// The kernel's HID driver let go of the interface and take it again: the HID device entry
// goes and comes back, the USB device stays (its removal notification is not sent).
VM_TEST(RealSwitches, AHIDDriverUnboundAndBoundAgainLeavesTheUSBDevice) {
  PluggedSwitch usb(SwitchGadget::Model::USB, 0);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  {
    Notifications notifications;
    // The switch was plugged in before, so it is counted by the constructor and no event has to be
    // delivered.
    ASSERT_EQ(notifications.arrived, 1);
    io_service_t usbService = First(kIOUSBDeviceClassName, {{kUSBVendorID, kUSBVendor}});
    ASSERT_NE(usbService, 0u);
    int usbTerminated = 0;
    // The helper above watches HID entries alone, so the USB device gets a port and an interest of
    // its own. The callback has no captures, as a C function pointer requires, and reaches the
    // counter through its context.
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    io_object_t interest = 0;
    IOServiceAddInterestNotification(
        port, usbService, kIOGeneralInterest,
        [](void* count, io_service_t, natural_t type, void*) {
          if (type == kIOMessageServiceIsTerminated) ++*static_cast<int*>(count);
        },
        &usbTerminated, &interest);

    // The interface's name in sysfs, as the driver's bind and unbind files take it.
    std::string interfaceName;
    // The bus number depends on how the guest numbers its controllers, so several are tried. In
    // "1-1:1.0" the parts are bus 1, port 1, configuration 1 and interface 0.
    for (const char* candidate : {"1-1:1.0", "2-1:1.0", "3-1:1.0"}) {
      struct stat status;
      if (stat((std::string("/sys/bus/usb/drivers/usbhid/") + candidate).c_str(), &status) == 0) interfaceName = candidate;
    }
    ASSERT_NE(interfaceName, "") << "the interface is held by usbhid";
    auto write = [](const std::string& file, const std::string& text) {
      FILE* out = std::fopen(file.c_str(), "w");
      ASSERT_NE(out, nullptr) << file;
      // The text may stay in the stream's buffer until fclose, which is when it reaches the kernel
      // at the latest; the waits after a write rely on that.
      std::fputs(text.c_str(), out);
      std::fclose(out);
    };
    DEVICE_DATA record = USBRecord();
    // The kernel begins asking for input when the hidraw node is opened, so the growth of this
    // count tells how often the node was opened.
    const int opens = usb.Server().InterruptInRequests();
    EXPECT_EQ(USBSetPortNumber(&record, 2), kIOReturnSuccess) << "the write goes through the HID driver";
    EXPECT_EQ(USBSetPortNumber(&record, 1), kIOReturnSuccess);
    EXPECT_EQ(usb.Server().InterruptInRequests() - opens, 1) << "the hidraw node was opened once";
    EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 1u) << "the hidraw node stays open after the writes";
    write("/sys/bus/usb/drivers/usbhid/unbind", interfaceName);
    ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.terminated == 1; }));
    EXPECT_FALSE(Present(kIOHIDDeviceKey));
    EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 0u) << "the node of the HID device that went was closed";
    write("/sys/bus/usb/drivers/usbhid/bind", interfaceName);
    ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.arrived == 2; }));
    // Gives a wrongly sent removal of the USB device time to be delivered; a check at once could
    // pass before it arrived.
    RunCurrentEventLoop(0.2);
    EXPECT_EQ(usbTerminated, 0) << "the USB device stayed";

    // Uses the record made before the unbinding, so the provider has to find and open the new
    // hidraw node behind an interface that was created earlier.
    EXPECT_EQ(USBSetPortNumber(&record, 3), kIOReturnSuccess) << "the write goes through the HID driver again";
    EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 1u);
    Release(record);
    // Two writes before the unbinding and one after the binding.
    EXPECT_EQ(usb.Received().size(), 3u);
    // The callback writes to a local variable, so the interest and its port must be gone before
    // this scope ends.
    IOObjectRelease(interest);
    IONotificationPortDestroy(port);
    IOObjectRelease(usbService);
  }
  linux_devices::Stop();
  EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
}

// Six switches on six controllers (each controller's hub works on its own) plugged in and out
// together fifty times: three hundred arrivals and removals, with transfers now and then.
VM_TEST(RealSwitches, HundredsOfPlugCyclesLeakNothing) {
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  // Taken after the start, so the descriptors the provider keeps for itself are in both counts and
  // cancel out.
  size_t descriptors = OpenDescriptors();
  {
    Notifications notifications;
    std::vector<std::unique_ptr<PluggedSwitch>> switches;
    for (int controller = 0; controller < 6; ++controller) {
      // One USB model among five HID ones, so the search by its vendor number in the transfer
      // rounds can find no other switch.
      auto model = controller == 1 ? SwitchGadget::Model::USB : SwitchGadget::Model::HID;
      switches.push_back(std::make_unique<PluggedSwitch>(model, 30 * controller));
    }
    PluggedSwitch& usb = *switches[1];
    constexpr int kRounds = 50, kTransfersEvery = 10;
    const int count = static_cast<int>(switches.size());
    for (int round = 1; round <= kRounds; ++round) {
      for (auto& device : switches) Plug(*device);
      // The counters are totals: with six switches, round 3 waits for 18 arrivals, and below for
      // 18 removals.
      ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.arrived == count * round; })) << "round " << round;
      if (round % kTransfersEvery == 0) {
        DEVICE_DATA record = USBRecord();
        EXPECT_EQ(USBGetDeviceInfo(&record), kIOReturnSuccess) << "round " << round;
        EXPECT_EQ(USBSetPortNumber(&record, 1), kIOReturnSuccess) << "round " << round;
        Release(record);
      }
      for (auto& device : switches) device->Unplug();
      ASSERT_TRUE(vmtest::RunLoopUntil([&] { return notifications.terminated == count * round; })) << "round " << round;
      // Without this the list would gain six interests a round and hold them until the end.
      notifications.Forget();
    }
    // Transfers run in rounds 10, 20, 30, 40 and 50, with one port command in each, so five
    // messages arrive.
    EXPECT_EQ(usb.Received().size(), size_t{kRounds / kTransfersEvery});
  }
  // Compared after the inner scope has ended the notifications and the switches, since both came
  // after the first count.
  EXPECT_EQ(OpenDescriptors(), descriptors);
  linux_devices::Stop();
  EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
}

// The program opens and closes the device interface around each transfer; the nodes behind it
// are opened once and stay open until the device goes away.
VM_TEST(RealSwitches, TheNodesAreOpenedOnceAndStayOpenAcrossTransfersUntilTheDeviceGoes) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0), usb(SwitchGadget::Model::USB, 1);
  Plug(hid);
  Plug(usb);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw1", true));
  ASSERT_EQ(linux_devices::Start(), kIOReturnSuccess);
  // Counts before the first transfer, so the differences below show what the transfers caused.
  const int hidOpens = hid.Server().InterruptInRequests(), usbOpens = usb.Server().InterruptInRequests();

  DEVICE_DATA hidRecord = HIDRecord();
  ASSERT_NE(hidRecord.hidDevice, nullptr);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(HIDGetDeviceInfo(&hidRecord), kIOReturnSuccess) << "round " << round;
    EXPECT_EQ(HIDSetPortNumber(&hidRecord, 1 + round), kIOReturnSuccess) << "round " << round;
    EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 1u) << "between the transfers of round " << round;
  }
  EXPECT_EQ(hid.Server().InterruptInRequests() - hidOpens, 1) << "the kernel's HID driver started the device once";

  DEVICE_DATA usbRecord = USBRecord();
  ASSERT_NE(usbRecord.usbDevice, nullptr);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(USBGetDeviceInfo(&usbRecord), kIOReturnSuccess) << "round " << round;
    EXPECT_EQ(USBSetPortNumber(&usbRecord, 1 + round), kIOReturnSuccess) << "round " << round;
    EXPECT_EQ(DescriptorsOn("/dev/bus/usb/"), 1u) << "between the transfers of round " << round;
    // One node belongs to the HID switch, still open from the loop above, and the other to the USB
    // switch, whose port commands go through the HID driver.
    EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 2u) << "between the transfers of round " << round;
  }
  EXPECT_EQ(usb.Server().InterruptInRequests() - usbOpens, 1);
  EXPECT_EQ(usb.Received().size(), 3u);

  // The program's close still means closed: a transfer outside an open is refused.
  UInt8 report[8] = {};
  // The call goes straight to the interface without opening it first. The node below is still open
  // at this point, so the refusal has to come from the interface's own state.
  UInt32 length = sizeof report;
  EXPECT_EQ((*hidRecord.hidDevice)
                ->getReport(hidRecord.hidDevice, kIOHIDReportTypeFeature, 4, report, &length, 0, nullptr, nullptr,
                            nullptr),
            kIOReturnNotOpen);

  hid.Unplug();
  // Asks for the HID switch's vendor number, because the other switch stays plugged in and would
  // keep a general search positive.
  ASSERT_TRUE(vmtest::RunLoopUntil([] { return !Present(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, kHIDVendor}}); }));
  EXPECT_EQ(DescriptorsOn("/dev/hidraw"), 1u) << "the unplugged switch's node was closed; the other's stays open";
  // The record outlives its device: its interface is still valid to call and is released
  // afterwards.
  EXPECT_EQ(HIDGetDeviceInfo(&hidRecord), kIOReturnNoDevice) << "the unplugged switch's transfers fail";
  Release(hidRecord);
  Release(usbRecord);
  linux_devices::Stop();
  // Counted after the stop. Neither count can be negative, so the sum is zero only if both are.
  EXPECT_EQ(DescriptorsOn("/dev/hidraw") + DescriptorsOn("/dev/bus/usb/"), 0u);
}

}  // namespace
