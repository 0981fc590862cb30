/*
 * Talks to a USB switch through IOKit's user-space device and interface objects. A status read
 * opens the device, sends one control request and copies the payload into the record. A command
 * takes a longer path: a setter packs a code and an argument into a message, the transfer step
 * searches the device again for an interface with an OUT pipe, then opens that interface, writes
 * and closes it. The two paths share the DEVICE_DATA record, whose usbDevice must be set
 * beforehand, while usbInterface and pipeRef are results of the search. Failures are logged to
 * stderr and returned as IOReturn codes.
 */
#include "usb/USBTransport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "iokit/IOCFPlugIn.h"
#include "iokit/IOKitLib.h"
#include "iokit/IOUSBLib.h"

namespace {

constexpr UInt8 kGetDescriptorRequestType = 0x80;  // device to host, standard, device
constexpr UInt8 kGetDescriptor = 6;
// The high byte is the descriptor type and the low byte is left zero for the string index, which
// is added when the request is built.
constexpr UInt16 kStringDescriptor = 0x0300;
constexpr UInt16 kLanguageEnglishUS = 0x0409;
// Two bytes of descriptor header plus the six status bytes that are kept.
constexpr UInt16 kStatusLength = 8;

// Steps of the interface search for one interface entry: its interface object, or null
// with the running result set and the failure written.
IOUSBInterfaceInterface182** USBCreateInterface(io_service_t entry, IOReturn* result) {
  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = 0;
  *result = IOCreatePlugInInterfaceForService(entry, kIOUSBInterfaceUserClientTypeID, kIOCFPlugInInterfaceID,
                                              &plugIn, &score);
  // Success without an object becomes an error, so the test below covers both cases and the
  // pointer can be used after it.
  if (*result == kIOReturnSuccess && plugIn == nullptr) *result = kIOReturnError;
  if (*result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to create plugin. ret = %08x, iodev = %p\n", *result,
            static_cast<void*>(plugIn));
    return nullptr;
  }
  IOUSBInterfaceInterface182** interface = nullptr;
  *result = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBInterfaceInterfaceID182),
                                      reinterpret_cast<LPVOID*>(&interface));
  // The plug-in serves only to obtain the interface object, which holds its own reference.
  // Destroying it before the result is checked covers the success and failure paths alike.
  IODestroyPlugInInterface(plugIn);
  if (*result == kIOReturnSuccess && interface == nullptr) *result = kIOReturnError;
  if (*result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to create a device interface. ret = %08x, intf = %p\n",
            *result, static_cast<void*>(interface));
    return nullptr;
  }
  // The caller now owns one reference and must either keep it in the record or release it.
  return interface;
}

// The lowest-numbered OUT pipe of an opened interface, 0 when it has none.
UInt8 USBFindOutPipe(IOUSBInterfaceInterface182** interface, IOReturn* result) {
  UInt8 pipeCount = 0;
  *result = (*interface)->GetNumEndpoints(interface, &pipeCount);
  if (*result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to get number of endpoints. ret = %08x\n", *result);
    return 0;
  }
  fprintf(stderr, "USBGetInterfaceInterface: Got %d Pipes\n", pipeCount);
  // Pipe 0 is the default control pipe and is not in the count, so numbering starts at 1 and
  // includes pipeCount: a count of 2 means pipes 1 and 2.
  for (int pipe = 1; pipe <= pipeCount; ++pipe) {
    // Preset because the log line below prints before the result is checked; values the call did
    // not write show up as 255 or 65535.
    UInt8 direction = 0xFF, number = 0xFF, transferType = 0xFF, interval = 0xFF;
    UInt16 maxPacketSize = 0xFFFF;
    *result = (*interface)->GetPipeProperties(interface, static_cast<UInt8>(pipe), &direction, &number,
                                              &transferType, &maxPacketSize, &interval);
    fprintf(stderr,
            "USBGetInterfaceInterface direction=%d number=%d transferType=%d maxPAcketSize=%d, interval=%d\n",
            direction, number, transferType, maxPacketSize, interval);
    if (*result != kIOReturnSuccess) {
      fprintf(stderr, "USBGetInterfaceInterface: unable to get pipe hidProperties for pipe %d, result = %08x\n",
              pipe, *result);
      // One unreadable pipe does not end the search. Its error stays in *result unless a later
      // pipe overwrites it.
      continue;
    }
    if (direction == kUSBOut) return static_cast<UInt8>(pipe);
  }
  return 0;
}

// Keeps the interface that holds the OUT pipe, giving back the one an earlier search kept.
void USBKeepInterface(DEVICE_DATA* device, IOUSBInterfaceInterface182** interface, UInt8 pipe) {
  if (device->usbInterface != nullptr && device->usbInterface != interface) {
    (*device->usbInterface)->Release(device->usbInterface);
  }
  // The record takes over the caller's reference, so the caller must not release the interface
  // after this.
  device->usbInterface = interface;
  device->pipeRef = pipe;
  fprintf(stderr, "USBGetInterfaceInterface: Found InterfaceInterface %x with pipe %d\n",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(interface)), pipe);
}

