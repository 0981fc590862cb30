// Orrendel's speed on the real clock, against the waits its protocols mandate or a baseline
// measured in the same run: each figure is printed with its mandated wait and their ratio, and
// the run fails when a ratio exceeds its bound (1.05, three monitors to one too; the idle
// program's wake-ups to its poll timer's ticks 1.1; orrendel status to gdbus call's GetAll 1.15;
// orrendel --version to a hello world 1.5; the headless program's peak resident memory to a small GDBus service's 1.3, the
// desktop program's to a GTK window with a menu and an indicator 1.1; a property read during the
// waits 2 ms at the 99th percentile).
//
// Every measurement runs the program (OrrendelMain) in a child process of its own, with a
// simulated switch and no front end; a driver thread in the child hands its actions to the
// event loop, as a front end does, and measures there. The figures of the D-Bus interface
// run it on a session bus of the benchmark's own, and time the orrendel subcommands, each
// the built executable started as a script starts it.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/KVMSwitch.h"
#include "app/Main.h"
#include "app/Polling.h"
#include "carbon/Delay.h"
#include "carbon/LoopCalls.h"
#include "FakeLogind.h"
#include "FakePortal.h"
#include "SessionBus.h"
#include "carbon/UserSide.h"
#include "control/Control.h"
#include "corefoundation/CFBundle.h"
#include "displays/MonitorSwitching.h"
#include "iokit/devices/SimulatedDesk.h"
#include "system/Clock.h"
#include "system/Faults.h"
#include "system/Wakeup.h"

