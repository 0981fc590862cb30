/*
 * Checks how registry entries are matched, watched, read and released, using simulated switches
 * that attach and terminate on demand. Notifications are queued when a switch changes and reach
 * the callbacks only when the test runs Deliver, so the tests control when that happens. Callbacks
 * write into a record passed as the reference pointer, and that record must stay alive as long as
 * the notification can fire. Names, dictionaries and ports are counted, so the order of releases
 * matters before each count. The last tests inject faults to check failure paths and what they
 * leave behind.
 */
#include <gtest/gtest.h>

#include <functional>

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

// Default options apart from the product ID, so tests can tell several switches apart by small
// numbers.
SimulatedHIDSwitch::Options Product(UInt16 productID) {
  SimulatedHIDSwitch::Options options;
  options.productID = productID;
  return options;
}

// Each callback's batch: the product IDs of the entries it walked.
struct Arrivals {
  // One inner vector per callback, so the shape shows how arrivals were grouped and not just which
  // ones came.
  std::vector<std::vector<int>> batches;
  // When false, the callback leaves its iterator untouched and records an empty batch. This is how
  // a test leaves the notification unarmed.
  bool walk = true;
};

// Walking the iterator to its end both collects the arrivals and arms the notification for the
// next one. Tests that register with a null refCon never deliver to it, since this function
// dereferences it.
void OnArrival(void* refCon, io_iterator_t iterator) {
  auto& arrivals = *static_cast<Arrivals*>(refCon);
  arrivals.batches.push_back(arrivals.walk ? Walk(iterator, kIOHIDProductIDKey) : std::vector<int>{});
}

// Holds exactly what the callback received. The service is stored as a bare name without a retain,
// so it can be used only while something else keeps it alive.
struct Message {
  void* refCon;
  io_service_t service;
  natural_t type;
  void* argument;
};

// The reference pointer is the vector itself and is also stored in the message, which lets a test
// check that it came through unchanged.
void OnMessage(void* refCon, io_service_t service, natural_t type, void* argument) {
  static_cast<std::vector<Message>*>(refCon)->push_back({refCon, service, type, argument});
}

using Batches = std::vector<std::vector<int>>;

// Registers for arriving HID devices on the port that the base fixture provides.
class FirstMatch : public NotificationTest {
 protected:
  // The returned iterator already holds the entries present at registration, and no callback
  // announces those. The caller owns it, and releasing it ends the notification.
  io_iterator_t Register(Arrivals& arrivals) {
    io_iterator_t iterator = 0;
    EXPECT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, Matching(kIOHIDDeviceKey), OnArrival,
                                               &arrivals, &iterator),
              kIOReturnSuccess);
    return iterator;
  }
  // Registered and walked to its end: armed for the next arrival.
  io_iterator_t Armed(Arrivals& arrivals) {
    io_iterator_t iterator = Register(arrivals);
    // The walked entries are discarded: the point is to reach the end, because until then no
    // callback comes.
    Walk(iterator, kIOHIDProductIDKey);
    return iterator;
  }
};

// Switch 1 is there before registration and switch 2 comes before the iterator is walked, so
// neither causes a callback. Only switch 3, which attaches after the walk, does.
TEST_F(FirstMatch, NoCallbackUntilTheFirstIteratorIsWalkedToItsEnd) {
  SimulatedHIDSwitch present(Product(1));
  present.Attach();
  Arrivals arrivals;
  io_iterator_t iterator = Register(arrivals);

  SimulatedHIDSwitch early(Product(2));
  early.Attach();
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(arrivals.batches.empty());

  EXPECT_EQ(Walk(iterator, kIOHIDProductIDKey), (std::vector<int>{1, 2})) << "what is present, then what arrived";
  // Emptying the iterator by hand consumes switch 2's arrival, so no late callback for it may
  // follow.
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(arrivals.batches.empty());

  SimulatedHIDSwitch later(Product(3));
  later.Attach();
  EXPECT_TRUE(Deliver());
  EXPECT_EQ(arrivals.batches, (Batches{{3}}));
  IOObjectRelease(iterator);
}

// Arrivals between two deliveries are grouped, so the number of callbacks depends on when Deliver
// runs and not on how many switches attach.
TEST_F(FirstMatch, OneCallbackPerArrivalBatch) {
  Arrivals arrivals;
  io_iterator_t iterator = Armed(arrivals);

  SimulatedHIDSwitch a(Product(1)), b(Product(2)), c(Product(3));
  // Both attach before the run loop gets a turn, so they end up in the single batch {1, 2}.
  a.Attach();
  b.Attach();
  Deliver();
  EXPECT_EQ(arrivals.batches, (Batches{{1, 2}}));
  EXPECT_FALSE(Deliver()) << "nothing more to deliver";

  c.Attach();
  Deliver();
  EXPECT_EQ(arrivals.batches, (Batches{{1, 2}, {3}}));

  // Termination itself causes no first-match callback, so the only new batch is the one for the
  // second attachment.
  a.Terminate();
  a.Attach();
  Deliver();
  EXPECT_EQ(arrivals.batches, (Batches{{1, 2}, {3}, {1}})) << "plugged in again, it arrives again";
  IOObjectRelease(iterator);
}

