/*
 * Plays a port switch that is driven through HID feature reports. Writing report 4 carries a
 * command, which Command applies to the settings in state or to the selection timeline; reading
 * reports 4 and 5 builds their bytes afresh from both. Once constructed, the timeline alone knows
 * the selected port and whether auto-scan runs, so state.port and state.autoScan keep their
 * starting values and Current fills in the present ones. Reads can be made to fail or come back
 * short, and the traffic is recorded.
 */
#include "iokit/devices/SimulatedHIDSwitch.h"

#include <algorithm>

#include "system/Faults.h"

namespace platform::devices {
namespace {

constexpr UInt32 kStatusReport = 5;
constexpr UInt32 kSettingsReport = 4;  // read: the settings; written: a command

// Three ports give 0b111; the clamp keeps the mask within four bits.
unsigned PortMask(int ports) { return (1u << std::clamp(ports, 0, 4)) - 1; }

// Packs two values into a byte, 4 and 2 into 0x42; bits above the low four of each are dropped.
UInt8 Nibbles(int high, int low) { return static_cast<UInt8>((high & 0x0F) << 4 | (low & 0x0F)); }

}  // namespace

SimulatedHIDSwitch::SimulatedHIDSwitch() : SimulatedHIDSwitch(Options{}) {}

// The timeline's history is the settling time, because SettledPort looks back exactly that far.
SimulatedHIDSwitch::SimulatedHIDSwitch(Options options)
    : SimulatedSwitch(options.vendorID, options.productID, 1),
      state(options),
      selection(options.port, options.settlingTime) {
  hidDevice.properties[kIOHIDMaxFeatureReportSizeKey] = int64_t{8};
  // The cast selects the HIDDevice alternative of the entry's variant, through which the report
  // calls reach this object.
  hidDevice.userClient = static_cast<HIDDevice*>(this);
  selection.SetPorts(AvailablePorts());
  selection.SetInterval(state.scanSeconds * clock::kPerSecond);
  selection.Scan(state.autoScan);
}

unsigned SimulatedHIDSwitch::AvailablePorts() const {
  return state.availablePorts.value_or(0xFF) & PortMask(state.ports);
}

// An unset mask starts as all ones, so turning off port index 1 stores 0xFD, which four ports cut
// to 0x0D. A selected port stays selected when it becomes unavailable, until a scan or a command
// moves on.
void SimulatedHIDSwitch::SetPortAvailable(int port, bool available) {
  const unsigned mask = state.availablePorts.value_or(0xFF);
  state.availablePorts = static_cast<UInt8>(available ? mask | 1u << port : mask & ~(1u << port));
  selection.SetPorts(AvailablePorts());
}

int SimulatedHIDSwitch::SelectedPort() const { return selection.At(clock::Now()); }

// With a settling time of 200, a selection made at time 1000 shows here from 1200 on.
int SimulatedHIDSwitch::SettledPort() const { return selection.At(clock::Now() - state.settlingTime); }

SimulatedHIDSwitch::Options SimulatedHIDSwitch::Current() const {
  Options current = state;
  current.port = SelectedPort();
  current.autoScan = selection.Scanning();
  return current;
}

// Gives the selected port at once, while Report4 gives the settled one, so the two differ just
// after a switch. Four ports with index 2 selected make the second byte 0x42.
std::array<UInt8, 4> SimulatedHIDSwitch::Report5() const {
  return {kStatusReport, Nibbles(state.ports, SelectedPort()), state.options, state.fixable};
}

std::array<UInt8, 8> SimulatedHIDSwitch::Report4() const {
  // One bit for each setting, from bit 0: buzzer and auto-scan alone give 0x11.
  auto settings = static_cast<UInt8>(state.buzzer | state.audioBound << 1 | state.hubBound[0] << 2 |
                                     state.hubBound[1] << 3 | selection.Scanning() << 4);
  return {kSettingsReport,
          settings,
          Nibbles(state.audioPort, SettledPort()),
          Nibbles(state.hubPort[1], state.hubPort[0]),
          state.scanSeconds,
          state.triggerKey,
          static_cast<UInt8>(AvailablePorts()),
          0};
}

// Report 5 fills bytes 0 to 3 and report 4 bytes 4 to 11. Injected failures and shortening do not
// apply here, and nothing is recorded.
std::array<UInt8, 12> SimulatedHIDSwitch::Status() const {
  std::array<UInt8, 12> status{};
  auto status5 = Report5();
  auto status4 = Report4();
  std::copy(status5.begin(), status5.end(), status.begin());
  std::copy(status4.begin(), status4.end(), status.begin() + status5.size());
  return status;
}

void SimulatedHIDSwitch::FailReads(UInt32 reportID, int times, IOReturn status) {
  // A count of zero is ignored because GetReport decrements before it compares with zero, and
  // would never reach it.
  if (times > 0) failures[reportID] = {times, status};
}

void SimulatedHIDSwitch::ShortenReads(UInt32 reportID, UInt32 length) { shortened[reportID] = length; }

// Unlike FailReads, which GetReport counts down itself, this places the fault on the entry, where
// the registry checks it.
void SimulatedHIDSwitch::FailWrites(int times, IOReturn status) {
  faults::Inject("setReport", status, times, &hidDevice);
}

// The switch answers its whole report, whatever the length asked for, and at once.
IOReturn SimulatedHIDSwitch::GetReport(IOHIDReportType type, UInt32 reportID, UInt32, UInt32,
                                       std::vector<UInt8>& report) {
  IOReturn status = kIOReturnSuccess;
  if (auto failure = failures.find(reportID); failure != failures.end()) {
    // An injected failure comes before the type and ID checks. The status is copied first, since
    // the last failure erases its record.
    status = failure->second.status;
    if (--failure->second.times == 0) failures.erase(failure);
  } else if (type != kIOHIDReportTypeFeature || (reportID != kStatusReport && reportID != kSettingsReport)) {
    status = kIOReturnUnsupported;
  } else if (reportID == kStatusReport) {
    auto bytes = Report5();
    report.assign(bytes.begin(), bytes.end());
  } else {
    auto bytes = Report4();
    report.assign(bytes.begin(), bytes.end());
  }
  // A length beyond the report's own changes nothing, and the setting stays for later reads.
  if (auto length = shortened.find(reportID); length != shortened.end() && report.size() > length->second)
    report.resize(length->second);
  Record(reads, reportID, report);
  return status;
}

IOReturn SimulatedHIDSwitch::SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                                       UInt32) {
  // Recorded before the checks, so refused reports are kept too.
  Record(received, reportID, report);
  if (type != kIOHIDReportTypeFeature || reportID != kSettingsReport) return kIOReturnUnsupported;
  // The size is tested first, so that an empty report is not indexed.
  if (report.size() != 8 || report[0] != kSettingsReport) return kIOReturnBadArgument;
  Command(report[1], report[2]);
  return kIOReturnSuccess;
}

