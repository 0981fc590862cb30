/*
 * Turns the words of the command line into a Subcommand and carries it out through the Instance
 * interface. ParseSubcommand fills the record. RunAgainstRunningOne then ends the process with a
 * status, or returns for the few kinds that RunInOwnOne can serve on a second thread. Both paths
 * meet in Perform, which picks the work by kind. Switching and auto-scan first ask, then wait
 * until the reported state shows the result. Results go to stdout and failures to the stream in
 * errors, which may be replaced before RunAgainstRunningOne returns.
 */
#include "commandline/Subcommands.h"

#include <fcntl.h>
#include <json-glib/json-glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "carbon/EventLoop.h"
#include "control/Control.h"
#include "control/Texts.h"
#include "displays/DisplaysCommand.h"
#include "displays/Libddcutil.h"

namespace platform::commandline {
namespace {

using control::Part;
using control::Say;
using control::SwitchState;
using control::Text;

// How long a subcommand waits for the switch to report what it asked for.
constexpr unsigned kWaitSeconds = 10;

// ParseSubcommand checks the word against this list first, and its last branch takes whatever is
// left as settings or quit. A name added here without a branch of its own there would be parsed as
// quit.
constexpr const char* kNames[] = {"switch",   "status",   "watch",   "auto-scan", "settings",
                                  "quit",     "shortcuts", "computer", "displays"};

ParsedSubcommand UsageError(const std::string& why) {
  return {std::nullopt, why + "\n" + Say(Text::kUsage) + "\n"};
}

// The whole text has to be digits: from_chars takes no sign or leading space for an unsigned,
// reports a number too large for it as an error, and stops at the first other character, which the
// comparison with the end catches. So "12" gives 12, while "3x", "-1" and "" give nothing.
std::optional<unsigned> PortNumber(std::string_view text) {
  unsigned number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Where the subcommand's own lines go: the standard error it was started with, even once the
// program of its own sends its diagnostics elsewhere (the log of an installed Orrendel).
FILE* errors = stderr;

// The flush is needed because errors may be a stream from fdopen, which, unlike stderr, is not
// unbuffered by default.
void SayOnError(const std::string& line) {
  std::fprintf(errors, "%s\n", line.c_str());
  std::fflush(errors);
}

void Fail(const std::string& why) { SayOnError(Say(Text::kCallFailed, why.c_str())); }

// The parts' lines, each line once, in the parts' order.
std::vector<std::string> LinesOf(const SwitchState& state, const std::vector<Part>& parts) {
  // A line that two parts share keeps the place of its first appearance. The comparison comes
  // before the move, which may empty the source string.
  std::vector<std::string> lines;
  for (Part part : parts)
    for (std::string& line : control::DescriptionOf(part).lines(state))
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  return lines;
}

// JSON, with stable keys.

// Each kind of value of the state as JSON.

void AddValue(JsonBuilder* builder, bool on) { json_builder_add_boolean_value(builder, on); }
// With separate overloads for bool and unsigned, a flag comes out as true or false and not as 1 or
// 0.
void AddValue(JsonBuilder* builder, unsigned number) { json_builder_add_int_value(builder, number); }

void AddValue(JsonBuilder* builder, const std::vector<unsigned>& ports) {
  json_builder_begin_array(builder);
  for (unsigned port : ports) json_builder_add_int_value(builder, port);
  json_builder_end_array(builder);
}

void AddValue(JsonBuilder* builder, const platform::iokit::HeldDevice& device) {
  if (device.kind.empty()) {
    json_builder_add_null_value(builder);
    return;
  }
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "kind");
  json_builder_add_string_value(builder, device.kind.c_str());
  json_builder_set_member_name(builder, "vendor_id");
  json_builder_add_int_value(builder, device.vendorID);
  json_builder_set_member_name(builder, "product_id");
  json_builder_add_int_value(builder, device.productID);
  json_builder_end_object(builder);
}

void AddValue(JsonBuilder* builder, const control::PortKeys& keys) {
  json_builder_begin_array(builder);
  for (const auto& [port, key] : keys) {
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "port");
    json_builder_add_int_value(builder, port);
    json_builder_set_member_name(builder, "key");
    json_builder_add_string_value(builder, key.c_str());
    json_builder_end_object(builder);
  }
  json_builder_end_array(builder);
}

// JSON member names are strings, so the port is written as text: port 2 named Desk becomes
// {"2":"Desk"}. PortKeys, by contrast, becomes an array of objects.
void AddValue(JsonBuilder* builder, const control::PortNames& names) {
  json_builder_begin_object(builder);
  for (const auto& [port, name] : names) {
    json_builder_set_member_name(builder, std::to_string(port).c_str());
    json_builder_add_string_value(builder, name.c_str());
  }
  json_builder_end_object(builder);
}

void AddValue(JsonBuilder* builder, const std::vector<control::PortHotKeyState>& states) {
  json_builder_begin_array(builder);
  for (const control::PortHotKeyState& key : states) {
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "port");
    json_builder_add_int_value(builder, key.port);
    json_builder_set_member_name(builder, "state");
    json_builder_add_string_value(builder, key.state.c_str());
    json_builder_set_member_name(builder, "key");
    json_builder_add_string_value(builder, key.key.c_str());
    // Zero stands for no such port, and the member is then left out, so a reader has to expect it
    // to be missing.
    if (key.sameAs) {
      json_builder_set_member_name(builder, "same_as");
      json_builder_add_int_value(builder, key.sameAs);
    }
    json_builder_end_object(builder);
  }
  json_builder_end_array(builder);
}

