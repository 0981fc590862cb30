// What the IOKit tests share: a notification port on the main run loop, finding entries,
// and device interfaces opened the platform's way.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "iokit/IOKit.h"
#include "system/LiveObjects.h"

namespace iokit_testing {

// A matching dictionary for the class with integer properties.
inline CFMutableDictionaryRef Matching(const char* className, const std::map<std::string, int>& properties = {}) {
  CFMutableDictionaryRef matching = IOServiceMatching(className);
  for (auto& [key, value] : properties) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &value);
    CFDictionarySetValue(matching, name, number);
    CFRelease(number);
    CFRelease(name);
  }
  return matching;
}

// The integer property of the entry; -1 when it has none.
inline int IntegerProperty(io_registry_entry_t entry, const char* key) {
  CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef value = IORegistryEntryCreateCFProperty(entry, name, nullptr, 0);
  CFRelease(name);
  int result = -1;
  if (value) {
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &result);
    CFRelease(value);
  }
  return result;
}

// Walks the iterator to its end, releasing each entry; the entries' values of the key.
inline std::vector<int> Walk(io_iterator_t iterator, const char* key) {
  std::vector<int> values;
  while (io_object_t entry = IOIteratorNext(iterator)) {
    values.push_back(IntegerProperty(entry, key));
    IOObjectRelease(entry);
  }
  return values;
}

// The first entry present now that matches (a reference the caller releases), or 0.
inline io_service_t First(const char* className, const std::map<std::string, int>& properties = {}) {
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(className, properties), &iterator)) return 0;
  io_service_t service = IOIteratorNext(iterator);
  IOObjectRelease(iterator);
  return service;
}

// The kinds of object the stand-in hands out that are still live, with their counts.
using Counts = std::map<std::string, size_t>;
inline Counts Leaks() {
  Counts leaks;
  for (const char* kind : {"IORegistryEntry", "IOIterator", "IONotification", "IONotificationPort", "IOMasterPort",
                           "IOCFPlugInInterface", "IOHIDDeviceInterface", "IOUSBDeviceInterface",
                           "IOUSBInterfaceInterface", "CFDictionary", "CFString", "CFNumber"})
    if (size_t count = platform::live::Count(kind)) leaks[kind] = count;
  return leaks;
}

// A notification port whose source is on the main run loop, as the program sets it up.
class NotificationTest : public testing::Test {
 protected:
  void SetUp() override {
    port = IONotificationPortCreate(kIOMasterPortDefault);
    ASSERT_NE(port, nullptr);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
  }
  void TearDown() override { IONotificationPortDestroy(port); }

  // What the main run loop does on its next pass.
  static bool Deliver() { return platform::runloop::PerformSignalledSources(); }

  IONotificationPortRef port = nullptr;
};

// The device interface of the service's user client, made the platform's way: a plug-in of
// the type, asked for the interface, then released.
template <class Interface>
Interface** Open(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceID) {
  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = 0;
  if (IOCreatePlugInInterfaceForService(service, pluginType, kIOCFPlugInInterfaceID, &plugIn, &score)) return nullptr;
  Interface** interface = nullptr;
  HRESULT result =
      (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(interfaceID), reinterpret_cast<LPVOID*>(&interface));
  IODestroyPlugInInterface(plugIn);
  return result == S_OK ? interface : nullptr;
}

// The HID device interface of the first "IOHIDDevice" entry with the IDs, opened.
class HIDLink {
 public:
  HIDLink(int vendorID, int productID) {
    io_service_t service = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, vendorID}, {kIOHIDProductIDKey, productID}});
    device = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
    IOObjectRelease(service);
    if (device) (*device)->open(device, kIOHIDOptionsTypeNone);
  }
  ~HIDLink() {
    if (!device) return;
    (*device)->close(device);
    (*device)->Release(device);
  }

  // Feature report reads and writes: the bytes read (none on failure) and the status.
  std::vector<UInt8> Get(UInt32 reportID, UInt32 length, IOReturn* status = nullptr) {
    std::vector<UInt8> report(length);
    IOReturn result = (*device)->getReport(device, kIOHIDReportTypeFeature, reportID, report.data(), &length, 0,
                                           nullptr, nullptr, nullptr);
    report.resize(result ? 0 : length);
    if (status) *status = result;
    return report;
  }
  IOReturn Set(std::vector<UInt8> report) {
    return (*device)->setReport(device, kIOHIDReportTypeFeature, report.empty() ? 0 : report[0], report.data(),
                                static_cast<UInt32>(report.size()), 0, nullptr, nullptr, nullptr);
  }
  // Feature report 5 followed by feature report 4.
  std::vector<UInt8> Status() {
    std::vector<UInt8> status = Get(5, 4);
    std::vector<UInt8> settings = Get(4, 8);
    status.insert(status.end(), settings.begin(), settings.end());
    return status;
  }

  IOHIDDeviceInterface122** device = nullptr;
};

}  // namespace iokit_testing