// Commands that the options, the fixable bits or the port range rule out are ignored, and
// SetReport still returns success.
void SimulatedHIDSwitch::Command(UInt8 code, UInt8 argument) {
  auto has = [&](UInt8 option) { return (state.options & option) != 0; };
  auto fixable = [&](UInt8 binding) { return (state.fixable & binding) != 0; };
  bool isPort = argument < state.ports;
  switch (code) {
    case 0x81:
      // isPort has to come first, as an argument of up to 255 would overrun the shift. A running
      // scan goes on from the chosen port.
      if (isPort && (AvailablePorts() & (1u << argument))) selection.Select(argument);
      break;
    case 0x84:
    case 0x85:
      // Following the selected port needs only the audio option; fixing it also needs the fixable
      // bit.
      if (has(kAudio) && (code == 0x84 || fixable(kFixAudio))) state.audioBound = code == 0x84;
      break;
    case 0x86:
      if (has(kBuzzer)) state.buzzer = argument != 0;
      break;
    case 0x87:
      if (!has(kScanPeriod)) break;
      state.scanSeconds = argument;
      // An argument of 0 leaves a scan standing at the port it has reached.
      selection.SetInterval(argument * clock::kPerSecond);
      break;
    case 0x88:
    case 0x89:
      selection.Scan(code == 0x88);
      break;
    case 0x8A:
    case 0x8B: {
      int hub = code - 0x8A;
      // Shifting the first hub's bit must give the second's, for the options and the fixable bits
      // alike.
      if (has(kHub1 << hub) && fixable(kFixHub1 << hub) && isPort) state.hubPort[hub] = argument;
      break;
    }
    case 0x8C:
      if (has(kAudio) && fixable(kFixAudio) && isPort) state.audioPort = argument;
      break;
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x90: {
      // The codes run in pairs, bind then fix, for each hub: 0x90 is offset 3, so it fixes hub
      // index 1.
      int hub = (code - 0x8D) / 2;
      bool bind = (code - 0x8D) % 2 == 0;
      if (has(kHub1 << hub) && (bind || fixable(kFixHub1 << hub))) state.hubBound[hub] = bind;
      break;
    }
    case 0x91:
      if (has(kTriggerKey)) state.triggerKey = argument;
      break;
    default:
      break;
  }
}

}  // namespace platform::devices