// The counterpart to the batching test: the first callback does not walk, so the notification is
// not armed again and the second switch stays silent.
TEST_F(FirstMatch, ACallbackThatLeavesTheIteratorUnwalkedHearsOfNoFurtherArrival) {
  Arrivals arrivals;
  io_iterator_t iterator = Armed(arrivals);
  // Set after arming, so the initial walk still takes place and the first arrival does reach the
  // callback.
  arrivals.walk = false;

  SimulatedHIDSwitch a(Product(1)), b(Product(2));
  a.Attach();
  Deliver();
  b.Attach();
  Deliver();
  // One empty batch, from the callback for switch 1. Switch 2 adds none.
  EXPECT_EQ(arrivals.batches.size(), 1u);
  EXPECT_EQ(Walk(iterator, kIOHIDProductIDKey), (std::vector<int>{1, 2})) << "the arrivals wait in the iterator";
  IOObjectRelease(iterator);
}

// Registers directly instead of through Armed, because the matching dictionary needs an additional
// product ID.
TEST_F(FirstMatch, OnlyMatchingArrivalsAreDelivered) {
  Arrivals arrivals;
  io_iterator_t iterator = 0;
  ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification,
                                             Matching(kIOHIDDeviceKey, {{kIOHIDProductIDKey, 7}}), OnArrival, &arrivals,
                                             &iterator),
            kIOReturnSuccess);
  // Arms the notification. Without this walk not even the wanted switch would cause a callback,
  // and the first check would pass for the wrong reason.
  Walk(iterator, kIOHIDProductIDKey);
  SimulatedHIDSwitch other(Product(6)), wanted(Product(7));
  other.Attach();
  EXPECT_FALSE(Deliver());
  wanted.Attach();
  Deliver();
  EXPECT_EQ(arrivals.batches, (Batches{{7}}));
  IOObjectRelease(iterator);
}

// Switch 1 has arrived but is not yet delivered when the iterator goes, so this covers a pending
// arrival as well as a later one.
TEST_F(FirstMatch, ReleasingTheIteratorEndsTheNotification) {
  Arrivals arrivals;
  io_iterator_t iterator = Armed(arrivals);
  SimulatedHIDSwitch a(Product(1)), b(Product(2));
  a.Attach();
  EXPECT_EQ(IOObjectRelease(iterator), kIOReturnSuccess);
  Deliver();
  b.Attach();
  Deliver();
  EXPECT_TRUE(arrivals.batches.empty());
  EXPECT_EQ(live::Misuses(), 0u);
}

// Uses a port of its own, because the test has to decide when the port's source joins the run
// loop.
TEST_F(FirstMatch, NothingIsDeliveredBeforeTheSourceIsOnTheRunLoop) {
  IONotificationPortRef unscheduled = IONotificationPortCreate(kIOMasterPortDefault);
  Arrivals arrivals;
  io_iterator_t iterator = 0;
  IOServiceAddMatchingNotification(unscheduled, kIOFirstMatchNotification, Matching(kIOHIDDeviceKey), OnArrival,
                                   &arrivals, &iterator);
  Walk(iterator, kIOHIDProductIDKey);
  // The arrival stays queued while the port is unscheduled and is delivered once the source is
  // added, so a late scheduling loses nothing.
  SimulatedHIDSwitch a(Product(1));
  a.Attach();
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(arrivals.batches.empty());

  CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(unscheduled), kCFRunLoopDefaultMode);
  EXPECT_TRUE(Deliver());
  EXPECT_EQ(arrivals.batches, (Batches{{1}}));
  IOObjectRelease(iterator);
  IONotificationPortDestroy(unscheduled);
}

// Destroys the port once with an arrival pending and then attaches another switch. Neither may
// reach the callback, although the iterator is still held.
TEST_F(FirstMatch, ADestroyedPortDeliversNothing) {
  Arrivals arrivals;
  io_iterator_t iterator = Armed(arrivals);
  SimulatedHIDSwitch a(Product(1));
  a.Attach();
  IONotificationPortDestroy(port);
  // Clears the fixture's field so that it no longer refers to the destroyed port.
  port = nullptr;
  EXPECT_FALSE(Deliver());
  SimulatedHIDSwitch b(Product(2));
  b.Attach();
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(arrivals.batches.empty());
  // The iterator is a separate reference that does not go away with the port, so it still has to
  // be released.
  IOObjectRelease(iterator);
  EXPECT_EQ(live::Count("IONotificationPort"), 0u);
}