// The device-level steps of a status read, between opening and closing the device.
IOReturn USBReadStatus(IOUSBDeviceInterface182** usb, DEVICE_DATA* device) {
  UInt16 vendor = 0;
  IOReturn result = (*usb)->GetDeviceVendor(usb, &vendor);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetDeviceInfo: unable to obtain the Vendor ID. ret = %08x\n", result);
    return result;
  }
  // Stored at once, so the record keeps the new vendor ID even when a later step of the read
  // fails.
  device->vendorID = vendor;
  UInt16 product = 0;
  result = (*usb)->GetDeviceProduct(usb, &product);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetDeviceInfo: unable to obtain the Product ID. ret = %08x\n", result);
    return result;
  }
  device->productID = product;
  UInt8 serialIndex = 0;
  result = (*usb)->USBGetSerialNumberStringIndex(usb, &serialIndex);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetDeviceInfo: unable to obtain the Serial index. ret = %08x\n", result);
    return result;
  }
  // Zeroed, so that a reply shorter than asked leaves no stale bytes in the block.
  UInt8 reply[kStatusLength] = {};
  IOUSBDevRequest request = {};
  request.bmRequestType = kGetDescriptorRequestType;
  request.bRequest = kGetDescriptor;
  // With a serial index of 3 this gives 0x0303: string descriptor, index 3.
  request.wValue = static_cast<UInt16>(kStringDescriptor + serialIndex);
  request.wIndex = kLanguageEnglishUS;
  request.wLength = kStatusLength;
  request.pData = reply;
  result = (*usb)->DeviceRequest(usb, &request);
  // A string descriptor starts with a length byte and a type byte; skipping them leaves 8 - 2 = 6
  // bytes of status. When the request fails, statusBuffer keeps its earlier content.
  if (result == kIOReturnSuccess) std::memcpy(device->statusBuffer, reply + 2, 6);
  return result;
}

// Selects the first configuration and walks its interfaces; the device stays open.
IOReturn USBCreateInterfaceIterator(IOUSBDeviceInterface182** usb, io_iterator_t* interfaces) {
  UInt8 configurations = 0;
  IOReturn result = (*usb)->GetNumberOfConfigurations(usb, &configurations);
  if (result != kIOReturnSuccess || configurations == 0) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to obtain the number of configurations. ret = %08x\n",
            result);
    // A device reporting zero configurations arrives here with a success code, which must not
    // reach the caller as success.
    return result != kIOReturnSuccess ? result : kIOReturnError;
  }
  fprintf(stderr, "USBGetInterfaceInterface: found %d configuration(s)\n", configurations);
  IOUSBConfigurationDescriptorPtr configuration = nullptr;
  result = (*usb)->GetConfigurationDescriptorPtr(usb, 0, &configuration);
  if (result == kIOReturnSuccess && configuration == nullptr) result = kIOReturnError;
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface:unable to get config descriptor for index 0\n");
    return result;
  }
  // The value comes from the descriptor because a configuration is selected by its own number, not
  // by the index 0 used to fetch it.
  result = (*usb)->SetConfiguration(usb, configuration->bConfigurationValue);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to set the configuration\n");
    return result;
  }
  // With class, subclass, protocol and alternate setting all left open, the iterator covers every
  // interface of the configuration.
  IOUSBFindInterfaceRequest request = {kIOUSBFindInterfaceDontCare, kIOUSBFindInterfaceDontCare,
                                       kIOUSBFindInterfaceDontCare, kIOUSBFindInterfaceDontCare};
  result = (*usb)->CreateInterfaceIterator(usb, &request, interfaces);
  if (result != kIOReturnSuccess) fprintf(stderr, "USBGetInterfaceInterface: unable to create interface iterator\n");
  return result;
}

// Takes the first interface with an OUT pipe; returns the running result of the walk.
IOReturn USBWalkInterfaces(DEVICE_DATA* device, io_iterator_t interfaces) {
  IOReturn result = kIOReturnSuccess;
  while (io_service_t entry = IOIteratorNext(interfaces)) {
    // A zero pipeRef means nothing has been found yet, so the caller must clear it before the
    // walk. After a hit the loop keeps running only to release the remaining entries.
    if (device->pipeRef == 0) {
      if (IOUSBInterfaceInterface182** interface = USBCreateInterface(entry, &result)) {
        UInt8 pipe = 0;
        // The pipes can be examined only while the interface is open. It is closed again after the
        // look, even when it is kept.
        result = (*interface)->USBInterfaceOpen(interface);
        if (result != kIOReturnSuccess) {
          fprintf(stderr, "USBGetInterfaceInterface: unable to open interface. ret = %08x\n", result);
        } else {
          pipe = USBFindOutPipe(interface, &result);
          (*interface)->USBInterfaceClose(interface);
        }
        if (pipe != 0) {
          USBKeepInterface(device, interface, pipe);
        } else {
          (*interface)->Release(interface);
        }
      }
    }
    // The registry entry is separate from the interface object made from it, so releasing it
    // leaves a kept interface valid.
    IOObjectRelease(entry);
  }
  // This is the outcome of the last step that ran. It can be success when no interface had an OUT
  // pipe, so it does not tell whether one was found.
  return result;
}

