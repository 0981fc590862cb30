/*
 * Prints the monitors a backend detects, one line each, for a command whose result serves as a
 * status. The loader supplies the backend, a single detection fills the lists, and the listing
 * goes to one stream while problems go to the other.
 */
#include "displays/DisplaysCommand.h"

#include <cstdio>
#include <string>

#include "control/Texts.h"

namespace platform::displays {
namespace {

using control::Say;
using control::Text;

// "HDMI-1 (0x11)", or "0x1B" for a value without a name.
std::string Shown(std::uint16_t value) {
  const std::string name = InputSourceName(value);
  // Room for the longest text, "0xFFFF" and its NUL, 7 bytes.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(value));
  // A name that is itself the hex text is shown once, not as "0x1B (0x1B)".
  return name == hex ? name : name + " (" + hex + ")";
}

std::string OrNone(const std::string& field) { return field.empty() ? "-" : field; }

}  // namespace

int ListDisplays(const BackendLoader& loader, std::FILE* out, std::FILE* errors) {
  std::string why;
  std::unique_ptr<DisplayBackend> backend = loader(why);
  if (!backend) {
    std::fprintf(errors, "%s\n", Say(Text::kDisplaysNoLibrary, why.c_str()).c_str());
    return 1;
  }
  const Detection found = backend->Detect();
  // Refused devices are reported but leave the result alone: with one monitor found it is still 0.
  for (const std::string& node : found.refusedNodes)
    std::fprintf(errors, "%s\n", Say(Text::kDisplaysNoPermission, node.c_str()).c_str());
  for (const FoundMonitor& monitor : found.monitors) {
    const std::string input = monitor.currentInput ? Shown(*monitor.currentInput) : Say(Text::kDisplaysNotRead);
    std::string offered;
    for (std::uint16_t each : monitor.inputs) offered += (offered.empty() ? "" : ", ") + Shown(each);
    if (offered.empty()) offered = Say(Text::kDisplaysNoneListed);
    std::fprintf(out, "%s\n",
                 Say(Text::kDisplaysMonitor, monitor.bus, OrNone(monitor.manufacturer).c_str(),
                     OrNone(monitor.model).c_str(), OrNone(monitor.serial).c_str(), input.c_str(), offered.c_str())
                     .c_str());
  }
  // Finding no monitor returns 1, as a failed load does.
  if (found.monitors.empty()) {
    std::fprintf(errors, "%s\n", Say(Text::kDisplaysNone).c_str());
    return 1;
  }
  return 0;
}

}  // namespace platform::displays