// A simulated switch appears under the HID class and under the USB device class, with different
// property keys in each. Both switches share vendor ID 0x10D5 here, so only the product ID
// separates them.
TEST(Matching, ByClassAndByEveryPropertyTheDictionaryNames) {
  SimulatedHIDSwitch hid(Product(0x5501));
  SimulatedUSBSwitch::Options usbOptions;
  usbOptions.vendorID = 0x10D5;
  usbOptions.productID = 0x000D;
  SimulatedUSBSwitch usb(usbOptions);
  hid.Attach();
  usb.Attach();

  // Gives the class and properties to match and the product IDs expected, in order of attachment.
  struct Case {
    const char* className;
    std::map<std::string, int> properties;
    std::vector<int> productIDs;
  };
  // All named properties must match together: vendor 0x10D5 with product 0x000D finds one entry,
  // while the same vendor with 0x5502 finds none. A USB key in a HID query finds nothing either,
  // as the entry has no such property.
  for (const Case& test : std::vector<Case>{
           {kIOHIDDeviceKey, {}, {0x5501, 0x000D}},
           {kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x10D5}}, {0x5501, 0x000D}},
           {kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x10D5}, {kIOHIDProductIDKey, 0x000D}}, {0x000D}},
           {kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x10D5}, {kIOHIDProductIDKey, 0x5502}}, {}},
           {kIOHIDDeviceKey, {{kUSBVendorID, 0x10D5}}, {}},
           {kIOUSBDeviceClassName, {{kUSBVendorID, 0x10D5}, {kUSBProductID, 0x5501}}, {0x5501}},
           {kIOUSBDeviceClassName, {{kIOHIDProductIDKey, 0x5501}}, {}},
           {"IOService", {}, {}},
       }) {
    // The product ID is stored under a different key in each class, so the walk has to read the
    // one that belongs to the entries found.
    const char* key = std::string(test.className) == kIOHIDDeviceKey ? kIOHIDProductIDKey : kUSBProductID;
    io_iterator_t iterator = 0;
    // Finding nothing is still success, with an iterator that is empty and must be released.
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(test.className, test.properties), &iterator),
              kIOReturnSuccess);
    EXPECT_EQ(Walk(iterator, key), test.productIDs) << test.className << " with " << test.properties.size();
    IOObjectRelease(iterator);
  }
}

TEST(Matching, NumbersMatchByValueWhateverTheirTypeAndNeverMatchText) {
  SimulatedHIDSwitch hid(Product(0x5501));
  hid.Attach();
  // Builds the dictionary by hand because the product ID may be any CoreFoundation type here. The
  // matching call takes over the dictionary, so there is no release for it.
  auto count = [](CFTypeRef productID) {
    CFMutableDictionaryRef matching = IOServiceMatching(kIOHIDDeviceKey);
    CFDictionarySetValue(matching, CFSTR(kIOHIDProductIDKey), productID);
    io_iterator_t iterator = 0;
    IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator);
    size_t found = Walk(iterator, kIOHIDProductIDKey).size();
    IOObjectRelease(iterator);
    return found;
  };
  // The same value as a 64-bit integer and as a floating-point number. Both must match the entry's
  // product ID whatever type that is stored in.
  int64_t wide = 0x5501;
  double real = 0x5501;
  CFNumberRef wideNumber = CFNumberCreate(nullptr, kCFNumberSInt64Type, &wide);
  CFNumberRef realNumber = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
  EXPECT_EQ(count(wideNumber), 1u);
  EXPECT_EQ(count(realNumber), 1u);
  // 21761 is 0x5501 in decimal, so the text reads as the right number and still must not match.
  EXPECT_EQ(count(CFSTR("21761")), 0u);
  // The numbers were created by the test and stay its own, since consuming a matching dictionary
  // does not release the caller's reference to its values.
  CFRelease(wideNumber);
  CFRelease(realNumber);
}

// Changes the set of switches between the call and the walk. The first iterator keeps reporting 1
// and 2, while a new call sees 1 and 3.
TEST(Matching, TheOneShotMatchSeesWhatIsPresentNow) {
  SimulatedHIDSwitch a(Product(1)), b(Product(2));
  a.Attach();
  b.Attach();
  io_iterator_t iterator = 0;
  ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator), kIOReturnSuccess);
  // Switch 2 is gone before the walk, yet its entry remains in the iterator and its product ID can
  // still be read.
  b.Terminate();
  SimulatedHIDSwitch c(Product(3));
  c.Attach();
  EXPECT_EQ(Walk(iterator, kIOHIDProductIDKey), (std::vector<int>{1, 2})) << "a snapshot, taken at the call";
  // Rewinds the same snapshot without matching anew, so switch 3 is still not among the results.
  IOIteratorReset(iterator);
  EXPECT_EQ(Walk(iterator, kIOHIDProductIDKey), (std::vector<int>{1, 2}));
  EXPECT_TRUE(IOIteratorIsValid(iterator));
  IOObjectRelease(iterator);

  ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator), kIOReturnSuccess);
  EXPECT_EQ(Walk(iterator, kIOHIDProductIDKey), (std::vector<int>{1, 3}));
  IOObjectRelease(iterator);
}