// Byte 0 is the command code, byte 1 the low eight bits of the argument, and the other six stay
// zero. An argument of 300 would go out as 44.
IOReturn USBSendCommand(DEVICE_DATA* device, int code, int argument) {
  unsigned char message[8] = {};
  message[0] = static_cast<unsigned char>(code);
  message[1] = static_cast<unsigned char>(argument);
  return USBTransferData(device, message, sizeof message);
}

}  // namespace

IOReturn USBGetDeviceInfo(DEVICE_DATA* device) {
  if (device == nullptr || device->usbDevice == nullptr) {
    fprintf(stderr, "USBGetDeviceInfo: No known device\n");
    return kIOReturnError;
  }
  IOUSBDeviceInterface182** usb = device->usbDevice;
  IOReturn result = (*usb)->USBDeviceOpen(usb);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetDeviceInfo: unable to open device. ret = %08x\n", result);
    return result;
  }
  // The result is held until the device is closed, so a failed read closes it too.
  result = USBReadStatus(usb, device);
  (*usb)->USBDeviceClose(usb);
  return result;
}

IOReturn USBGetInterfaceInterface(DEVICE_DATA* device) {
  if (device == nullptr || device->usbDevice == nullptr) return kIOReturnError;
  IOUSBDeviceInterface182** usb = device->usbDevice;
  IOReturn result = (*usb)->USBDeviceOpen(usb);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBGetInterfaceInterface: unable to open device. ret = %08x\n", result);
    return result;
  }
  io_iterator_t interfaces = 0;
  result = USBCreateInterfaceIterator(usb, &interfaces);
  if (result != kIOReturnSuccess) {
    (*usb)->USBDeviceClose(usb);
    return result;
  }
  // Cleared only once the iterator exists: an earlier failure leaves the previous pipeRef in
  // place, while from here on a nonzero value can come only from this walk.
  device->pipeRef = 0;
  result = USBWalkInterfaces(device, interfaces);
  IOObjectRelease(interfaces);
  (*usb)->USBDeviceClose(usb);

  // An interface kept by an earlier search is no use without an OUT pipe found this time.
  if (device->usbInterface != nullptr && device->pipeRef != 0) return kIOReturnSuccess;
  // The logged code may be 00000000 when the walk met no error but no OUT pipe either, which is
  // why a fixed error is returned instead of result.
  fprintf(stderr, "USBGetInterfaceInterface: unable to find interface. ret = %08x\n", result);
  return kIOReturnError;
}

IOReturn USBTransferData(DEVICE_DATA* device, void* data, int length) {
  if (device == nullptr) {
    fprintf(stderr, "USBTransferData: No known interface\n");
    return kIOReturnError;
  }
  // The search runs for every message, so each command also selects the configuration again. It
  // also rejects a record whose usbDevice is null.
  IOReturn result = USBGetInterfaceInterface(device);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBTransferData: unable to open interface. ret = %08x\n", result);
    return result;
  }
  IOUSBInterfaceInterface182** interface = device->usbInterface;
  // The search leaves the interface closed, so it has to be opened again for the write.
  result = (*interface)->USBInterfaceOpen(interface);
  if (result != kIOReturnSuccess) {
    fprintf(stderr, "USBTransferData: unable to open interface. ret = %08x\n", result);
    return result;
  }
  result = (*interface)->WritePipe(interface, device->pipeRef, data, static_cast<UInt32>(length));
  // A failed write is only logged here, so that the close below still runs; the write's own result
  // is what the caller gets.
  if (result != kIOReturnSuccess) fprintf(stderr, "USBTransferData: WritePipeFailed, result = %08x\n", result);
  (*interface)->USBInterfaceClose(interface);
  return result;
}

// Port 2 is sent as the bytes 1, 2 and six zeros.
IOReturn USBSetPortNumber(DEVICE_DATA* device, int port) { return USBSendCommand(device, 1, port); }

// On and off are separate codes, 2 and 3, so the argument byte stays zero.
IOReturn USBSetBuzzer(DEVICE_DATA* device, bool on) { return USBSendCommand(device, on ? 2 : 3, 0); }

IOReturn USBBindAudio(DEVICE_DATA* device) { return USBSendCommand(device, 4, 0); }

IOReturn USBFixAudioPortNumber(DEVICE_DATA* device, int port) { return USBSendCommand(device, 5, port); }

// Unlike the HID switch, the period goes in the record's own unit.
IOReturn USBSetAutoScanPeriod(DEVICE_DATA* device, int period) { return USBSendCommand(device, 6, period); }

// Code 7 starts scanning and 8 stops it; neither carries the period, which travels separately
// under code 6.
IOReturn USBSetAutoScan(DEVICE_DATA* device, bool on) { return USBSendCommand(device, on ? 7 : 8, 0); }