// Adds one member to the object that the caller has open. The description holds a variant of
// pointers to members of SwitchState; visit applies the one it holds to the state, and the type of
// the result picks the AddValue overload.
void AddPart(JsonBuilder* builder, const SwitchState& state, Part part) {
  const control::PartDescription& description = control::DescriptionOf(part);
  json_builder_set_member_name(builder, description.jsonKey);
  std::visit([&](auto member) { AddValue(builder, state.*member); }, description.member);
}

// One line: an object of the parts.
std::string JsonOf(const SwitchState& state, const std::vector<Part>& parts) {
  JsonBuilder* builder = json_builder_new();
  json_builder_begin_object(builder);
  for (Part part : parts) AddPart(builder, state, part);
  json_builder_end_object(builder);
  // The root comes with a reference of its own, so it is released apart from the builder. The
  // generator keeps its default of no pretty printing, which puts the object on one line.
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

// The separator applies to the text form alone. The flush lets a reader at the end of a pipe see
// each record at once, and the signal handler of watch relies on it, since _exit drops whatever is
// still buffered.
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
  // The deadline is set once, so unrelated changes do not extend the wait. The wish is tested
  // before the first wait, so a state that already fits succeeds at once, and again after each
  // wake-up, which may have brought some other change or none.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  std::vector<Part> changed;
  while (!wish(instance.State())) {
    if (std::chrono::steady_clock::now() >= deadline || !instance.WaitForChange(deadline, changed)) return false;
  }
  return true;
}

// The port after (or before) the selected one among the available ports, as the Dock menu lists
// them, around from the last to the first; from none selected, the first (or the last). 0 when
// none is available.
unsigned NeighbourPort(const SwitchState& state, Subcommand::Target target) {
  // Both searches stop at the first port past the selected one, so they rely on ascending order.
  // With 1, 2 and 4 available, next goes from 2 to 4 and from 4 round to 1, and previous goes from
  // 1 round to 4. With 0 selected, next finds 1 because it is greater than 0, while previous needs
  // its explicit test for 0 to give 4.
  const std::vector<unsigned>& ports = state.availablePorts;
  if (ports.empty()) return 0;
  if (target == Subcommand::kNextPort) {
    for (unsigned port : ports)
      if (port > state.selectedPort) return port;
    return ports.front();
  }
  for (auto port = ports.rbegin(); port != ports.rend(); ++port)
    if (state.selectedPort == 0 || *port < state.selectedPort) return *port;
  return ports.back();
}

int Switch(const Subcommand& subcommand, Instance& instance) {
  unsigned port = subcommand.port;
  // Just next and previous need the state beforehand, to work out their port; a typed number goes
  // straight to SelectPort, which may refuse it.
  if (subcommand.target != Subcommand::kPortNumber) {
    const SwitchState state = instance.State();
    if (!state.switchPresent) {
      Fail(Say(Text::kNoSwitch));
      return 1;
    }
    port = NeighbourPort(state, subcommand.target);
    if (port == 0) {
      Fail(Say(Text::kNoPortAvailable));
      return 1;
    }
  }
  if (auto refused = instance.SelectPort(port)) {
    Fail(*refused);
    return 1;
  }
  if (!WaitUntil(instance, [&](const SwitchState& state) { return state.selectedPort == port; })) {
    SayOnError(Say(Text::kNotSelected, port, kWaitSeconds));
    return 1;
  }
  // This wait gets a fresh deadline, so with --wait the two waits together can last twice
  // kWaitSeconds, 20 seconds.
  if (subcommand.wait && !WaitUntil(instance, [&](const SwitchState& state) { return state.settledPort == port; })) {
    SayOnError(Say(Text::kNotSettled, port, kWaitSeconds));
    return 1;
  }
  return 0;
}