// Runs two calls that succeed, one with an injected failure and one refused for its notification
// type. The dictionary count must be unchanged afterwards, so callers must not release the
// dictionary even on failure.
TEST(Matching, EveryCallGivenADictionaryConsumesIt) {
  IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
  // Taken once the port exists, so that only the matching dictionaries can change the count.
  size_t before = live::Count("CFDictionary");
  io_iterator_t iterator = 0;
  EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator), kIOReturnSuccess);
  // Released before the variable is used again, because each successful call hands out a new
  // iterator.
  IOObjectRelease(iterator);
  // The null reference is fine here: nothing attaches and no delivery runs, so the callback is not
  // called.
  EXPECT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, Matching(kIOHIDDeviceKey), OnArrival,
                                             nullptr, &iterator),
            kIOReturnSuccess);
  IOObjectRelease(iterator);
  faults::Inject("IOServiceGetMatchingServices", kIOReturnNoMemory);
  EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator),
            kIOReturnNoMemory);
  EXPECT_EQ(IOServiceAddMatchingNotification(port, "IOServiceTerminate", Matching(kIOHIDDeviceKey), OnArrival, nullptr,
                                             &iterator),
            kIOReturnUnsupported);
  EXPECT_EQ(live::Count("CFDictionary"), before);
  EXPECT_EQ(live::Misuses(), 0u);
  IONotificationPortDestroy(port);
}

// Watches single entries for termination and other messages, in contrast to matching, which
// reports arrivals.
class Interest : public NotificationTest {
 protected:
  // The vector is passed by address and must outlive the notification. The caller owns the
  // returned object, and releasing it stops the messages.
  io_object_t Watch(io_service_t service, std::vector<Message>& messages) {
    io_object_t notification = 0;
    EXPECT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, OnMessage, &messages, &notification),
              kIOReturnSuccess);
    return notification;
  }
};

// Drops its own reference to the service before termination, so that the name seen in the callback
// is kept alive by the notification alone.
TEST_F(Interest, TerminationReachesTheCallbackWithTheServiceAndTheReference) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  std::vector<Message> messages;
  io_object_t notification = Watch(service, messages);
  // If the notification held no reference, the entry would be gone here and the property read
  // below would return -1.
  IOObjectRelease(service);

  hid.Terminate();
  EXPECT_TRUE(messages.empty()) << "delivered on the run loop only";
  Deliver();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].refCon, &messages);
  EXPECT_EQ(messages[0].type, kIOMessageServiceIsTerminated);
  EXPECT_EQ(IntegerProperty(messages[0].service, kIOHIDProductIDKey), 0x5500)
      << "the notification keeps the service's name alive";

  // This was the last holder of the entry, so both live counts drop to zero after it.
  EXPECT_EQ(IOObjectRelease(notification), kIOReturnSuccess);
  EXPECT_EQ(live::Count("IORegistryEntry"), 0u);
  EXPECT_EQ(live::Count("IONotification"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

// Watches two entries of one switch with separate records. A message sent to the switch reaches
// both, each with its own service as the subject.
TEST_F(Interest, AnyOtherMessageArrivesAsSentAndOnlyForTheWatchedEntry) {
  SimulatedUSBSwitch usb;
  usb.Attach();
  io_service_t device = First(kIOUSBDeviceClassName);
  io_service_t hid = First(kIOHIDDeviceKey);
  std::vector<Message> aboutDevice, aboutHID;
  io_object_t deviceNotification = Watch(device, aboutDevice);
  io_object_t hidNotification = Watch(hid, aboutHID);

  // Only the address matters: it must reach the callback unchanged.
  int argument = 0;
  usb.Message(kIOMessageServiceIsSuspended, &argument);
  Deliver();
  ASSERT_EQ(aboutDevice.size(), 1u);
  EXPECT_EQ(aboutDevice[0].service, device);
  EXPECT_EQ(aboutDevice[0].type, kIOMessageServiceIsSuspended);
  EXPECT_EQ(aboutDevice[0].argument, &argument);
  // The HID entry's watcher hears the same message under the HID service, which is how a callback
  // tells the entries apart.
  ASSERT_EQ(aboutHID.size(), 1u);
  EXPECT_EQ(aboutHID[0].service, hid);

  // Released between the two messages, so the termination is told to the device's watcher only: 2
  // messages there against 1 here.
  IOObjectRelease(hidNotification);
  usb.Terminate();
  Deliver();
  EXPECT_EQ(aboutDevice.size(), 2u);
  EXPECT_EQ(aboutDevice[1].type, kIOMessageServiceIsTerminated);
  EXPECT_EQ(aboutHID.size(), 1u) << "a released notification hears nothing";
  IOObjectRelease(deviceNotification);
  IOObjectRelease(device);
  IOObjectRelease(hid);
}

// Both notifications write to one vector, so its order shows the order of delivery across
// switches.
TEST_F(Interest, SeveralSwitchesUnpluggedAtOnceAreEachTold) {
  SimulatedHIDSwitch a(Product(1)), b(Product(2));
  a.Attach();
  b.Attach();
  std::vector<Message> messages;
  io_service_t first = First(kIOHIDDeviceKey, {{kIOHIDProductIDKey, 1}});
  io_service_t second = First(kIOHIDDeviceKey, {{kIOHIDProductIDKey, 2}});
  io_object_t watchFirst = Watch(first, messages), watchSecond = Watch(second, messages);
  // Terminated in the reverse of the order in which they were attached and watched. The messages
  // must follow the terminations, so the second service comes first.
  b.Terminate();
  a.Terminate();
  Deliver();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].service, second);
  EXPECT_EQ(messages[1].service, first);
  for (io_object_t object : {watchFirst, watchSecond, first, second}) IOObjectRelease(object);
}

