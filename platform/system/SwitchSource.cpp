/*
 * Keeps one note of who asked for the last switch, until the switch settles. A new note replaces
 * the old one, and TakeSwitchSource clears it whatever it answers.
 */
#include "system/SwitchSource.h"

#include <optional>

namespace platform {
namespace {

struct Noted {
  SwitchSource source;
  unsigned port;
};
std::optional<Noted> noted;

}  // namespace

const char* SwitchSourceName(SwitchSource source) {
  switch (source) {
    case SwitchSource::kHotKey:
      return "hotkey";
    case SwitchSource::kMenu:
      return "menu";
    case SwitchSource::kDBus:
      return "dbus";
    case SwitchSource::kCommandLine:
      return "command-line";
    case SwitchSource::kSwitch:
      break;
  }
  return "switch";
}

void NoteSwitchAskedFor(SwitchSource source, unsigned port) {
  noted = Noted{source, port};
}

SwitchSource TakeSwitchSource(unsigned settledPort) {
  // A note for port 3 does not explain a settling on port 2 and is dropped; port 0 matches
  // whichever port settled.
  if (!noted || (noted->port != 0 && noted->port != settledPort)) {
    noted.reset();
    return SwitchSource::kSwitch;
  }
  const SwitchSource source = noted->source;
  noted.reset();
  return source;
}

}  // namespace platform
