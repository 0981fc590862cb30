/*
 * Carries each switch request to the USB or HID implementation, chosen by info->transport. The
 * commands wrap their arguments in lambdas, so that both sides take just a DEVICE_DATA pointer,
 * and hand them to Dispatch, which calls one side and returns its result. KVMGetInformation picks
 * the transport itself, because a failed read also has to alter the record. The commands here
 * leave the decoded fields alone; a later KVMGetInformation refreshes them from the device.
 */
#include "kvm/KVMCommands.h"

#include <cstdio>

#include "hid/HIDTransport.h"
#include "usb/USBTransport.h"

namespace {

// The two entries have separate type parameters because each lambda has its own type; a plain
// function works as well.
template <typename USBEntry, typename HIDEntry>
IOReturn Dispatch(_KVM_INFO* info, USBEntry usbEntry, HIDEntry hidEntry) {
  if (info->transport == TRANSPORT_USB) return usbEntry(&info->device);
  if (info->transport == TRANSPORT_HID) return hidEntry(&info->device);
  // A record with transport 0 ends here without its device being touched.
  return kIOReturnError;
}

// A command that only HID switches have: a USB switch receives nothing.
template <typename HIDEntry>
IOReturn DispatchHIDOnly(_KVM_INFO* info, HIDEntry hidEntry) {
  return Dispatch(info, [](DEVICE_DATA*) { return kIOReturnError; }, hidEntry);
}

}  // namespace

void KVMGetInformation(_KVM_INFO* info) {
  // Starting with an error sends a record without a transport down the failure path too.
  IOReturn result = kIOReturnError;
  if (info->transport == TRANSPORT_USB) {
    result = USBGetDeviceInfo(&info->device);
  } else if (info->transport == TRANSPORT_HID) {
    result = HIDGetDeviceInfo(&info->device);
  }
  if (result == kIOReturnSuccess) {
    KVMSetInfo(info, info->device.statusBuffer);
    return;
  }
  fprintf(stderr, "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = %08X\n", result);
  // Besides these two fields the last decoded values stay, currentPort included. Decoded ports
  // start from 0, so -1 cannot be mistaken for one.
  info->status = 0;
  info->settledPort = -1;
}

IOReturn KVMSetPortNumber(_KVM_INFO* info, int port) {
  return Dispatch(
      info, [port](DEVICE_DATA* device) { return USBSetPortNumber(device, port); },
      [port](DEVICE_DATA* device) { return HIDSetPortNumber(device, port); });
}

IOReturn KVMSetBuzzer(_KVM_INFO* info, bool on) {
  return Dispatch(
      info, [on](DEVICE_DATA* device) { return USBSetBuzzer(device, on); },
      [on](DEVICE_DATA* device) { return HIDSetBuzzer(device, on); });
}

IOReturn KVMBindAudio(_KVM_INFO* info) { return Dispatch(info, USBBindAudio, HIDBindAudio); }

IOReturn KVMUnbindAudio(_KVM_INFO* info) { return DispatchHIDOnly(info, HIDUnbindAudio); }

IOReturn KVMFixAudioPortNumber(_KVM_INFO* info, int port) {
  return Dispatch(
      info, [port](DEVICE_DATA* device) { return USBFixAudioPortNumber(device, port); },
      [port](DEVICE_DATA* device) { return HIDFixAudioPortNumber(device, port); });
}

IOReturn KVMBindHUB(_KVM_INFO* info, int hub) {
  // The hub number is passed on unchecked.
  return DispatchHIDOnly(info, [hub](DEVICE_DATA* device) { return HIDBindHUB(device, hub); });
}

IOReturn KVMUnbindHUB(_KVM_INFO* info, int hub) {
  return DispatchHIDOnly(info, [hub](DEVICE_DATA* device) { return HIDUnbindHUB(device, hub); });
}

IOReturn KVMFixHUBPortNumber(_KVM_INFO* info, int hub, int port) {
  return DispatchHIDOnly(info, [hub, port](DEVICE_DATA* device) { return HIDFixHUBPortNumber(device, hub, port); });
}

IOReturn KVMSetAutoScanPeriod(_KVM_INFO* info, int period) {
  return Dispatch(
      info, [period](DEVICE_DATA* device) { return USBSetAutoScanPeriod(device, period); },
      [period](DEVICE_DATA* device) { return HIDSetAutoScanPeriod(device, period); });
}

IOReturn KVMSetAutoScan(_KVM_INFO* info, bool on) {
  return Dispatch(
      info, [on](DEVICE_DATA* device) { return USBSetAutoScan(device, on); },
      [on](DEVICE_DATA* device) { return HIDSetAutoScan(device, on); });
}

IOReturn KVMSetUniversalHotKey(_KVM_INFO* info, unsigned long keyCode) {
  return DispatchHIDOnly(info, [keyCode](DEVICE_DATA* device) { return HIDSetUniversalHotKey(device, keyCode); });
}