// The service name is still held and valid, but the device behind it is gone, and that alone makes
// the registration fail.
TEST_F(Interest, ATerminatedServiceTakesNoNewNotification) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  hid.Terminate();
  std::vector<Message> messages;
  io_object_t notification = 0;
  EXPECT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, OnMessage, &messages, &notification),
            kIOReturnNoDevice);
  // The answer is now kIOReturnUnsupported although the service is still terminated, so an unknown
  // interest type is reported ahead of a missing device.
  EXPECT_EQ(IOServiceAddInterestNotification(port, service, "IOBusyInterest", OnMessage, &messages, &notification),
            kIOReturnUnsupported);
  IOObjectRelease(service);
}

// Climbs from the HID entry to the interface and from there to the USB device, where the chain
// ends.
TEST(Registry, ParentsTwoLevelsUpAreTheInterfaceAndTheUSBDevice) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  io_registry_entry_t interface = 0, device = 0, above = 0;
  ASSERT_EQ(IORegistryEntryGetParentEntry(service, kIOServicePlane, &interface), kIOReturnSuccess);
  EXPECT_EQ(IntegerProperty(interface, kUSBInterfaceNumber), 0);
  ASSERT_EQ(IORegistryEntryGetParentEntry(interface, kIOServicePlane, &device), kIOReturnSuccess);
  EXPECT_EQ(IntegerProperty(device, kUSBVendorID), 0x10D5);
  EXPECT_EQ(IntegerProperty(device, kUSBProductID), 0x5500);
  // The USB device is the top of the simulated registry, so it has no parent to return and adds no
  // reference.
  EXPECT_EQ(IORegistryEntryGetParentEntry(device, kIOServicePlane, &above), kIOReturnNoDevice);
  // The service does have a parent, so this failure comes from the plane's name alone.
  EXPECT_EQ(IORegistryEntryGetParentEntry(service, "IODeviceTree", &above), kIOReturnBadArgument);
  // The three are the service, the interface and the device. The two failed lookups added nothing.
  EXPECT_EQ(live::Count("IORegistryEntry"), 3u) << "each parent is a new reference";
  for (io_object_t entry : {service, interface, device}) EXPECT_EQ(IOObjectRelease(entry), kIOReturnSuccess);
  EXPECT_EQ(live::Count("IORegistryEntry"), 0u);
}

// Sets two unusual values before attaching and changes the vendor ID afterwards, so the dictionary
// shows which moment the entry remembers.
TEST(Registry, PropertiesComeAsANewDictionaryOfTheValuesAtAttachment) {
  SimulatedUSBSwitch usb;
  // 2^40 is 1099511627776, well above the 32-bit limit of 2147483647.
  usb.HIDProperties()[kIOHIDMaxFeatureReportSizeKey] = int64_t{1} << 40;
  usb.HIDProperties()["Location"] = 2.5;
  usb.Attach();
  // Comes too late on purpose: the entry keeps the vendor ID 0x0CF6 it had when attached.
  usb.HIDProperties()[kIOHIDVendorIDKey] = int64_t{1};
  io_service_t service = First(kIOHIDDeviceKey);

  CFMutableDictionaryRef properties = nullptr;
  ASSERT_EQ(IORegistryEntryCreateCFProperties(service, &properties, kCFAllocatorDefault, 0), kIOReturnSuccess);
  SInt32 value = 0;
  // Values read from the dictionary are borrowed and not owned, so releasing the dictionary is
  // enough and the individual values must not be released.
  auto vendor = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, CFSTR(kIOHIDVendorIDKey)));
  EXPECT_TRUE(CFNumberGetValue(vendor, kCFNumberLongType, &value));
  EXPECT_EQ(value, 0x0CF6) << "what the entry held when it was attached";
  auto size = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, CFSTR(kIOHIDMaxFeatureReportSizeKey)));
  EXPECT_FALSE(CFNumberGetValue(size, kCFNumberLongType, &value)) << "2^40 does not fit 32 bits";
  auto location = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, CFSTR("Location")));
  EXPECT_TRUE(CFNumberIsFloatType(location));
  auto serial = static_cast<CFStringRef>(CFDictionaryGetValue(properties, CFSTR(kIOHIDSerialNumberKey)));
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(CFGetTypeID(serial), CFStringGetTypeID());
  EXPECT_EQ(CFStringGetLength(serial), 3);
  // A property the entry does not have gives null both here and through the single-property call
  // below, so callers need a null check before using the value.
  EXPECT_EQ(CFDictionaryGetValue(properties, CFSTR("ProductName")), nullptr);
  CFRelease(properties);

  EXPECT_EQ(IORegistryEntryCreateCFProperty(service, CFSTR("ProductName"), nullptr, 0), nullptr);
  IOObjectRelease(service);
  // Zero here means that releasing the dictionary also let go of the numbers and strings it held.
  EXPECT_EQ(live::Count("CFDictionary"), 0u);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
  EXPECT_EQ(live::Count("CFString"), 0u);
}

