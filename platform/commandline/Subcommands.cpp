#include "commandline/Subcommands.h"

#include <fcntl.h>
#include <json-glib/json-glib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "control/Control.h"
#include "control/Texts.h"

namespace platform::commandline {
namespace {

using control::Part;
using control::Say;
using control::SwitchState;
using control::Text;

// How long a subcommand waits for the switch to report what it asked for.
constexpr unsigned kWaitSeconds = 10;

constexpr const char* kNames[] = {"switch", "status", "watch", "auto-scan", "settings", "quit"};

ParsedSubcommand UsageError(const std::string& why) {
  return {std::nullopt, why + "\n" + Say(Text::kUsage) + "\n"};
}

std::optional<unsigned> PortNumber(std::string_view text) {
  unsigned number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Where the subcommand's own lines go: the standard error it was started with, even once the
// program of its own sends its diagnostics elsewhere (the log of an installed Orrendel).
FILE* errors = stderr;

void SayOnError(const std::string& line) {
  std::fprintf(errors, "%s\n", line.c_str());
  std::fflush(errors);
}

void Fail(const std::string& why) { SayOnError(Say(Text::kCallFailed, why.c_str())); }

// Plain lines.

std::string PortList(const std::vector<unsigned>& ports) {
  std::string list;
  for (unsigned port : ports) list += (list.empty() ? "" : " ") + std::to_string(port);
  return list.empty() ? "none" : list;
}

std::vector<std::string> Lines(const SwitchState& state, Part part) {
  switch (part) {
    case Part::kSwitchPresent:
    case Part::kSwitch:
      if (!state.switchPresent) return {Say(Text::kStatusNoSwitch)};
      return {Say(Text::kStatusSwitch, state.device.kind.c_str(), unsigned{state.device.vendorID},
                  unsigned{state.device.productID})};
    case Part::kPortCount:
    case Part::kAvailablePorts:
      return {Say(Text::kStatusPorts, state.portCount, PortList(state.availablePorts).c_str())};
    case Part::kSelectedPort:
      return {state.selectedPort ? Say(Text::kStatusSelected, state.selectedPort) : Say(Text::kStatusNoneSelected)};
    case Part::kSettledPort:
      return {state.settledPort ? Say(Text::kStatusSettled, state.settledPort) : Say(Text::kStatusNotSettled)};
    case Part::kAutoScan:
      return {Say(state.autoScan ? Text::kStatusAutoScanOn : Text::kStatusAutoScanOff)};
    case Part::kHotKeys: {
      std::vector<std::string> lines;
      for (const auto& [port, key] : state.hotKeys) lines.push_back(Say(Text::kStatusHotKey, port, key.c_str()));
      return lines;
    }
  }
  return {};
}

// The parts' lines, each line once, in the parts' order.
std::vector<std::string> LinesOf(const SwitchState& state, const std::vector<Part>& parts) {
  std::vector<std::string> lines;
  for (Part part : parts)
    for (std::string& line : Lines(state, part))
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  return lines;
}

// JSON, with stable keys.

void AddPart(JsonBuilder* builder, const SwitchState& state, Part part) {
  switch (part) {
    case Part::kSwitchPresent:
      json_builder_set_member_name(builder, "switch_present");
      json_builder_add_boolean_value(builder, state.switchPresent);
      break;
    case Part::kPortCount:
      json_builder_set_member_name(builder, "port_count");
      json_builder_add_int_value(builder, state.portCount);
      break;
    case Part::kAvailablePorts:
      json_builder_set_member_name(builder, "available_ports");
      json_builder_begin_array(builder);
      for (unsigned port : state.availablePorts) json_builder_add_int_value(builder, port);
      json_builder_end_array(builder);
      break;
    case Part::kSelectedPort:
      json_builder_set_member_name(builder, "selected_port");
      json_builder_add_int_value(builder, state.selectedPort);
      break;
    case Part::kSettledPort:
      json_builder_set_member_name(builder, "settled_port");
      json_builder_add_int_value(builder, state.settledPort);
      break;
    case Part::kAutoScan:
      json_builder_set_member_name(builder, "auto_scan");
      json_builder_add_boolean_value(builder, state.autoScan);
      break;
    case Part::kSwitch:
      json_builder_set_member_name(builder, "switch");
      if (state.device.kind.empty()) {
        json_builder_add_null_value(builder);
        break;
      }
      json_builder_begin_object(builder);
      json_builder_set_member_name(builder, "kind");
      json_builder_add_string_value(builder, state.device.kind.c_str());
      json_builder_set_member_name(builder, "vendor_id");
      json_builder_add_int_value(builder, state.device.vendorID);
      json_builder_set_member_name(builder, "product_id");
      json_builder_add_int_value(builder, state.device.productID);
      json_builder_end_object(builder);
      break;
    case Part::kHotKeys:
      json_builder_set_member_name(builder, "hot_keys");
      json_builder_begin_array(builder);
      for (const auto& [port, key] : state.hotKeys) {
        json_builder_begin_object(builder);
        json_builder_set_member_name(builder, "port");
        json_builder_add_int_value(builder, port);
        json_builder_set_member_name(builder, "key");
        json_builder_add_string_value(builder, key.c_str());
        json_builder_end_object(builder);
      }
      json_builder_end_array(builder);
      break;
  }
}

// One line: an object of the parts.
std::string JsonOf(const SwitchState& state, const std::vector<Part>& parts) {
  JsonBuilder* builder = json_builder_new();
  json_builder_begin_object(builder);
  for (Part part : parts) AddPart(builder, state, part);
  json_builder_end_object(builder);
  JsonNode* root = json_builder_get_root(builder);
  JsonGenerator* generator = json_generator_new();
  json_generator_set_root(generator, root);
  gchar* text = json_generator_to_data(generator, nullptr);
  std::string json = text;
  g_free(text);
  g_object_unref(generator);
  json_node_unref(root);
  g_object_unref(builder);
  return json;
}

void Print(const SwitchState& state, const std::vector<Part>& parts, bool json, const char* separator) {
  std::string text;
  if (json) {
    text = JsonOf(state, parts);
  } else {
    for (const std::string& line : LinesOf(state, parts)) text += (text.empty() ? "" : separator) + line;
  }
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Waits until the state answers the wish: false at the deadline or when the instance went away.
template <class Wish>
bool WaitUntil(Instance& instance, Wish wish) {
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  std::vector<Part> changed;
  while (!wish(instance.State())) {
    if (std::chrono::steady_clock::now() >= deadline || !instance.WaitForChange(deadline, changed)) return false;
  }
  return true;
}

int Switch(const Subcommand& subcommand, Instance& instance) {
  if (auto refused = instance.SelectPort(subcommand.port)) {
    Fail(*refused);
    return 1;
  }
  const unsigned port = subcommand.port;
  if (!WaitUntil(instance, [&](const SwitchState& state) { return state.selectedPort == port; })) {
    SayOnError(Say(Text::kNotSelected, port, kWaitSeconds));
    return 1;
  }
  if (subcommand.wait && !WaitUntil(instance, [&](const SwitchState& state) { return state.settledPort == port; })) {
    SayOnError(Say(Text::kNotSettled, port, kWaitSeconds));
    return 1;
  }
  return 0;
}

int AutoScan(const Subcommand& subcommand, Instance& instance) {
  const bool on = subcommand.autoScan == Subcommand::kToggle ? !instance.State().autoScan
                                                              : subcommand.autoScan == Subcommand::kOn;
  if (auto refused = instance.SetAutoScan(on)) {
    Fail(*refused);
    return 1;
  }
  if (!WaitUntil(instance, [&](const SwitchState& state) { return state.autoScan == on; })) {
    SayOnError(Say(Text::kAutoScanNotChanged, kWaitSeconds));
    return 1;
  }
  return 0;
}

int Watch(const Subcommand& subcommand, Instance& instance) {
  std::vector<Part> changed;
  while (instance.WaitForChange(Deadline::max(), changed))
    if (!changed.empty()) Print(instance.State(), changed, subcommand.json, Say(Text::kWatchSeparator).c_str());
  SayOnError(Say(Text::kInstanceGone));
  return 1;
}

int Done(const std::optional<std::string>& refused) {
  if (!refused) return 0;
  Fail(*refused);
  return 1;
}

bool StartsOwnOne(const Subcommand& subcommand) {
  return subcommand.kind == Subcommand::kSwitch || subcommand.kind == Subcommand::kStatus ||
         subcommand.kind == Subcommand::kAutoScan;
}

// The status of the subcommand run in this process's own Orrendel, given at the process's exit.
std::atomic<int> ownExitStatus{0};

}  // namespace

bool IsSubcommand(std::string_view word) {
  for (const char* name : kNames)
    if (word == name) return true;
  return false;
}

ParsedSubcommand ParseSubcommand(int argc, char* argv[]) {
  Subcommand subcommand;
  subcommand.name = argv[1];
  std::vector<std::string_view> rest(argv + 2, argv + argc);
  const std::string wrong = Say(Text::kBadArguments, subcommand.name.c_str());
  auto flagOnly = [&](std::string_view flag, bool& into) {
    if (rest.size() > 1 || (rest.size() == 1 && rest[0] != flag)) return false;
    into = rest.size() == 1;
    return true;
  };
  if (subcommand.name == "switch") {
    subcommand.kind = Subcommand::kSwitch;
    if (rest.empty()) return UsageError(wrong);
    std::optional<unsigned> port = PortNumber(rest[0]);
    rest.erase(rest.begin());
    if (!port || !flagOnly("--wait", subcommand.wait)) return UsageError(wrong);
    subcommand.port = *port;
  } else if (subcommand.name == "status" || subcommand.name == "watch") {
    subcommand.kind = subcommand.name == "status" ? Subcommand::kStatus : Subcommand::kWatch;
    if (!flagOnly("--json", subcommand.json)) return UsageError(wrong);
  } else if (subcommand.name == "auto-scan") {
    subcommand.kind = Subcommand::kAutoScan;
    if (rest.size() != 1) return UsageError(wrong);
    if (rest[0] == "on") {
      subcommand.autoScan = Subcommand::kOn;
    } else if (rest[0] == "off") {
      subcommand.autoScan = Subcommand::kOff;
    } else if (rest[0] == "toggle") {
      subcommand.autoScan = Subcommand::kToggle;
    } else {
      return UsageError(wrong);
    }
  } else {
    subcommand.kind = subcommand.name == "settings" ? Subcommand::kSettings : Subcommand::kQuit;
    if (!rest.empty()) return UsageError(wrong);
  }
  return {subcommand, ""};
}

std::string SubcommandHelp() { return Say(Text::kHelp); }

int Perform(const Subcommand& subcommand, Instance& instance) {
  switch (subcommand.kind) {
    case Subcommand::kSwitch:
      return Switch(subcommand, instance);
    case Subcommand::kStatus: {
      const std::vector<Part> shown = {Part::kSwitch,     Part::kPortCount, Part::kSelectedPort,
                                       Part::kSettledPort, Part::kAutoScan,  Part::kHotKeys};
      const std::vector<Part> all(std::begin(control::kParts), std::end(control::kParts));
      Print(instance.State(), subcommand.json ? all : shown, subcommand.json, "\n");
      return 0;
    }
    case Subcommand::kWatch:
      return Watch(subcommand, instance);
    case Subcommand::kAutoScan:
      return AutoScan(subcommand, instance);
    case Subcommand::kSettings:
      return Done(instance.ShowSettings());
    case Subcommand::kQuit:
      return Done(instance.Quit());
  }
  return 1;
}

void RunAgainstRunningOne(const Subcommand& subcommand) {
  if (std::unique_ptr<Instance> running = RunningInstance()) {
    const int status = Perform(subcommand, *running);
    running.reset();
    std::exit(status);
  }
  if (StartsOwnOne(subcommand)) {
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (FILE* own = kept >= 0 ? fdopen(kept, "w") : nullptr) errors = own;
    return;
  }
  if (subcommand.kind == Subcommand::kQuit) {
    SayOnError(Say(Text::kNotRunning));
  } else {
    SayOnError(Say(Text::kNotRunningStart, subcommand.name.c_str()));
  }
  std::exit(1);
}

void RunInOwnOne(const Subcommand& subcommand) {
  // The program ends as a quit ends it, returning 0 from main; the status is given here.
  std::atexit([] {
    std::fflush(nullptr);
    if (ownExitStatus != 0) _exit(ownExitStatus);
  });
  control::Start();
  std::thread([subcommand] {
    OwnInstance own;
    ownExitStatus = Perform(subcommand, own);
    own.Quit();
  }).detach();
}

}  // namespace platform::commandline