namespace {

namespace clock = platform::clock;
namespace desk = platform::devices::desk;
using platform::user::LoopCalls;

constexpr double kTick = 1.0 / 60;
constexpr double kMostRatio = 1.05;
constexpr double kMostIdleRatio = 1.1;  // wake-ups to ticks: a bus message read in 30 s is one more
constexpr int kPresses = 20;
constexpr int kTicks = 10;
constexpr int kStarts = 5;
constexpr int kIdleSeconds = 30;
constexpr int kSubcommands = 10;
// orrendel status against gdbus call doing one GetAll of the same object and printing it.
constexpr double kMostStatusRatio = 1.15;
// orrendel --version against a hello world linked to the C++ runtime alone.
constexpr double kMostVersionRatio = 1.5;
// The headless program's peak resident memory against a small GDBus service doing its waits.
constexpr double kMostMemoryRatio = 1.3;
// The desktop program's against a GTK window with a menu and an indicator.
constexpr double kMostDesktopMemoryRatio = 1.1;
// A property read while the main thread is inside a mandated wait, at the 99th percentile.
constexpr double kMostReadSeconds = 0.002;
constexpr size_t kIdleReads = 1000;
constexpr UInt32 kKey1 = 18, kKey2 = 19;  // "1" and "2": the default hot keys of ports 1 and 2

// One line of the summary: a figure in seconds (or a count), and what it is held against.
struct Summary {
  std::string name;
  std::string measured;
  std::string mandated;
  std::string ratio;
  bool failed;
};
std::vector<Summary> summary;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ThreadCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double ProcessCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main thread's voluntary context switches: every time it blocked.
double MainThreadBlocks() {
  std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stod(line.substr(line.find(':') + 1));
  return -1;
}

// A working directory of the child's own: the program writes its hot key file there.
std::string FreshDirectory() {
  char pattern[] = "/tmp/orrendel-bench-XXXXXX";
  return mkdtemp(pattern) ? pattern : "/tmp";
}

using Drive = std::function<std::vector<double>(LoopCalls&)>;

// Runs the program with the launch options in a child process; `drive` runs on a thread of
// the child while the program runs, and its figures come back, followed by the platform time
// at which the program started. The program quits after the drive. `prepare` runs in the child,
// in its own directory, before the program starts.
std::vector<double> InProgram(std::vector<std::string> options, Drive drive,
                              const std::function<void()>& prepare = {}) {
  int results[2];
  if (pipe(results) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(results[0]);
    const std::string directory = FreshDirectory();
    if (chdir(directory.c_str()) != 0) _exit(1);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(1);  // the program's diagnostics
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    if (prepare) prepare();
    options.insert(options.begin(), "Orrendel");
    std::vector<char*> argv;
    for (std::string& option : options) argv.push_back(option.data());
    argv.push_back(nullptr);
    LoopCalls calls;
    std::vector<double> figures;
    const clock::Time started = clock::Now();
    std::thread driver([&] {
      figures = drive(calls);
      calls.Run([] { platform::user::Quit(); });
    });
    OrrendelMain(static_cast<int>(argv.size() - 1), argv.data());
    driver.join();
    figures.push_back(clock::ToSeconds(started));  // the last figure: when the program started
    if (write(results[1], figures.data(), figures.size() * sizeof(double)) < 0) _exit(1);
    std::filesystem::remove_all(directory);
    _exit(0);
  }
  close(results[1]);
  std::vector<double> figures;
  double figure = 0;
  while (read(results[0], &figure, sizeof figure) == sizeof figure) figures.push_back(figure);
  close(results[0]);
  waitpid(child, nullptr, 0);
  return figures;
}

// The driver's first action runs once the loop runs: start-up is over then.
void WaitForTheLoop(LoopCalls& calls) {
  calls.Run([] {});
}

// The ratio is the median to the mandated wait (or the baseline measured in the same run), which
// `bound` describes when it is not the wait alone; the run fails when it exceeds `most`.
void Report(benchmark::State& state, const std::string& name, const std::vector<double>& values, double mandated,
            const std::string& bound = "", double most = kMostRatio) {
  if (values.empty()) {
    state.SkipWithError("the program gave no figures");
    return;
  }
  size_t next = 0;
  for (auto _ : state) state.SetIterationTime(values[next++ % values.size()]);
  const double median = Median(values);
  state.counters["median_ms"] = median * 1000;
  state.counters["max_ms"] = *std::max_element(values.begin(), values.end()) * 1000;
  if (mandated > 0) {
    const double ratio = median / mandated;
    state.counters["mandated_ms"] = mandated * 1000;
    state.counters["ratio"] = ratio;
    summary.push_back({name, Format("%.2f ms", median * 1000), bound.empty() ? Format("%.2f ms", mandated * 1000) : bound,
                       Format("%.4f", ratio), ratio > most});
  } else {
    summary.push_back({name, Format("%.3f ms", median * 1000), "none", "-", false});
  }
}

// A hot key press to the command's arrival at the switch, the two ports in turn.
std::vector<double> PressHotKeys(LoopCalls& calls,
                                 std::function<const std::vector<platform::devices::Transfer>&()> arrived) {
  WaitForTheLoop(calls);
  std::vector<double> latencies;
  for (int press = 0; press < kPresses; ++press) {
    calls.Run([&] {
      const size_t before = arrived().size();
      const clock::Time start = clock::Now();
      platform::user::PressKey(press % 2 ? kKey1 : kKey2, controlKey | optionKey);
      if (arrived().size() > before) latencies.push_back(clock::ToSeconds(arrived().back().time - start));
    });
  }
  return latencies;
}

void HotKeyToHIDReport(benchmark::State& state) {
  std::vector<double> latencies = InProgram({"--switch", "hid", "--front-end", "none"}, [](LoopCalls& calls) {
    return PressHotKeys(calls, [] { return std::cref(desk::HIDSwitch()->Received()); });
  });
  latencies.pop_back();
  Report(state, "hot key to the HID switch's report", latencies, 10 * kTick);
}

void HotKeyToUSBMessage(benchmark::State& state) {
  std::vector<double> latencies = InProgram({"--switch", "usb", "--front-end", "none"}, [](LoopCalls& calls) {
    return PressHotKeys(calls, [] { return std::cref(desk::USBSwitch()->Received()); });
  });
  latencies.pop_back();
  Report(state, "hot key to the USB switch's message", latencies, 0);
}

void PollTick(benchmark::State& state) {
  std::vector<double> elapsed = InProgram({"--switch", "hid", "--front-end", "none"}, [](LoopCalls& calls) {
    WaitForTheLoop(calls);
    std::vector<double> figures;
    for (int tick = 0; tick < kTicks; ++tick) {
      calls.Run([&] {
        const double cpuBefore = ThreadCPUSeconds();
        const clock::Time start = clock::Now();
        TimerFunction(theTimer, &KVMSwitch);
        figures.push_back(clock::ToSeconds(clock::Now() - start));
        figures.push_back(ThreadCPUSeconds() - cpuBefore);
      });
    }
    return figures;
  });
  elapsed.pop_back();
  std::vector<double> times, cpu;
  for (size_t i = 0; i + 1 < elapsed.size(); i += 2) {
    times.push_back(elapsed[i]);
    cpu.push_back(elapsed[i + 1]);
  }
  Report(state, "poll tick on the main thread", times, 2 * 5 * kTick);
  state.counters["cpu_ms"] = Median(cpu) * 1000;
  summary.push_back({"poll tick's CPU time", Format("%.3f ms", Median(cpu) * 1000), "-", "-", false});
}

void StartUp(benchmark::State& state) {
  std::vector<double> times, mandated, registrations, cpu;
  for (int start = 0; start < kStarts; ++start) {
    std::vector<double> figures = InProgram({"--switch", "hid", "--front-end", "none"}, [](LoopCalls& calls) {
      std::vector<double> loopStarted;
      calls.Run([&] {
        loopStarted = {clock::ToSeconds(clock::Now()), static_cast<double>(platform::carbon::TicksDelayed()) * kTick,
                       static_cast<double>(platform::faults::Calls("IOServiceAddMatchingNotification")),
                       ThreadCPUSeconds()};
      });
      return loopStarted;
    });
    if (figures.size() != 5) continue;
    times.push_back(figures[0] - figures[4]);
    mandated.push_back(figures[1]);
    registrations.push_back(figures[2]);
    cpu.push_back(figures[3]);
  }
  Report(state, "start-up with a switch, to the event loop", times, Median(mandated));
  state.counters["registrations"] = Median(registrations);
  state.counters["cpu_ms"] = Median(cpu) * 1000;
  summary.push_back({"start-up: matching registrations", Format("%.0f", Median(registrations)), "-", "-", false});
  summary.push_back({"start-up: main thread CPU time", Format("%.2f ms", Median(cpu) * 1000), "-", "-", false});
}

// The idle program's wake-ups, ticks and time, from the first tick on; `served`: a line's name
// for the run with the D-Bus interface served.
void IdleFor(benchmark::State& state, const std::string& served) {
  std::vector<double> figures = InProgram({"--switch", "hid", "--front-end", "none"}, [](LoopCalls& calls) {
    WaitForTheLoop(calls);
    std::this_thread::sleep_for(std::chrono::seconds(6));  // past the first tick, at 5 s
    double wakeUps = 0, reads = 0, cpu = 0, processCPU = 0, blocks = 0;
    auto sample = [&](double sign) {
      calls.Run([&] {
        wakeUps += sign * platform::wakeup::Sleeps();
        reads += sign * desk::HIDSwitch()->Reads().size();
        cpu += sign * ThreadCPUSeconds();
        processCPU += sign * ProcessCPUSeconds();
        blocks += sign * MainThreadBlocks();
      });
    };
    sample(-1);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    sample(+1);
    // The second sample's own hand-in woke the loop once.
    return std::vector<double>{wakeUps - 1, reads / 2, cpu, processCPU, blocks};
  });
  if (figures.size() != 6) {
    state.SkipWithError("the program gave no figures");
    return;
  }
  const double wakeUps = figures[0], ticks = figures[1];
  for (auto _ : state) state.SetIterationTime(kIdleSeconds);
  state.counters["wake_ups"] = wakeUps;
  state.counters["ticks"] = ticks;
  state.counters["main_cpu_ms"] = figures[2] * 1000;
  state.counters["process_cpu_ms"] = figures[3] * 1000;
  state.counters["main_blocks"] = figures[4];
  const std::string idle = "idle 30 s" + served + ": ";
  summary.push_back({idle + "main thread wake-ups", Format("%.0f", wakeUps), Format("%.0f ticks", ticks),
                     Format("%.3f", ticks > 0 ? wakeUps / ticks : 0), ticks == 0 || wakeUps / ticks > kMostIdleRatio});
  summary.push_back({idle + "main thread CPU time", Format("%.1f ms", figures[2] * 1000), "-", "-", false});
  summary.push_back({idle + "process CPU time", Format("%.1f ms", figures[3] * 1000), "-", "-", false});
  summary.push_back({idle + "main thread blocks (Delay too)", Format("%.0f", figures[4]), "-", "-", false});
}

void Idle(benchmark::State& state) { IdleFor(state, ""); }

// The figures of the D-Bus interface need a bus; without dbus-daemon they are skipped.
bool OnABus(benchmark::State& state, BusDaemon& bus) {
  if (!bus.Address().empty()) return true;
  state.SkipWithError(("no bus: " + bus.Problem()).c_str());
  return false;
}

void IdleServingTheInterface(benchmark::State& state) {
  SessionBus bus;
  if (OnABus(state, bus)) IdleFor(state, ", D-Bus served");
}

// Idle with every bus connection the program makes open: the interface served on the session
// bus, and the login session followed through logind (python3-dbusmock's) on a system bus.
void IdleOnEveryBus(benchmark::State& state) {
  if (!FakeLogind::Installed()) {
    state.SkipWithError("skipped: python3-dbusmock is not installed, no logind to follow");
    return;
  }
  SessionBus session;
  SystemBus system;
  if (!OnABus(state, session) || !OnABus(state, system)) return;
  FakeLogind logind(system.Address());
  constexpr char kSessionId[] = "c1";
  if (!logind.Serving() || !logind.AddSession(kSessionId, true)) {
    state.SkipWithError(("logind did not serve: " + logind.Problem()).c_str());
    return;
  }
  // dbusmock's logind has no GetSessionByPID: the program finds its session by its id.
  setenv("XDG_SESSION_ID", kSessionId, 1);
  IdleFor(state, ", every bus");
  unsetenv("XDG_SESSION_ID");
}

// Runs a program with the arguments, its output to /dev/null, and waits for it.
void RunProcess(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawn(&child, program.c_str(), &quiet, nullptr, argv.data(), environ) == 0) waitpid(child, nullptr, 0);
  posix_spawn_file_actions_destroy(&quiet);
}