int AutoScan(const Subcommand& subcommand, Instance& instance) {
  // A toggle is resolved to a fixed value once, before the request, so the wait below compares
  // with that value and not with the opposite of a state that has changed meanwhile.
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

// The state, then one line per change, until the instance goes away.
void Watch(const Subcommand& subcommand, Instance& instance) {
  const std::string separator = Say(Text::kWatchSeparator);
  Print(instance.State(), control::AllParts(), subcommand.json, separator.c_str());
  std::vector<Part> changed;
  // Without a deadline, the loop ends just when the instance has gone. A wake-up that names no
  // part prints nothing.
  while (instance.WaitForChange(Deadline::max(), changed))
    if (!changed.empty()) Print(instance.State(), changed, subcommand.json, separator.c_str());
}

// The line of watch --follow while no Orrendel runs.
void PrintNotRunning(bool json) {
  // The temporary string from Say lives until the printf call is over; a pointer to its text kept
  // in a variable beforehand would dangle.
  std::printf("%s\n", json ? "{\"running\":false}" : Say(Text::kWatchNotRunning).c_str());
  std::fflush(stdout);
}

// Ends the subcommand when the running one did not give its state: a state not read is never
// shown or acted on as if it were.
void EndWhenUnanswered(const Instance& instance) {
  if (std::optional<std::string> problem = instance.Unanswered()) {
    SayOnError(Say(Text::kNoAnswer, problem->c_str()));
    std::exit(1);
  }
}

// watch --follow: each Orrendel that takes the name in turn, and a line whenever none runs.
[[noreturn]] void Follow(const Subcommand& subcommand) {
  // The instance is destroyed at the end of its round, before the next lookup. If another owner
  // has the name by then, its state follows directly, with no line for the gap.
  for (;;) {
    if (std::unique_ptr<Instance> running = RunningInstance()) {
      EndWhenUnanswered(*running);
      Watch(subcommand, *running);
      continue;
    }
    PrintNotRunning(subcommand.json);
    if (!WaitForRunningOne()) {
      SayOnError(Say(Text::kNoBusToFollow));
      std::exit(1);
    }
  }
}

// Interrupted, watch ends as it was asked to: every line it printed is out already.
void EndWatchWhenInterrupted() {
  // The handler calls _exit because exit would run atexit handlers and flush streams, which is not
  // allowed inside a signal handler that may have interrupted stdio. Both signals give status 0.
  struct sigaction action = {};
  action.sa_handler = [](int) { _exit(0); };
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int Done(const std::optional<std::string>& refused) {
  if (!refused) return 0;
  Fail(*refused);
  return 1;
}

// For these kinds RunAgainstRunningOne returns instead of exiting when nothing runs. Others, such
// as settings or watch without --follow, end there with status 1; displays is dealt with before
// this test.
bool StartsOwnOne(const Subcommand& subcommand) {
  return subcommand.kind == Subcommand::kSwitch || subcommand.kind == Subcommand::kStatus ||
         subcommand.kind == Subcommand::kAutoScan || subcommand.kind == Subcommand::kShortcuts;
}

// The status of the subcommand run in this process's own Orrendel, given at the process's exit.
std::atomic<int> ownExitStatus{0};

}  // namespace

bool IsSubcommand(std::string_view word) {
  for (const char* name : kNames)
    if (word == name) return true;
  return false;
}

// argv[1] is read unchecked, so argc must be at least 2. The name fixes the kind and its flags,
// one pass splits the rest into flags and words, and the words are judged last. That is why
// "switch --wait 2" and "switch 2 --wait" mean the same.
ParsedSubcommand ParseSubcommand(int argc, char* argv[]) {
  Subcommand subcommand;
  subcommand.name = argv[1];
  // Its words, and the flags it takes (each once, anywhere after it).
  std::vector<std::string_view> words;
  // Each entry points at a bool inside the local subcommand, which must stay in place until the
  // arguments have been gone through.
  std::vector<std::pair<std::string_view, bool*>> flags;
  auto unexpected = [&](std::string_view argument) {
    return UsageError(Say(Text::kUnexpectedArgument, subcommand.name.c_str(), std::string(argument).c_str()));
  };
  if (!IsSubcommand(subcommand.name)) return UsageError(Say(Text::kUnknownSubcommand, subcommand.name.c_str()));
  if (subcommand.name == "computer") {
    // Its words are taken as typed: a command to run may have options of its own.
    ParsedComputerEdit edit = ParseComputerEdit(std::vector<std::string>(argv + 2, argv + argc));
    if (!edit.edit) return {std::nullopt, edit.error};
    subcommand.kind = Subcommand::kComputer;
    subcommand.computer = *edit.edit;
    return {subcommand, ""};
  }
  if (subcommand.name == "switch") {
    subcommand.kind = Subcommand::kSwitch;
    flags = {{"--wait", &subcommand.wait}};
  } else if (subcommand.name == "status") {
    subcommand.kind = Subcommand::kStatus;
    flags = {{"--json", &subcommand.json}};
  } else if (subcommand.name == "watch") {
    subcommand.kind = Subcommand::kWatch;
    flags = {{"--json", &subcommand.json}, {"--follow", &subcommand.follow}};
  } else if (subcommand.name == "auto-scan") {
    subcommand.kind = Subcommand::kAutoScan;
  } else if (subcommand.name == "shortcuts") {
    subcommand.kind = Subcommand::kShortcuts;
  } else if (subcommand.name == "displays") {
    subcommand.kind = Subcommand::kDisplays;
  } else {
    subcommand.kind = subcommand.name == "settings" ? Subcommand::kSettings : Subcommand::kQuit;
  }
  for (std::string_view argument : std::vector<std::string_view>(argv + 2, argv + argc)) {
    // A single dash does not make a flag: in "switch -1" the "-1" is a word, and it then fails as
    // a port number.
    if (!argument.starts_with("--")) {
      words.push_back(argument);
      continue;
    }
    auto flag = std::find_if(flags.begin(), flags.end(), [&](const auto& each) { return each.first == argument; });
    if (flag == flags.end()) return unexpected(argument);
    // The bools start as false, so one that is already true shows that the same flag came before.
    if (*flag->second) return UsageError(Say(Text::kGivenTwice, std::string(argument).c_str()));
    *flag->second = true;
  }
  switch (subcommand.kind) {
    case Subcommand::kSwitch: {
      if (words.empty()) return UsageError(Say(Text::kSwitchNeedsPort));
      if (words.size() > 1) return unexpected(words[1]);
      const std::optional<unsigned> port = PortNumber(words[0]);
      if (words[0] == "next") {
        subcommand.target = Subcommand::kNextPort;
      } else if (words[0] == "previous") {
        subcommand.target = Subcommand::kPreviousPort;
      } else if (port) {
        subcommand.port = *port;
      } else {
        return UsageError(Say(Text::kNotAPortNumber, std::string(words[0]).c_str()));
      }
      break;
    }
    case Subcommand::kAutoScan:
      if (words.size() != 1) return UsageError(Say(Text::kAutoScanNeeds));
      if (words[0] == "on") {
        subcommand.autoScan = Subcommand::kOn;
      } else if (words[0] == "off") {
        subcommand.autoScan = Subcommand::kOff;
      } else if (words[0] == "toggle") {
        subcommand.autoScan = Subcommand::kToggle;
      } else {
        return UsageError(Say(Text::kAutoScanNeeds));
      }
      break;
    case Subcommand::kShortcuts:
      if (words.empty()) return UsageError(Say(Text::kShortcutsNeeds));
      if (words[0] == "install" || words[0] == "remove") {
        subcommand.shortcuts = words[0] == "install" ? shortcuts::Action::kInstall : shortcuts::Action::kRemove;
        if (words.size() > 1) return unexpected(words[1]);
      } else if (words[0] == "print") {
        subcommand.shortcuts = shortcuts::Action::kPrint;
        // The size test comes first, so words[1] is read just when it exists. The assignment
        // stores the compositor, and an empty result leads to the same error as a missing word.
        if (words.size() < 2 || !(subcommand.compositor = shortcuts::CompositorNamed(words[1])))
          return UsageError(Say(Text::kShortcutsNeeds));
        if (words.size() > 2) return unexpected(words[2]);
      } else {
        return UsageError(Say(Text::kShortcutsNeeds));
      }
      break;
    default:
      if (!words.empty()) return unexpected(words[0]);
  }
  return {subcommand, ""};
}

std::string SubcommandHelp() { return Say(Text::kHelp) + Say(Text::kHelpComputer); }

int Perform(const Subcommand& subcommand, Instance& instance) {
  switch (subcommand.kind) {
    case Subcommand::kSwitch:
      return Switch(subcommand, instance);
    case Subcommand::kStatus:
      Print(instance.State(), control::AllParts(), subcommand.json, "\n");
      return 0;
    case Subcommand::kWatch:
      // Watch comes back just when the instance has gone, hence the failure status even though
      // lines were printed.
      Watch(subcommand, instance);
      SayOnError(Say(Text::kInstanceGone));
      return 1;
    case Subcommand::kAutoScan:
      return AutoScan(subcommand, instance);
    case Subcommand::kSettings:
      return Done(instance.ShowSettings());
    case Subcommand::kQuit:
      return Done(instance.Quit());
    case Subcommand::kComputer:
      return 1;  // an edit of the file, made without an instance (PerformComputerEdit)
    case Subcommand::kShortcuts: {
      // The state is copied before the action is handed over. The action uses these locals by
      // reference and sets status, so RunOnLoop must have finished it by the time it returns.
      const SwitchState state = instance.State();
      int status = 1;
      instance.RunOnLoop([&] {
        status = shortcuts::PerformShortcuts(subcommand.shortcuts, subcommand.compositor, state.hotKeys, stdout, errors);
      });
      return status;
    }
    case Subcommand::kDisplays:
      return displays::ListDisplays(displays::LoadLibddcutil, stdout, errors);
  }
  return 1;
}

void RunAgainstRunningOne(const Subcommand& subcommand) {
  // The monitors answer this process itself: no Orrendel, no bus.
  if (subcommand.kind == Subcommand::kDisplays) std::exit(displays::ListDisplays(displays::LoadLibddcutil, stdout, errors));
  // Installed before the first lookup, so an interrupt during that lookup also ends with 0.
  if (subcommand.kind == Subcommand::kWatch) EndWatchWhenInterrupted();
  if (subcommand.follow) Follow(subcommand);
  if (std::unique_ptr<Instance> running = RunningInstance()) {
    EndWhenUnanswered(*running);
    const int status = Perform(subcommand, *running);
    // std::exit does not unwind the stack, so without this reset the instance's destructor would
    // not run.
    running.reset();
    std::exit(status);
  }
  if (StartsOwnOne(subcommand)) {
    // The copy has to be made while descriptor 2 is still the one the command was started with. It
    // is closed on exec, so programs started later do not inherit it. If copying fails, errors
    // stays as it was.
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (FILE* own = kept >= 0 ? fdopen(kept, "w") : nullptr) errors = own;
    return;
  }
  if (subcommand.kind == Subcommand::kQuit) {
    SayOnError(Say(Text::kNotRunning));
  } else {
    SayOnError(Say(Text::kNotRunningStart));
  }
  std::exit(1);
}

void RunInOwnOne(const Subcommand& subcommand) {
  // The program ends as a quit ends it, returning 0 from main; the status is given here: the
  // shell's for a signal that cut the subcommand short (130 for SIGINT, 143 for SIGTERM), else
  // the subcommand's own.
  std::atexit([] {
    // _exit skips the usual flush of stdio buffers, so it is done first. A signal takes precedence
    // over the stored status. When both are 0 the handler just returns and the exit goes on as
    // usual.
    std::fflush(nullptr);
    if (const int signal = platform::carbon::QuitSignal()) _exit(128 + signal);
    if (ownExitStatus != 0) _exit(ownExitStatus);
  });
  control::Start();
  // The thread has its own copy of the subcommand, since this function returns while it runs. The
  // status is stored before Quit because the exit handler reads it; the other way round, a failed
  // subcommand could end with 0.
  std::thread([subcommand] {
    OwnInstance own;
    ownExitStatus = Perform(subcommand, own);
    own.Quit();
  }).detach();
}

}  // namespace platform::commandline
