// The seam between the registry and what provides its devices. A provider describes a
// device as a tree of entries (a USB device, its interfaces, the HID device of an interface)
// with their properties and, for the entries a process can open, what stands behind their
// device interfaces. It attaches the tree when the device arrives and terminates it when the
// device goes away; parts of an attached tree (a HID device whose driver comes and goes) can
// come and go on their own. Nothing in the registry knows which provider a device came from.
//
// Every IOKit call on an entry, and on the device interfaces created for it, first asks
// platform::faults::Check with the call's name and the provider's Entry as its object;
// GetPipeProperties asks with the pipe's element of USBInterface::Pipes().
//
// The registry is single-threaded: everything here is called on the main thread. A provider
// that works on threads of its own hands its events to the main thread through the run loop
// (a run-loop source it signals from its thread) and attaches and terminates from there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "iokit/IOHIDLib.h"
#include "iokit/IOTypes.h"

namespace platform::devices {

// A registry property: an integer, a floating-point number or a string of UTF-16 code units.
using Property = std::variant<int64_t, double, std::u16string>;
using Properties = std::map<std::string, Property>;

// The open and close of what stands behind a device interface. Each device interface that
// opens calls Open once the registry's own rules allow it (one exclusive holder, or any number
// of shared ones), and Close when it closes or is released while open; the provider may refuse
// an open with a status of its own, which the caller gets. Nothing is called once the tree
// has been terminated. By default every open is accepted.
class Openable {
 public:
  virtual ~Openable() = default;
  virtual IOReturn Open(bool /*exclusive*/) { return kIOReturnSuccess; }
  virtual void Close() {}
};

// What stands behind the device interface of an "IOHIDDevice" entry. The interface is open
// whenever the transfers are called.
class HIDDevice : public Openable {
 public:
  // The options of the interface's open (kIOHIDOptionsTypeSeizeDevice: exclusive).
  virtual IOReturn OpenWithOptions(UInt32 options) { return Open((options & kIOHIDOptionsTypeSeizeDevice) != 0); }
  // The report as the device answers it; the caller gets as much of it as its buffer holds.
  // length: the caller's buffer; timeoutMS: the caller's time-out, 0 for the platform's own.
  virtual IOReturn GetReport(IOHIDReportType type, UInt32 reportID, UInt32 length, UInt32 timeoutMS,
                             std::vector<UInt8>& report) = 0;
  virtual IOReturn SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                             UInt32 timeoutMS) = 0;
};

// The setup stage of a control request on the default pipe.
struct SetupPacket {
  UInt8 bmRequestType;
  UInt8 bRequest;
  UInt16 wValue;
  UInt16 wIndex;
  UInt16 wLength;
};

// What stands behind the device interface of an "IOUSBDevice" entry.
class USBDevice : public Openable {
 public:
  virtual UInt16 VendorID() const = 0;
  virtual UInt16 ProductID() const = 0;
  virtual UInt8 SerialNumberStringIndex() const = 0;
  // Each configuration's whole descriptor: its header, then its interface and endpoint descriptors.
  virtual std::vector<std::vector<UInt8>> Configurations() const = 0;
  // The bConfigurationValue of the active configuration; 0 while unconfigured.
  virtual UInt8 ActiveConfiguration() const { return 0; }
  // For a request to the device, data holds the bytes sent; for one from the device, the
  // device puts its reply there, of which the caller gets at most wLength bytes. The device
  // is open whenever this is called. SetConfiguration arrives as a SET_CONFIGURATION request,
  // except for the configuration already active, which the registry selects without one.
  virtual IOReturn ControlRequest(const SetupPacket& setup, std::vector<UInt8>& data) = 0;
};

struct Pipe {
  UInt8 direction;  // kUSBOut or kUSBIn
  UInt8 number;     // the endpoint number
  UInt8 transferType;
  UInt16 maxPacketSize;
  UInt8 interval;

  bool operator==(const Pipe&) const = default;
};

// What stands behind the device interface of an "IOUSBInterface" entry.
class USBInterface : public Openable {
 public:
  // The pipes in index order: element 0 is pipe 1.
  virtual const std::vector<Pipe>& Pipes() const = 0;
  // Called only for an OUT pipe of the interface, while it is open.
  virtual IOReturn WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) = 0;
};

// One registry entry as its provider describes it; the provider owns it. An entry without a
// user client offers no plug-in (kIOReturnUnsupported).
struct Entry {
  std::string className;
  Properties properties;
  std::vector<Entry*> children;
  std::variant<std::monostate, HIDDevice*, USBDevice*, USBInterface*> userClient;
};

// The tree's entries, with their properties as they are now, enter the registry below its
// root, and the matching notifications hear of their arrival. Nothing when already attached.
// The provider keeps the entries and their user clients alive until it terminates the tree.
void Attach(Entry& root);
// The tree's entries leave the registry and each one's interest notifications get
// kIOMessageServiceIsTerminated; their device interfaces answer kIOReturnNoDevice from then
// on, and the registry no longer touches the provider's objects. Nothing when not attached.
void Terminate(Entry& root);
bool IsAttached(const Entry& root);
// How many trees are attached now, and an observer called after each tree attaches or
// terminates (on the main thread, once the registry has changed).
size_t AttachedTrees();
void OnAttachedTreesChange(std::function<void()> observer);
// Adds a child the provider has put below an entry of an attached tree: the child's subtree
// enters the registry and the matching notifications hear of it. Nothing when the parent is
// not in the registry or the child already is.
void AttachChild(Entry& parent, Entry& child);
// The child's subtree leaves the registry as a terminated tree does; its parent and the rest
// of the tree stay. The provider then takes the child out of its parent's children.
void TerminateChild(Entry& child);
// Sends the message to the interest notifications of every entry of an attached tree.
void Message(Entry& root, natural_t type, void* argument);

}  // namespace platform::devices