// The conversion that tells a USB vendor-protocol switch by its serial number: UTF-16 code
// units and a 16-bit terminator into 8 bytes.
TEST(Registry, SerialNumbersOfThreeCodeUnitsFitEightBytesAndOfFourDoNot) {
  // Records whether the serial, including its terminator, fits the 8-byte buffer.
  struct Case {
    std::u16string serial;
    bool fits;
  };
  // Each code unit takes 2 bytes and so does the terminator. Three units need 3 * 2 + 2 = 8 bytes
  // and just fit, four need 10 and do not. The non-ASCII letters are one code unit each, so they
  // count the same as plain ones.
  for (const Case& test : std::vector<Case>{
           {u"", true}, {u"abc", true}, {u"\u0142\u0192\u0100", true}, {u"abcd", false}, {u"ABCDEFGH", false}}) {
    // A new switch for each case, since the serial has to be set before attachment and First must
    // find just this one.
    SimulatedUSBSwitch usb;
    usb.HIDProperties()[kIOHIDSerialNumberKey] = test.serial;
    usb.Attach();
    io_service_t service = First(kIOHIDDeviceKey);
    auto serial =
        static_cast<CFStringRef>(IORegistryEntryCreateCFProperty(service, CFSTR(kIOHIDSerialNumberKey), nullptr, 0));
    char buffer[8];
    // The encoding decides the size: in a one-byte encoding the four letters of the failing case
    // would fit easily.
    EXPECT_EQ(CFStringGetCString(serial, buffer, sizeof buffer, kCFStringEncodingUnicode), test.fits)
        << test.serial.size() << " code units";
    // The single-property call creates its result, so unlike a value read from a dictionary this
    // one has to be released.
    CFRelease(serial);
    IOObjectRelease(service);
  }
}

// Counts references on one name down to zero and then uses the dead name in several ways, checking
// the running total of misuses.
TEST(Registry, NamesAreReleasedOnceAndDeadNamesAreMisuses) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t first = First(kIOHIDDeviceKey);
  io_service_t again = First(kIOHIDDeviceKey);
  EXPECT_EQ(first, again) << "one name for one entry, with two references";
  EXPECT_EQ(IOObjectRetain(first), kIOReturnSuccess);
  // Three releases balance the two lookups and the retain. After them the name is dead.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IOObjectRelease(first), kIOReturnSuccess);
  EXPECT_EQ(live::Count("IORegistryEntry"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);

  EXPECT_EQ(IOObjectRelease(first), KERN_INVALID_NAME);
  // The helper gives -1 when it cannot read the property. Together with the release above that
  // makes two misuses.
  EXPECT_EQ(IntegerProperty(first, kIOHIDVendorIDKey), -1);
  EXPECT_EQ(live::Misuses(), 2u);

  // The switch is still attached, so the same entry is found again but under a new name. A stale
  // name therefore cannot come to mean another object.
  io_service_t later = First(kIOHIDDeviceKey);
  EXPECT_NE(later, first) << "a dead name is never handed out again";
  io_iterator_t iterator = 0;
  IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator);
  IOObjectRelease(iterator);
  // Using the released iterator twice raises the count from 2 to 4. The calls answer with zero and
  // false, so only the count shows the misuse.
  EXPECT_EQ(IOIteratorNext(iterator), 0u);
  EXPECT_FALSE(IOIteratorIsValid(iterator));
  EXPECT_EQ(live::Misuses(), 4u);
  EXPECT_EQ(IOObjectRelease(IO_OBJECT_NULL), kIOReturnBadArgument);
  EXPECT_EQ(live::Misuses(), 4u) << "releasing no object is no misuse";
  IOObjectRelease(later);
}

