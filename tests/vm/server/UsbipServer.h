// A USB/IP device server: it attaches one device to the guest's vhci-hcd through sysfs and
// answers the kernel's USB/IP requests for it (CMD_SUBMIT, CMD_UNLINK) on its own thread.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "SwitchGadget.h"

namespace vmtest {

class UsbipServer {
 public:
  explicit UsbipServer(SwitchGadget& gadget);
  // Any other device on the wire (WithGadget is for a switch's server only).
  explicit UsbipServer(WireDevice& device);
  ~UsbipServer();  // detaches
  UsbipServer(const UsbipServer&) = delete;
  UsbipServer& operator=(const UsbipServer&) = delete;

  // Plugs the device into a USB 2 root-hub port: 0 to 14 of the first controller, 30 to 44 of
  // the second, and so on (each controller's hub works on its own); false, with the reason in
  // `error`, when the kernel refuses.
  bool Attach(int port, std::string& error);
  // Unplugs it; the kernel shuts the connection down and the serving thread ends.
  void Detach();
  bool Attached() const { return port >= 0; }
  // Waits until someone else unplugs the device (the kernel ends the connection).
  void WaitUntilDetached();

  // While hung, control requests get no answer (the kernel gives up on them and unlinks).
  void Hang(bool hung);
  // Runs something with the device model while no request is being answered.
  void WithGadget(const std::function<void(SwitchGadget&)>& work);
  // How many interrupt IN requests the kernel has sent: usbhid sends one each time the
  // device's hidraw node is opened while no one holds it open.
  int InterruptInRequests();

 private:
  void Serve(int fd);

  WireDevice& device;
  SwitchGadget* gadget = nullptr;
  std::mutex mutex;
  bool hung = false;
  int interruptInRequests = 0;
  int port = -1;
  std::thread serving;
};

// Whether the USB 2 port is free, as its controller's status file says.
bool PortIsFree(int port);

}  // namespace vmtest