// The built executable with the arguments, started as a script starts it.
void RunSubcommand(std::vector<std::string> arguments) {
  RunProcess(std::string(ORRENDEL_BUNDLE_DIR) + "/Contents/MacOS/Orrendel", std::move(arguments));
}

// Runs the program on the benchmark's own session bus; once the interface reads the switch,
// `drive` runs as in InProgram. Its figures, none without a bus.
std::vector<double> RunningOnTheBus(benchmark::State& state, const Drive& drive) {
  SessionBus bus;
  if (!OnABus(state, bus)) return {};
  std::vector<double> figures = InProgram({"--switch", "hid", "--front-end", "none"}, [&](LoopCalls& calls) {
    for (bool present = false; !present; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      calls.Run([&] { present = platform::control::State().switchPresent; });
    return drive(calls);
  });
  if (!figures.empty()) figures.pop_back();  // when the program started
  return figures;
}

// A run of a process, each time: from its start to its end.
double TimedRun(const std::function<void()>& run) {
  const clock::Time start = clock::Now();
  run();
  return clock::ToSeconds(clock::Now() - start);
}

std::vector<double> TimedRuns(const std::vector<std::string>& arguments) {
  std::vector<double> times;
  for (int run = 0; run < kSubcommands; ++run) times.push_back(TimedRun([&] { RunSubcommand(arguments); }));
  return times;
}

// The median time of orrendel status against the running one: the part of every subcommand
// that is its own start, its connection and its first read.
double StatusTime() {
  return Median(TimedRuns({"status"}));
}

// orrendel switch N, from its start to its exit (the port selected, as the interface tells it),
// ports 2 and 1 in turn; held against the mandated wait plus orrendel status's whole run (the
// subcommand's own start, connection and read), measured in the same program just before. A
// run whose command did not reach the switch gives no figure. The last figure: that status time.
void SwitchSubcommand(benchmark::State& state) {
  std::vector<double> latencies = RunningOnTheBus(state, [](LoopCalls& calls) {
    const double status = StatusTime();
    std::vector<double> figures;
    for (int run = 0; run < kSubcommands; ++run) {
      size_t before = 0;
      calls.Run([&] { before = desk::HIDSwitch()->Received().size(); });
      const double took = TimedRun([&] { RunSubcommand({"switch", run % 2 ? "1" : "2"}); });
      calls.Run([&] {
        if (desk::HIDSwitch()->Received().size() > before) figures.push_back(took);
      });
    }
    figures.push_back(status);
    return figures;
  });
  if (state.error_occurred() || latencies.empty()) return;
  const double status = latencies.back();
  latencies.pop_back();
  Report(state, "orrendel switch N (a desktop shortcut's command), start to exit", latencies, 10 * kTick + status,
         Format("166.67 + %.2f ms", status * 1000));
}

// orrendel switch N --wait, from its start to its exit (the switch settled on the port, as the
// interface tells it), ports 2 and 1 in turn; held against the mandated wait, the switch's own
// settling time, the time from its settling to the start of the poll tick that read it settled,
// and that tick's read (2 × 5 ticks). The tick starts its read's 5-tick wait before its report 5
// arrives; the settling time is the simulated switch's own. A run whose command did not reach
// the switch, or whose settling no tick read, gives no figure. Figures in threes: the run, its
// time from the settling to the tick, the settling time.
void SwitchAndWaitSubcommand(benchmark::State& state) {
  std::vector<double> figures = RunningOnTheBus(state, [](LoopCalls& calls) {
    std::vector<double> figures;
    for (int run = 0; run < kSubcommands; ++run) {
      size_t commands = 0, reads = 0;
      calls.Run([&] {
        commands = desk::HIDSwitch()->Received().size();
        reads = desk::HIDSwitch()->Reads().size();
      });
      const double took = TimedRun([&] { RunSubcommand({"switch", run % 2 ? "1" : "2", "--wait"}); });
      calls.Run([&] {
        const platform::devices::SimulatedHIDSwitch& hid = *desk::HIDSwitch();
        if (hid.Received().size() <= commands) return;
        const clock::Time settling = hid.Current().settlingTime;
        const clock::Time settled = hid.Received().back().time + settling;
        const std::vector<platform::devices::Transfer>& read = hid.Reads();
        for (size_t next = std::max<size_t>(reads, 1); next < read.size(); ++next) {
          if (read[next].target != 4 || read[next - 1].target != 5 || read[next].time < settled) continue;
          const clock::Time tickStarted = read[next - 1].time - 5 * clock::kPerTick;
          figures.insert(figures.end(), {took, clock::ToSeconds(tickStarted - settled), clock::ToSeconds(settling)});
          return;
        }
      });
    }
    return figures;
  });
  if (state.error_occurred() || figures.empty()) return;
  std::vector<double> latencies, toTheTick, settling;
  for (size_t i = 0; i + 2 < figures.size(); i += 3) {
    latencies.push_back(figures[i]);
    toTheTick.push_back(figures[i + 1]);
    settling.push_back(figures[i + 2]);
  }
  const double mandated = 10 * kTick + Median(settling) + Median(toTheTick) + 2 * 5 * kTick;
  state.counters["to_the_tick_ms"] = Median(toTheTick) * 1000;
  Report(state, "orrendel switch N --wait, start to exit (the switch settled)", latencies, mandated,
         Format("166.67 + %.0f ms settling", Median(settling) * 1000) +
             Format(" + %.2f ms to the next poll tick + 166.67 ms", Median(toTheTick) * 1000));
}

// A connection of the benchmark's own to its session bus; null when it could not be made.
GDBusConnection* BenchmarksClient() {
  return g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// SelectPort called over the bus by a client of the benchmark's own, ports 2 and 1 in turn, each
// once the loop is free again: from the call to the command's arrival at the switch, and to the
// reply. Figures in pairs.
void SelectPortOverTheBus(benchmark::State& state) {
  std::vector<double> figures = RunningOnTheBus(state, [](LoopCalls& calls) {
    std::vector<double> figures;
    GError* error = nullptr;
    GDBusConnection* client = BenchmarksClient();
    if (!client) return figures;
    for (int call = 0; call < kSubcommands; ++call) {
      size_t before = 0;
      calls.Run([&] { before = desk::HIDSwitch()->Received().size(); });
      const clock::Time start = clock::Now();
      GVariant* reply = g_dbus_connection_call_sync(client, "org.orrendel.Orrendel", "/org/orrendel/Orrendel",
                                                    "org.orrendel.Orrendel1", "SelectPort",
                                                    g_variant_new("(u)", call % 2 ? 1u : 2u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      const double replied = clock::ToSeconds(clock::Now() - start);
      if (!reply) {
        g_clear_error(&error);
        continue;
      }
      g_variant_unref(reply);
      calls.Run([&] {
        const auto& arrived = desk::HIDSwitch()->Received();
        if (arrived.size() <= before) return;
        figures.push_back(clock::ToSeconds(arrived[before].time - start));
        figures.push_back(replied);
      });
    }
    g_object_unref(client);
    return figures;
  });
  if (state.error_occurred()) return;
  std::vector<double> toReport, toReply;
  for (size_t i = 0; i + 1 < figures.size(); i += 2) {
    toReport.push_back(figures[i]);
    toReply.push_back(figures[i + 1]);
  }
  Report(state, "SelectPort over the bus, call to the reply", toReply, 10 * kTick);
  summary.push_back({"SelectPort over the bus, call to the report", Format("%.2f ms", Median(toReport) * 1000),
                     "166.67 ms", Format("%.4f", Median(toReport) / (10 * kTick)),
                     Median(toReport) / (10 * kTick) > kMostRatio});
}

double Percentile99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// One read of a property (SelectedPort), as orrendel status or a panel's applet reads: when it
// began and ended (platform seconds); false when it failed.
struct Read {
  double began, ended;
};
bool TimedRead(GDBusConnection* client, Read& read) {
  read.began = clock::ToSeconds(clock::Now());
  GVariant* reply = g_dbus_connection_call_sync(
      client, "org.orrendel.Orrendel", "/org/orrendel/Orrendel", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.orrendel.Orrendel1", "SelectedPort"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  read.ended = clock::ToSeconds(clock::Now());
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Reads one after another while `wait` runs on the main thread, handed in from a thread of its
// own as a front end hands in its actions: the times of the reads under way while it was inside
// it (a read that waits for the loop is under way for the whole wait).
std::vector<double> ReadsDuring(LoopCalls& calls, GDBusConnection* client, const std::function<void()>& wait) {
  std::atomic<bool> over{false};
  double waitBegan = 0, waitEnded = 0;
  std::thread waiter([&] {
    calls.Run([&] {
      waitBegan = clock::ToSeconds(clock::Now());
      wait();
      waitEnded = clock::ToSeconds(clock::Now());
    });
    over = true;
  });
  std::vector<Read> reads;
  for (Read read{}; !over;)
    if (TimedRead(client, read)) reads.push_back(read);
  waiter.join();
  std::vector<double> times;
  for (const Read& read : reads)
    if (read.began < waitEnded && read.ended > waitBegan) times.push_back(read.ended - read.began);
  return times;
}

// Property reads while the main thread is inside one of the switch's mandated waits (a poll
// tick's status read, 167 ms; a hot key's command, 167 ms, then the Dock menu's status read),
// against the bound of 2 ms at the 99th percentile; the baseline: the same read of the idle
// instance, in the same run. Figures: the three p99s and the reads each counted.
void PropertyReadsDuringTheWaits(benchmark::State& state) {
  std::vector<double> figures = RunningOnTheBus(state, [](LoopCalls& calls) {
    std::vector<double> figures;
    GDBusConnection* client = BenchmarksClient();
    if (!client) return figures;
    std::vector<double> idle, duringTicks, duringSwitches;
    for (Read read{}; idle.size() < kIdleReads;)
      if (TimedRead(client, read)) idle.push_back(read.ended - read.began);
    for (int tick = 0; tick < kTicks; ++tick) {
      const std::vector<double> times = ReadsDuring(calls, client, [] { TimerFunction(theTimer, &KVMSwitch); });
      duringTicks.insert(duringTicks.end(), times.begin(), times.end());
    }
    for (int press = 0; press < kTicks; ++press) {
      const std::vector<double> times = ReadsDuring(
          calls, client, [press] { platform::user::PressKey(press % 2 ? kKey1 : kKey2, controlKey | optionKey); });
      duringSwitches.insert(duringSwitches.end(), times.begin(), times.end());
    }
    g_object_unref(client);
    for (const std::vector<double>* reads : {&idle, &duringTicks, &duringSwitches}) {
      figures.push_back(Percentile99(*reads));
      figures.push_back(static_cast<double>(reads->size()));
    }
    return figures;
  });
  if (state.error_occurred()) return;
  if (figures.size() != 6) {
    state.SkipWithError("the program gave no figures");
    return;
  }
  for (auto _ : state) state.SetIterationTime(figures[2]);
  const double idle = figures[0];
  state.counters["idle_p99_ms"] = idle * 1000;
  state.counters["tick_p99_ms"] = figures[2] * 1000;
  state.counters["switch_p99_ms"] = figures[4] * 1000;
  summary.push_back({"property read, idle instance, p99 (" + Format("%.0f reads)", figures[1]),
                     Format("%.3f ms", idle * 1000), "-", "-", false});
  const std::string bound = Format("2 ms; idle %.3f", idle * 1000);
  summary.push_back({"property read during poll ticks, p99 (" + Format("%.0f reads)", figures[3]),
                     Format("%.3f ms", figures[2] * 1000), bound, Format("%.4f", figures[2] / kMostReadSeconds),
                     figures[3] == 0 || figures[2] > kMostReadSeconds});
  summary.push_back({"property read during a switch, p99 (" + Format("%.0f reads)", figures[5]),
                     Format("%.3f ms", figures[4] * 1000), bound, Format("%.4f", figures[4] / kMostReadSeconds),
                     figures[5] == 0 || figures[4] > kMostReadSeconds});
}

// The person presses a desktop shortcut the program bound through the desktop portal (one of
// the benchmark's own, served in the program's process): from the portal's Activated to the
// command's arrival at the switch, ports 2 and 1 in turn, each once the loop is free again.
void PortalShortcutToHIDReport(benchmark::State& state) {
  SessionBus bus;
  if (!OnABus(state, bus)) return;
  std::unique_ptr<FakePortal> portal;
  const auto inAWaylandSession = [&] {
    // A Wayland session whose compositor the program never reaches; the desktop's settings
    // and the program's state in the child's own directory, never the person's.
    setenv("WAYLAND_DISPLAY", "orrendel-bench-no-compositor", 1);
    unsetenv("XDG_SESSION_TYPE");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    const std::string here = std::filesystem::current_path().string();
    setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (here + "/state").c_str(), 1);
    portal = std::make_unique<FakePortal>(bus.Address(), FakePortal::kGlobalShortcuts);
  };
  std::vector<double> latencies = InProgram(
      {"--switch", "hid", "--front-end", "none"},
      [&](LoopCalls& calls) {
        std::vector<double> figures;
        if (!portal->Serving()) return figures;
        for (bool bound = false; !bound; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
          bound = !portal->Binds().empty();
        for (int press = 0; press < kPresses; ++press) {
          const std::string shortcut = press % 2 ? "switch-to-computer-1" : "switch-to-computer-2";
          size_t before = 0;
          calls.Run([&] { before = desk::HIDSwitch()->Received().size(); });
          const clock::Time start = clock::Now();
          portal->Activate(shortcut);
          portal->Deactivate(shortcut);
          for (bool arrived = false; !arrived; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            calls.Run([&] {
              const auto& received = desk::HIDSwitch()->Received();
              arrived = received.size() > before;
              if (arrived) figures.push_back(clock::ToSeconds(received[before].time - start));
            });
        }
        return figures;
      },
      inAWaylandSession);
  if (!latencies.empty()) latencies.pop_back();  // when the program started
  Report(state, "portal shortcut's Activated to the HID report", latencies, 10 * kTick);
}

// The executable's own start and end (orrendel --version): what every subcommand pays before
// it reaches the bus; held against a hello world's, the two run in turn.
void ExecutableStart(benchmark::State& state) {
  std::vector<double> version, hello;
  for (int run = 0; run < kSubcommands; ++run) {
    version.push_back(TimedRun([] { RunSubcommand({"--version"}); }));
    hello.push_back(TimedRun([] { RunProcess(ORRENDEL_HELLO_WORLD, {}); }));
  }
  const double baseline = Median(hello);
  Report(state, "orrendel --version, against a hello world", version, baseline,
         Format("hello %.2f ms", baseline * 1000), kMostVersionRatio);
}

// orrendel status against the running one, from its start to its end, held against gdbus
// call's GetAll of the same object, the two run in turn; the least client's one GetAll is shown
// beside. The last two figures: those baselines' medians.
void StatusSubcommand(benchmark::State& state) {
  std::vector<double> times = RunningOnTheBus(state, [](LoopCalls&) {
    std::vector<double> status, gdbus, least;
    for (int run = 0; run < kSubcommands; ++run) {
      status.push_back(TimedRun([] { RunSubcommand({"status"}); }));
      gdbus.push_back(TimedRun([] {
        RunProcess(GDBUS, {"call", "--session", "--dest", "org.orrendel.Orrendel", "--object-path",
                           "/org/orrendel/Orrendel", "--method", "org.freedesktop.DBus.Properties.GetAll",
                           "org.orrendel.Orrendel1"});
      }));
      least.push_back(TimedRun([] { RunProcess(ORRENDEL_GETALL_CLIENT, {}); }));
    }
    status.push_back(Median(gdbus));
    status.push_back(Median(least));
    return status;
  });
  if (state.error_occurred() || times.size() < 3) return;
  const double least = times.back();
  times.pop_back();
  const double gdbus = times.back();
  times.pop_back();
  Report(state, "orrendel status, against gdbus call's GetAll", times, gdbus, Format("gdbus %.2f ms", gdbus * 1000),
         kMostStatusRatio);
  summary.push_back({"one GetAll of the least client", Format("%.2f ms", least * 1000), "-", "-", false});
}

// A process's peak resident memory: started in a directory of its own, past the program's
// first poll tick, then ended by SIGTERM; zero when it did not end with status 0.
double PeakResidentKiB(const std::string& program, std::vector<std::string> arguments) {
  const std::string directory = FreshDirectory();
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) _exit(1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(7));
  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::filesystem::remove_all(directory);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<double>(usage.ru_maxrss) : 0;
}

// The built program's peak resident memory with the front end, against the baseline's, the two
// run in turn; `name` and `baseline`'s label for the summary line.
void PeakMemoryAgainst(benchmark::State& state, const char* frontEnd, const std::string& baselineProgram,
                       const std::string& name, const std::string& baselineLabel, double most) {
  const double program = PeakResidentKiB(std::string(ORRENDEL_BUNDLE_DIR) + "/Contents/MacOS/Orrendel",
                                         {"--switch", "hid", "--front-end", frontEnd});
  const double baseline = PeakResidentKiB(baselineProgram, {});
  for (auto _ : state) state.SetIterationTime(7);
  if (program == 0 || baseline == 0) {
    state.SkipWithError("the program or the baseline did not end with status 0 on SIGTERM");
    return;
  }
  state.counters["peak_rss_kib"] = program;
  state.counters["baseline_kib"] = baseline;
  const double ratio = program / baseline;
  summary.push_back({name, Format("%.0f KiB", program), baselineLabel + Format(" %.0f KiB", baseline),
                     Format("%.4f", ratio), ratio > most});
}

// The built program itself, headless, serving the interface on the benchmark's own session bus,
// against the small GDBus service on the same bus.
void PeakMemory(benchmark::State& state) {
  SessionBus bus;
  if (!OnABus(state, bus)) return;
  PeakMemoryAgainst(state, "none", ORRENDEL_GDBUS_SERVICE, "peak resident memory, headless, against a GDBus service",
                    "service", kMostMemoryRatio);
}

// An X server of the benchmark's own, ready once it has written its display number; stopped
// with the object. `display` is empty when it did not start.
class OwnXServer {
 public:
  OwnXServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    server = fork();
    if (server == 0) {
      close(ready[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(ready[1]);
      execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
      _exit(127);
    }
    close(ready[1]);
    char number[16] = {};
    const ssize_t length = server > 0 ? read(ready[0], number, sizeof number - 1) : -1;
    close(ready[0]);
    if (length > 0) display = ":" + std::string(number, std::strcspn(number, "\n"));
  }
  ~OwnXServer() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  std::string display;

 private:
  pid_t server = -1;
};

// The built program with the desktop front end (its tile and the interface), on an X server and
// a session bus of the benchmark's own, against the GTK window with a menu and an indicator.
void DesktopPeakMemory(benchmark::State& state) {
  if (std::string_view(XVFB).ends_with("NOTFOUND")) {
    state.SkipWithError("skipped: Xvfb is not installed");
    return;
  }
  SessionBus bus;
  if (!OnABus(state, bus)) return;
  OwnXServer server;
  if (server.display.empty()) {
    state.SkipWithError("the X server did not start");
    return;
  }
  setenv("DISPLAY", server.display.c_str(), 1);
  PeakMemoryAgainst(state, "gtk", ORRENDEL_GTK_BASELINE, "peak resident memory, desktop, against GTK + menu + indicator",
                    "GTK", kMostDesktopMemoryRatio);
  unsetenv("DISPLAY");
}

// DDC/CI's own waits: after a Set VCP Feature the host waits 50 ms before its next message; a
// Get VCP Feature's reply is read 40 ms after its request.
constexpr double kSetWait = 0.050, kGetWait = 0.040;

// Monitors that take each set after the protocol's wait and read back what was set.
class WaitingMonitors : public platform::displays::DisplayBackend {
 public:
  explicit WaitingMonitors(int count) : count(count) {}
  platform::displays::Detection Detect() override {
    platform::displays::Detection found;
    for (int bus = 0; bus < count; ++bus)
      found.monitors.push_back({bus, "DEL", "DELL P2419H", std::to_string(bus), 0x0F, {0x0F, 0x11}});
    return found;
  }
  platform::displays::FeatureReading Get(int, std::uint8_t) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(kGetWait));
    return {input.load(), ""};
  }
  std::string Set(int, std::uint8_t, std::uint16_t value, bool) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSetWait));
    input = value;
    return "";
  }

 private:
  int count;
  std::atomic<std::uint16_t> input{0x0F};
};

// A hot key press to the report at the HID switch, with `monitors` monitors set first (each
// port's input on every monitor): the monitors' set and the KVM command's 10 ticks mandated.
std::vector<double> HotKeyThroughMonitors(int monitors) {
  std::vector<double> latencies = InProgram({"--switch", "hid", "--front-end", "none"}, [monitors](LoopCalls& calls) {
    WaitForTheLoop(calls);
    std::unique_ptr<platform::displays::MonitorSwitching> switching;
    calls.Run([&] {
      switching = std::make_unique<platform::displays::MonitorSwitching>(
          [](unsigned port) {
            return std::vector<platform::displays::MonitorInput>{
                {{}, {platform::displays::kInputSourceFeature, static_cast<std::uint16_t>(port == 1 ? 0x0F : 0x11), true}}};
          },
          [monitors](std::string&) { return std::make_unique<WaitingMonitors>(monitors); });
      switching->Follow();
    });
    std::vector<double> figures;
    for (int press = 0; press < kPresses; ++press) {
      size_t before = 0;
      clock::Time start = 0;
      calls.Run([&] {
        before = desk::HIDSwitch()->Received().size();
        start = clock::Now();
        platform::user::PressKey(press % 2 ? kKey1 : kKey2, controlKey | optionKey);
      });
      // The report's own time is kept by the switch: the look's interval adds nothing to it.
      bool arrived = false;
      while (!arrived) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        calls.Run([&] {
          const auto& received = desk::HIDSwitch()->Received();
          if (received.size() <= before) return;
          arrived = true;
          if (press > 0) figures.push_back(clock::ToSeconds(received.back().time - start));  // the first detects
        });
      }
    }
    calls.Run([&] { switching.reset(); });
    return figures;
  });
  if (!latencies.empty()) latencies.pop_back();
  return latencies;
}

double oneMonitor = 0;  // its median, for the three monitors' line

void HotKeyThroughOneMonitor(benchmark::State& state) {
  const std::vector<double> latencies = HotKeyThroughMonitors(1);
  oneMonitor = Median(latencies);
  Report(state, "hot key to the HID report, one monitor set first", latencies, kSetWait + 10 * kTick,
         Format("set %.0f ms + 10 ticks", kSetWait * 1000));
}

// Set in parallel, three monitors cost what one does.
void HotKeyThroughThreeMonitors(benchmark::State& state) {
  const std::vector<double> latencies = HotKeyThroughMonitors(3);
  Report(state, "hot key to the HID report, three monitors set first", latencies, kSetWait + 10 * kTick,
         Format("set %.0f ms + 10 ticks", kSetWait * 1000));
  if (oneMonitor <= 0 || latencies.empty()) return;
  const double ratio = Median(latencies) / oneMonitor;
  summary.push_back({"three monitors set first, to one", Format("%.2f ms", Median(latencies) * 1000),
                     Format("one: %.2f ms", oneMonitor * 1000), Format("%.4f", ratio), ratio > kMostRatio});
}

BENCHMARK(HotKeyToHIDReport)->UseManualTime()->Iterations(kPresses)->Unit(benchmark::kMillisecond);
BENCHMARK(HotKeyToUSBMessage)->UseManualTime()->Iterations(kPresses)->Unit(benchmark::kMillisecond);
BENCHMARK(PollTick)->UseManualTime()->Iterations(kTicks)->Unit(benchmark::kMillisecond);
BENCHMARK(StartUp)->UseManualTime()->Iterations(kStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(Idle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PeakMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(DesktopPeakMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SwitchSubcommand)->UseManualTime()->Iterations(kSubcommands)->Unit(benchmark::kMillisecond);
BENCHMARK(SwitchAndWaitSubcommand)->UseManualTime()->Iterations(kSubcommands)->Unit(benchmark::kMillisecond);
BENCHMARK(ExecutableStart)->UseManualTime()->Iterations(kSubcommands)->Unit(benchmark::kMillisecond);
BENCHMARK(PortalShortcutToHIDReport)->UseManualTime()->Iterations(kPresses)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectPortOverTheBus)->UseManualTime()->Iterations(kSubcommands)->Unit(benchmark::kMillisecond);
BENCHMARK(StatusSubcommand)->UseManualTime()->Iterations(kSubcommands)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyReadsDuringTheWaits)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleServingTheInterface)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleOnEveryBus)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(HotKeyThroughOneMonitor)->UseManualTime()->Iterations(kPresses - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(HotKeyThroughThreeMonitors)->UseManualTime()->Iterations(kPresses - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool failed = false;
  std::printf("\n%-62s %18s %18s %8s\n", "figure", "measured", "mandated", "ratio");
  for (const Summary& line : summary) {
    std::printf("%-62s %18s %18s %8s%s\n", line.name.c_str(), line.measured.c_str(), line.mandated.c_str(),
                line.ratio.c_str(), line.failed ? "  FAILED" : "");
    failed = failed || line.failed;
  }
  if (failed)
    std::printf(
        "\nA ratio above its bound (%.2f; idle %.2f; status %.2f; version %.2f; memory %.2f, desktop %.2f; a property "
        "read's p99 2 ms) or a failed run: see FAILED above.\n",
        kMostRatio, kMostIdleRatio, kMostStatusRatio, kMostVersionRatio, kMostMemoryRatio, kMostDesktopMemoryRatio);
  return failed ? 1 : 0;
}