// The port from IOMasterPort is a reference that has to be given back, unlike the constant
// kIOMasterPortDefault.
TEST(Registry, TheMasterPortIsHeldAndGivenBackLikeAnyName) {
  mach_port_t master = 0;
  ASSERT_EQ(IOMasterPort(bootstrap_port, &master), kIOReturnSuccess);
  EXPECT_NE(master, kIOMasterPortDefault);
  // Created before the master port is released, and still needs its own destroy at the end.
  IONotificationPortRef port = IONotificationPortCreate(master);
  EXPECT_NE(port, nullptr);
  io_iterator_t iterator = 0;
  EXPECT_EQ(IOServiceGetMatchingServices(master, Matching(kIOHIDDeviceKey), &iterator), kIOReturnSuccess);
  IOObjectRelease(iterator);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), master), KERN_SUCCESS);
  EXPECT_EQ(live::Count("IOMasterPort"), 0u);
  EXPECT_EQ(IONotificationPortCreate(master), nullptr) << "a released master port is no master port";
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), master), KERN_INVALID_NAME);
  // The name is already dead here, yet the answer is not KERN_INVALID_NAME: a wrong task is
  // reported first.
  EXPECT_EQ(mach_port_deallocate(mach_task_self() + 1, master), KERN_INVALID_ARGUMENT);
  IONotificationPortDestroy(port);
}

// The registry's own use of CoreFoundation (the matching dictionary it makes and reads, the
// property values it creates) never meets a fault aimed at the program's calls: the switch is
// still found by its vendor ID, its properties are all there, and the fault still waits.
TEST(Registry, TheProgramsCoreFoundationFaultsLeaveMatchingAndPropertiesAlone) {
  // For each CoreFoundation call in the list, sets a fault, runs the registry through matching,
  // property reading and port creation, and only then uses up the fault.
  SimulatedUSBSwitch usb;
  usb.Attach();
  int vendorID = 0x0CF6;
  // Created once before the loop, because inside it the fault on CFNumberCreate would hit this
  // call.
  CFNumberRef vendor = CFNumberCreate(nullptr, kCFNumberIntType, &vendorID);
  for (const char* call : {"CFNumberGetValue", "CFNumberCreate", "CFStringCreateWithCString",
                           "CFStringCreateWithCharacters", "CFDictionaryCreateMutable", "CFRunLoopSourceCreate"}) {
    // Remembers the count so that the check below shows the registry's internal calls were not
    // added to it.
    const int calls = faults::Calls(call);
    faults::Inject(call, -1);
    CFMutableDictionaryRef matching = IOServiceMatching(kIOHIDDeviceKey);
    ASSERT_NE(matching, nullptr) << call;
    CFDictionarySetValue(matching, CFSTR(kIOHIDVendorIDKey), vendor);
    io_iterator_t iterator = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator), kIOReturnSuccess);
    io_service_t service = IOIteratorNext(iterator);
    IOObjectRelease(iterator);
    ASSERT_NE(service, 0u) << call << ": the switch is matched by its vendor ID";
    CFMutableDictionaryRef properties = nullptr;
    ASSERT_EQ(IORegistryEntryCreateCFProperties(service, &properties, nullptr, 0), kIOReturnSuccess) << call;
    CFTypeRef serial = IORegistryEntryCreateCFProperty(service, CFSTR(kIOHIDSerialNumberKey), nullptr, 0);
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    EXPECT_NE(port, nullptr) << call;
    EXPECT_EQ(faults::Calls(call), calls) << call << " is not the program's call";
    // This also uses up the waiting fault. It has to come before the reads below, since
    // CFNumberGetValue is itself one of the faulted calls and would fail there.
    EXPECT_EQ(faults::Check(call), -1) << call << ": the fault still waits for the program";

    // Comparing the number of entries shows that no property was dropped on the way.
    EXPECT_EQ(CFDictionaryGetCount(properties), static_cast<CFIndex>(usb.HIDProperties().size())) << call;
    auto value = static_cast<CFNumberRef>(CFDictionaryGetValue(properties, CFSTR(kIOHIDVendorIDKey)));
    int read = 0;
    EXPECT_TRUE(value && CFNumberGetValue(value, kCFNumberIntType, &read)) << call;
    EXPECT_EQ(read, vendorID) << call;
    EXPECT_NE(serial, nullptr) << call;
    // Guarded because the check above does not stop the test when serial is null.
    if (serial) CFRelease(serial);
    CFRelease(properties);
    IONotificationPortDestroy(port);
    IOObjectRelease(service);
  }
  CFRelease(vendor);
  EXPECT_EQ(Leaks(), Counts{});
  EXPECT_EQ(live::Misuses(), 0u);
}

