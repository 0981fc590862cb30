// orrendel-usbip-switch hid|usb PORT [--report-descriptor-cut-short]
// Plugs a simulated switch into the guest's vhci-hcd port and serves it until the port is
// detached; then writes every transfer that reached the switch, one line each, on stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "UsbipServer.h"

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "hid") != 0 && std::strcmp(argv[1], "usb") != 0)) {
    std::fprintf(stderr, "usage: %s hid|usb PORT [--report-descriptor-cut-short]\n", argv[0]);
    return 2;
  }
  vmtest::SwitchGadget gadget(std::strcmp(argv[1], "hid") == 0 ? vmtest::SwitchGadget::Model::HID
                                                               : vmtest::SwitchGadget::Model::USB);
  if (argc > 3 && std::strcmp(argv[3], "--report-descriptor-cut-short") == 0)
    gadget.MalformReportDescriptor(vmtest::SwitchGadget::Malformation::kCutShort);
  vmtest::UsbipServer server(gadget);
  std::string error;
  if (!server.Attach(std::atoi(argv[2]), error)) {
    std::fprintf(stderr, "%s: cannot attach: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::printf("attached\n");
  std::fflush(stdout);
  server.WaitUntilDetached();
  for (const auto& transfer : gadget.Switch().Received()) std::cout << transfer << "\n";
  return 0;
}
