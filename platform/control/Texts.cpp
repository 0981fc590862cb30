#include "control/Texts.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "corefoundation/CFBundle.h"

namespace platform::control {
namespace {

struct Entry {
  Text text;
  const char* english;
};

constexpr Entry kEnglish[] = {
    {Text::kNoSwitch, "No KVM switch is connected."},
    {Text::kNoSuchPort, "The switch has %u ports; there is no port %u."},
    {Text::kNoSuchPortOfOne, "The switch has 1 port; there is no port %u."},
    {Text::kPortZero, "Ports are numbered from 1; there is no port 0."},
    {Text::kPortUnavailable, "Port %u of the switch is not available now."},
    {Text::kMenuRefused, "The Dock menu refused the choice (status %d)."},
    {Text::kNoWindow, "Orrendel runs with no window to show (--front-end none)."},
    {Text::kSwitchDidNotAnswer, "The switch did not take the command: it refused it or did not answer."},
    {Text::kSuperseded, "A later call replaced this one before it was carried out."},
    {Text::kUsage,
     "Usage: orrendel [OPTION]... | orrendel switch N|next|previous [--wait] | status [--json] | "
     "watch [--json] [--follow] | auto-scan on|off|toggle | settings | quit | "
     "shortcuts install|remove|print sway|hyprland|i3 | displays"},
    {Text::kHelp,
     "orrendel COMMAND: the running Orrendel does it (switch, status, auto-scan and shortcuts start one when none "
     "runs):\n"
     "  switch N [--wait]        select port N; with --wait, until the switch has settled on it\n"
     "  switch next|previous     select the next or previous available port, around to the first or last\n"
     "  status [--json]          the switch, its ports, the selected and settled port, auto-scan, the hot keys\n"
     "  watch [--json]           the state, then one line per change, until interrupted\n"
     "  watch --follow           ... and waits for Orrendel to start, and follows it across restarts\n"
     "  auto-scan on|off|toggle  switch the switch's auto-scan\n"
     "  settings                 show the settings window\n"
     "  quit                     quit Orrendel\n"
     "  shortcuts install        add GNOME shortcuts that run \"orrendel switch N\" on each port's hot key\n"
     "  shortcuts remove         take Orrendel's GNOME shortcuts away\n"
     "  shortcuts print sway|hyprland|i3\n"
     "                           the lines that bind the hot keys, for that compositor's configuration\n"
     "  displays                 the monitors found over DDC/CI: bus, EDID names, current input, inputs offered\n"
     "                           (needs no running Orrendel)\n"
     "Exit status: 0 done, 1 the action failed, 2 a usage error.\n"},
    {Text::kUnknownSubcommand, "orrendel: unknown command '%s'"},
    {Text::kNotAPortNumber, "orrendel: '%s' is not a port number; ports are 1 to 4"},
    {Text::kSwitchNeedsPort, "orrendel: switch needs a port: 1 to 4, next or previous"},
    {Text::kAutoScanNeeds, "orrendel: auto-scan needs on, off or toggle"},
    {Text::kShortcutsNeeds, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
    {Text::kUnexpectedArgument, "orrendel: %s does not take '%s'"},
    {Text::kGivenTwice, "orrendel: '%s' is given twice"},
    {Text::kAlreadyRunning, "Orrendel is already running; its settings window is shown."},
    {Text::kNotRunning, "orrendel: Orrendel is not running."},
    {Text::kNotRunningStart, "orrendel: Orrendel is not running; start it with 'orrendel' or from the desktop's menu."},
    {Text::kNoPortAvailable, "No port of the switch is available now."},
    {Text::kNoBusToFollow, "orrendel: there is no session bus to follow Orrendel on."},
    {Text::kOtherDidNotQuit, "Orrendel: the running Orrendel did not quit within %u seconds."},
    {Text::kCannotTakeName, "Orrendel: cannot own the name org.orrendel.Orrendel on the session bus: %s"},
    {Text::kNoSessionBus, "Orrendel: no session bus; the D-Bus interface and the orrendel commands are not served."},
    {Text::kCallFailed, "orrendel: %s"},
    {Text::kNotSelected, "orrendel: the switch did not report port %u selected within %u seconds."},
    {Text::kNotSettled, "orrendel: the switch did not settle on port %u within %u seconds."},
    {Text::kAutoScanNotChanged, "orrendel: the switch did not report the auto-scan changed within %u seconds."},
    {Text::kInstanceGone, "orrendel: Orrendel has quit."},
    {Text::kNoAnswer, "orrendel: the running Orrendel did not answer: %s"},
    {Text::kStatusSwitch, "Switch: %s, vendor %04x, product %04x"},
    {Text::kStatusNoSwitch, "Switch: none connected"},
    {Text::kStatusPorts, "Ports: %u (available: %s)"},
    {Text::kStatusSelected, "Selected: port %u"},
    {Text::kStatusNoneSelected, "Selected: none"},
    {Text::kStatusSettled, "Settled: port %u"},
    {Text::kStatusNotSettled, "Settled: not settled"},
    {Text::kStatusAutoScanOn, "Auto-scan: on"},
    {Text::kStatusAutoScanOff, "Auto-scan: off"},
    {Text::kStatusHotKey, "Hot key for port %u: %s"},
    {Text::kWatchSeparator, "; "},
    {Text::kWatchNotRunning, "Orrendel: not running"},
    {Text::kDisplaysMonitor, "Monitor on /dev/i2c-%d: %s %s, serial %s; input %s; offers %s"},
    {Text::kDisplaysNotRead, "not read"},
    {Text::kDisplaysNoneListed, "none listed"},
    {Text::kDisplaysNone, "orrendel: no monitor answers over DDC/CI (see README, \"Switching the monitors too\")."},
    {Text::kDisplaysNoLibrary, "orrendel: libddcutil cannot be loaded (%s); install the package libddcutil4."},
    {Text::kDisplaysNoPermission,
     "orrendel: no permission to open %s: install the ddcutil package's udev rule or add yourself to the i2c group "
     "(see README, \"Switching the monitors too\")"},
};

const char* Format(Text text) {
  for (const Entry& entry : kEnglish)
    if (entry.text == text) return entry.english;
  return "";
}

}  // namespace

std::string Say(Text text, ...) {
  // The person's language: the tables keep each text's conversions in their order.
  const std::string translated = platform::bundle::LocalizedText(Format(text));
  const char* format = translated.c_str();
  va_list arguments;
  va_start(arguments, text);
  va_list measuring;
  va_copy(measuring, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  va_end(arguments);
  return std::string(buffer.data());
}

}  // namespace platform::control