// Every registry call that can fail fails with the injected status, and an object-bound
// fault fails only the calls on that switch's entry.
TEST(Registry, EachCallFailsWithItsInjectedFault) {
  // First sets a fault on each call in turn and expects one failure and then success. Then it
  // binds faults to one switch's entry and expects calls on the other switch to pass.
  SimulatedHIDSwitch one(Product(1)), other(Product(2));
  one.Attach();
  other.Attach();
  io_service_t oneHID = First(kIOHIDDeviceKey, {{kIOHIDProductIDKey, 1}});
  io_service_t otherHID = First(kIOHIDDeviceKey, {{kIOHIDProductIDKey, 2}});
  IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);

  // Pairs the name used for the fault with a function that makes the call. Each function releases
  // what a successful call gave it, so it can run any number of times without a leak.
  struct Case {
    const char* call;
    std::function<kern_return_t(io_service_t)> run;
  };
  std::vector<Case> cases = {
      {"IOMasterPort",
       [](io_service_t) {
         mach_port_t master = 0;
         kern_return_t result = IOMasterPort(bootstrap_port, &master);
         // Only a successful call yields a port, so there is something to give back only when the
         // result is zero.
         if (!result) mach_port_deallocate(mach_task_self(), master);
         return result;
       }},
      {"IOServiceGetMatchingServices",
       [](io_service_t) {
         io_iterator_t iterator = 0;
         kern_return_t result =
             IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOHIDDeviceKey), &iterator);
         // On failure no iterator was handed out, and the dictionary was consumed by the call, so
         // nothing is left to free.
         if (!result) IOObjectRelease(iterator);
         return result;
       }},
      {"IOServiceAddMatchingNotification",
       [port](io_service_t) {
         io_iterator_t iterator = 0;
         // Needs the shared port, which is captured by value. No delivery runs in this test, so
         // the null reference is never used.
         kern_return_t result = IOServiceAddMatchingNotification(
             port, kIOFirstMatchNotification, Matching(kIOHIDDeviceKey), OnArrival, nullptr, &iterator);
         if (!result) IOObjectRelease(iterator);
         return result;
       }},
      {"IOServiceAddInterestNotification",
       [port](io_service_t service) {
         io_object_t notification = 0;
         kern_return_t result =
             IOServiceAddInterestNotification(port, service, kIOGeneralInterest, OnMessage, nullptr, &notification);
         if (!result) IOObjectRelease(notification);
         return result;
       }},
      {"IORegistryEntryCreateCFProperties",
       [](io_service_t service) {
         CFMutableDictionaryRef properties = nullptr;
         kern_return_t result = IORegistryEntryCreateCFProperties(service, &properties, nullptr, 0);
         if (!result) CFRelease(properties);
         return result;
       }},
      {"IORegistryEntryGetParentEntry",
       [](io_service_t service) {
         io_registry_entry_t parent = 0;
         kern_return_t result = IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent);
         if (!result) IOObjectRelease(parent);
         return result;
       }},
      {"IOObjectRelease",
       [](io_service_t service) {
         // Retains first so that the call under test releases this extra reference and not the one
         // the test holds on the service.
         IOObjectRetain(service);
         kern_return_t result = IOObjectRelease(service);
         // A failed release leaves the reference in place, so it has to be repeated. The fault
         // applies to one call, so this second attempt succeeds and the count is balanced either
         // way.
         if (result) IOObjectRelease(service);
         return result;
       }},
  };
  for (const Case& test : cases) {
    faults::Inject(test.call, kIOReturnNotResponding);
    EXPECT_EQ(test.run(oneHID), kIOReturnNotResponding) << test.call;
    // The same function run again without a new fault, which shows that the first failure left
    // nothing broken.
    EXPECT_EQ(test.run(oneHID), kIOReturnSuccess) << test.call << ": fails once";
  }
  // The four calls that take a registry entry, as a fault can be bound only to calls that concern
  // an object.
  for (const char* call : {"IOServiceAddInterestNotification", "IORegistryEntryCreateCFProperties",
                           "IORegistryEntryGetParentEntry", "IOObjectRelease"}) {
    // Converts to std::string because comparing two const char pointers would compare addresses
    // and not the text.
    auto found =
        std::find_if(cases.begin(), cases.end(), [&](const Case& test) { return test.call == std::string(call); });
    faults::Inject(call, kIOReturnNoMemory, 1, &one.HIDDeviceEntry());
    // Runs on the other switch first: if the fault ignored its binding it would be used up here,
    // and both checks would fail.
    EXPECT_EQ(found->run(otherHID), kIOReturnSuccess) << call << " on the other switch";
    EXPECT_EQ(found->run(oneHID), kIOReturnNoMemory) << call;
  }
  // These two return a pointer and no status, so a fault shows up as null whatever code was
  // injected.
  faults::Inject("IONotificationPortCreate", kIOReturnNoMemory);
  EXPECT_EQ(IONotificationPortCreate(kIOMasterPortDefault), nullptr);
  faults::Inject("IOServiceMatching", kIOReturnNoMemory);
  EXPECT_EQ(IOServiceMatching(kIOHIDDeviceKey), nullptr);

  IOObjectRelease(oneHID);
  IOObjectRelease(otherHID);
  IONotificationPortDestroy(port);
  // Has to come after the releases above. It also covers the failed calls, which must have left
  // nothing behind.
  EXPECT_EQ(Leaks(), Counts{});
  EXPECT_EQ(live::Misuses(), 0u);
}

}  // namespace
