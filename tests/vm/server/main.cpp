// orrendel-usbip-switch [hid|usb PORT [--report-descriptor-cut-short]] [--monitor PORT[:MODE]]...
// Plugs a simulated switch, and monitors each behind an i2c-tiny-usb bridge of its own, into
// the guest's vhci-hcd ports and serves them until every port is detached. MODE is follows (the
// default), ignores-input or stops-answering. Once all are plugged it writes "attached"; each
// monitor's log as it happens, as "monitor N: ..." (N from 1, in the order given); at the end
// every transfer that reached the switch, one line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ServedMonitor.h"

namespace {

using vmtest::MonitorModel;

struct Monitor : vmtest::ServedMonitor {
  using ServedMonitor::ServedMonitor;
  int port = 0;
};

bool ParseMonitor(const std::string& text, int& port, MonitorModel::Mode& mode) {
  static const std::map<std::string, MonitorModel::Mode> modes = {
      {"follows", MonitorModel::Mode::kFollows},
      {"ignores-input", MonitorModel::Mode::kIgnoresInputSets},
      {"stops-answering", MonitorModel::Mode::kStopsAnsweringAfterSwitch}};
  size_t colon = text.find(':');
  char* end = nullptr;
  port = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (end == text.c_str() || (colon == std::string::npos ? *end != '\0' : end != text.c_str() + colon)) return false;
  mode = MonitorModel::Mode::kFollows;
  if (colon == std::string::npos) return true;
  auto found = modes.find(text.substr(colon + 1));
  if (found == modes.end()) return false;
  mode = found->second;
  return true;
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [hid|usb PORT [--report-descriptor-cut-short]] "
               "[--monitor PORT[:follows|ignores-input|stops-answering]]...\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::mutex output;  // of the lines the monitors' serving threads write
  std::unique_ptr<vmtest::SwitchGadget> gadget;
  std::unique_ptr<vmtest::UsbipServer> switchServer;
  int switchPort = -1;
  std::vector<std::unique_ptr<Monitor>> monitors;
  int at = 1;
  if (at < argc && (std::strcmp(argv[at], "hid") == 0 || std::strcmp(argv[at], "usb") == 0)) {
    if (at + 1 >= argc) return Usage(argv[0]);
    gadget = std::make_unique<vmtest::SwitchGadget>(
        std::strcmp(argv[at], "hid") == 0 ? vmtest::SwitchGadget::Model::HID : vmtest::SwitchGadget::Model::USB);
    switchPort = std::atoi(argv[at + 1]);
    at += 2;
    if (at < argc && std::strcmp(argv[at], "--report-descriptor-cut-short") == 0) {
      gadget->MalformReportDescriptor(vmtest::SwitchGadget::Malformation::kCutShort);
      ++at;
    }
  }
  for (; at < argc; at += 2) {
    int port;
    MonitorModel::Mode mode;
    if (std::strcmp(argv[at], "--monitor") != 0 || at + 1 >= argc || !ParseMonitor(argv[at + 1], port, mode))
      return Usage(argv[0]);
    monitors.push_back(std::make_unique<Monitor>(static_cast<int>(monitors.size()) + 1, mode));
    monitors.back()->port = port;
  }
  if (!gadget && monitors.empty()) return Usage(argv[0]);

  for (size_t index = 0; index < monitors.size(); ++index) {
    monitors[index]->model.OnLog([&output, number = index + 1](const std::string& text) {
      std::lock_guard<std::mutex> hold(output);
      std::printf("monitor %zu: %s\n", number, text.c_str());
      std::fflush(stdout);
    });
  }
  std::string error;
  if (gadget) {
    switchServer = std::make_unique<vmtest::UsbipServer>(*gadget);
    if (!switchServer->Attach(switchPort, error)) {
      std::fprintf(stderr, "%s: cannot attach: %s\n", argv[0], error.c_str());
      return 1;
    }
  }
  for (auto& monitor : monitors) {
    if (!monitor->server.Attach(monitor->port, error)) {
      std::fprintf(stderr, "%s: cannot attach: %s\n", argv[0], error.c_str());
      return 1;
    }
  }
  {
    std::lock_guard<std::mutex> hold(output);
    std::printf("attached\n");
    std::fflush(stdout);
  }
  if (switchServer) switchServer->WaitUntilDetached();
  for (auto& monitor : monitors) monitor->server.WaitUntilDetached();
  std::lock_guard<std::mutex> hold(output);
  if (gadget) {
    for (const auto& transfer : gadget->Switch().Received()) std::cout << transfer << "\n";
  }
  return 0;
}
