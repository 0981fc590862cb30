#include "displays/MonitorSwitching.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "carbon/EventLoop.h"
#include "carbon/SwitchGate.h"
#include "control/Control.h"
#include "displays/I2cDevices.h"

namespace platform::displays {
namespace {

// A thread that runs the work handed to it, in order.
class Worker {
 public:
  Worker() : thread([this] { Run(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stopping = true;
    }
    arrived.notify_all();
    thread.join();
  }
  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      waiting.push_back(std::move(work));
    }
    arrived.notify_all();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> hold(mutex);
        arrived.wait(hold, [this] { return stopping || !waiting.empty(); });
        if (stopping) return;
        work = std::move(waiting.front());
        waiting.pop_front();
      }
      work();
    }
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::function<void()>> waiting;
  bool stopping = false;
  std::thread thread;  // last: started once the rest is made
};

// A monitor's worker, and the latest set handed to it: a newer one ends the read-back and the
// retry of the one before, which would otherwise hold it up or set the older input again.
struct MonitorWorker {
  std::mutex mutex;
  std::condition_variable handedIn;
  unsigned latest = 0;
  Worker worker;  // last: its work uses the above

  unsigned HandIn(std::function<void(unsigned)> set) {
    unsigned generation = 0;
    {
      std::lock_guard<std::mutex> hold(mutex);
      generation = ++latest;
    }
    handedIn.notify_all();
    worker.Post([set = std::move(set), generation] { set(generation); });
    return generation;
  }
  bool IsLatest(unsigned generation) {
    std::lock_guard<std::mutex> hold(mutex);
    return latest == generation;
  }
  // Waits until the time (on the platform's clock); false when a newer set came meanwhile.
  bool WaitUntil(clock::Time time, unsigned generation) {
    std::unique_lock<std::mutex> hold(mutex);
    if (clock::IsVirtual()) {
      clock::WaitUntil(time);
    } else {
      const auto left = std::chrono::nanoseconds(std::max<clock::Time>(time - clock::Now(), 0) * 1000 / 60);
      handedIn.wait_for(hold, left, [&] { return latest != generation; });
    }
    return latest == generation;
  }
};

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

std::string Described(const MonitorMatch& match) {
  std::string text;
  auto add = [&](const char* what, const std::string& value) {
    if (value.empty()) return;
    if (!text.empty()) text += ", ";
    text += std::string(what) + " \"" + value + "\"";
  };
  add("manufacturer", match.manufacturer);
  add("model", match.model);
  add("serial", match.serial);
  return text.empty() ? "any monitor" : text;
}

std::string InputName(const InputChoice& input) {
  if (input.feature == kInputSourceFeature) return InputSourceName(input.value);
  char text[32];
  std::snprintf(text, sizeof text, "feature 0x%02X value 0x%04X", static_cast<unsigned>(input.feature),
                static_cast<unsigned>(input.value));
  return text;
}

std::vector<std::function<void(const std::string&)>>& LineObservers() {
  static auto* observers = new std::vector<std::function<void(const std::string&)>>;  // to the end of the process
  return *observers;
}

struct FoundAtLast {
  std::vector<FoundMonitor> monitors;
  std::vector<std::function<void()>> observers;
};

FoundAtLast& TheFound() {
  static auto* found = new FoundAtLast;  // to the end of the process
  return *found;
}

// On the main thread: the detection's monitors kept, and told when they differ.
void KeepFound(std::vector<FoundMonitor> monitors) {
  FoundAtLast& found = TheFound();
  if (found.monitors == monitors) return;
  found.monitors = std::move(monitors);
  for (const auto& observer : found.observers) observer();
}

// One switch of the monitors: `then` once every set is done or has failed.
struct Round {
  std::function<void()> then;
  clock::Time start = 0;
  std::atomic<std::size_t> pending{0};
  bool done = false;  // the main thread's
};

}  // namespace

bool Matches(const MonitorMatch& match, const FoundMonitor& monitor) {
  return ContainsIgnoringCase(monitor.manufacturer, match.manufacturer) &&
         ContainsIgnoringCase(monitor.model, match.model) && ContainsIgnoringCase(monitor.serial, match.serial);
}

std::string MonitorName(const FoundMonitor& monitor) {
  std::string name = monitor.manufacturer;
  if (!monitor.model.empty()) name += (name.empty() ? "" : " ") + monitor.model;
  if (!monitor.serial.empty()) name += " (serial " + monitor.serial + ")";
  return name + " on /dev/i2c-" + std::to_string(monitor.bus);
}

struct MonitorSwitching::State {
  MonitorsOfPort monitorsOfPort;
  BackendLoader loader;
  SwitchingTimes times;
  std::weak_ptr<State> self;

  // The detection thread's own.
  std::unique_ptr<DisplayBackend> backend;
  bool loadFailed = false;
  std::optional<Detection> detection;
  bool stale = false;
  std::map<int, std::unique_ptr<MonitorWorker>> workers;  // one per monitor, by bus

  std::mutex saidMutex;
  std::set<std::string> said;  // the causes said and not over

  // The main thread's own.
  std::deque<std::shared_ptr<Round>> rounds;  // not yet delivered, oldest first
  unsigned lastSettled = 0;
  unsigned requestedPort = 0;

  std::unique_ptr<Worker> detector;  // made when first needed; last: its work uses everything above

  // Says the line once for the cause, until the cause is over (Unsay).
  void Say(const std::string& cause, const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(saidMutex);
      if (!said.insert(cause).second) return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    carbon::HandToEventLoop([line] {
      for (const auto& observer : LineObservers()) observer(line);
    });
  }
  void Unsay(const std::string& cause) {
    std::lock_guard<std::mutex> hold(saidMutex);
    said.erase(cause);
  }

  // On the detection thread: the monitors, detected when first needed and after Redetect.
  const Detection* Detected() {
    if (!backend && !loadFailed) {
      std::string why;
      backend = loader(why);
      loadFailed = !backend;
      if (loadFailed) Say("load", "Displays: " + why + "; the monitors are not switched");
    }
    if (!backend) return nullptr;
    if (!detection || stale) {
      detection = backend->Detect();
      stale = false;
      carbon::HandToEventLoop([monitors = detection->monitors] { KeepFound(monitors); });
      for (const std::string& node : detection->refusedNodes)
        Say("refused " + node, "Displays: no permission to open " + node +
                                   ": install the ddcutil package's udev rule or add yourself to the i2c group "
                                   "(see README, \"Switching the monitors too\")");
    }
    return &*detection;
  }

  void Finish(const std::shared_ptr<Round>& round) {
    if (--round->pending != 0) return;
    carbon::HandToEventLoop([weak = self, round] {
      round->done = true;
      if (auto state = weak.lock()) state->DeliverInOrder();
    });
  }

  // On the main thread: the rounds' events in the order they were asked for, each once its
  // round is done, so that the switch ends where the person asked last.
  void DeliverInOrder() {
    while (!rounds.empty() && rounds.front()->done) {
      const std::shared_ptr<Round> next = rounds.front();
      rounds.pop_front();
      next->then();
    }
  }

  // On the monitor's worker: the set, then (verified) the read-back and the one retry.
  void SetMonitor(MonitorWorker& worker, unsigned generation, const FoundMonitor& monitor, const InputChoice& input,
                  const std::shared_ptr<Round>& round) {
    const std::string cause = std::to_string(monitor.bus);
    if (!worker.IsLatest(generation)) return Finish(round);  // a newer set waits behind it: this one is moot
    const std::string failure = backend->Set(monitor.bus, input.feature, input.value, input.verify);
    if (!failure.empty()) {
      Say("silent " + cause, "Displays: the monitor " + MonitorName(monitor) + " does not answer (" + failure +
                                 "); the switch goes ahead without it");
      return Finish(round);
    }
    Unsay("silent " + cause);
    Finish(round);
    if (!input.verify) return;
    // The library does not read the input back; a monitor slow to wake ignores the first set.
    if (!worker.WaitUntil(round->start + times.readBack, generation)) return;
    if (backend->Get(monitor.bus, input.feature).value == input.value) return Unsay("unswitched " + cause);
    if (!worker.WaitUntil(round->start + times.retry, generation)) return;
    backend->Set(monitor.bus, input.feature, input.value, input.verify);
    if (!worker.WaitUntil(round->start + times.retry + times.readBack, generation)) return;
    const FeatureReading reading = backend->Get(monitor.bus, input.feature);
    if (reading.value == input.value) return Unsay("unswitched " + cause);
    const std::string reads = reading.value ? "it shows " + InputName({input.feature, *reading.value, true})
                                            : "reading it back failed: " + reading.failure;
    Say("unswitched " + cause, "Displays: the monitor " + MonitorName(monitor) + " did not switch to " +
                                   InputName(input) + " (" + reads + ")");
  }

  void SwitchTo(unsigned port, std::function<void()> then) {
    std::vector<MonitorInput> wanted = monitorsOfPort ? monitorsOfPort(port) : std::vector<MonitorInput>{};
    auto round = std::make_shared<Round>();
    round->then = std::move(then);
    round->start = clock::Now();
    rounds.push_back(round);
    if (wanted.empty()) {  // at once, unless an earlier round still waits
      round->done = true;
      return DeliverInOrder();
    }
    if (!detector) detector = std::make_unique<Worker>();
    detector->Post([this, wanted = std::move(wanted), round] {
      const Detection* found = Detected();
      std::vector<std::pair<FoundMonitor, InputChoice>> targets;
      for (const MonitorInput& each : wanted) {
        bool matched = false;
        for (const FoundMonitor& monitor : found ? found->monitors : std::vector<FoundMonitor>{}) {
          if (!Matches(each.monitor, monitor)) continue;
          matched = true;
          targets.emplace_back(monitor, each.input);
        }
        if (!found) continue;
        if (matched) {
          Unsay("unmatched " + Described(each.monitor));
        } else {
          Say("unmatched " + Described(each.monitor),
              "Displays: no monitor found answers to " + Described(each.monitor) + " (see orrendel displays)");
        }
      }
      round->pending = targets.size() + 1;
      for (const auto& target : targets) {
        std::unique_ptr<MonitorWorker>& worker = workers[target.first.bus];
        if (!worker) worker = std::make_unique<MonitorWorker>();
        worker->HandIn([this, each = worker.get(), target, round](unsigned generation) {
          SetMonitor(*each, generation, target.first, target.second, round);
        });
      }
      Finish(round);  // the count's own share: no worker finishes the round before all are posted
    });
  }

  void FollowSettledPort() {
    const control::SwitchState& now = control::State();
    if (!now.switchPresent) lastSettled = 0;
    if (now.settledPort == 0) return;
    const unsigned previous = std::exchange(lastSettled, now.settledPort);
    const unsigned requested = std::exchange(requestedPort, 0);
    // The first port seen is where the switch was found; one Orrendel asked for is done.
    if (previous == 0 || previous == now.settledPort || requested == now.settledPort) return;
    SwitchTo(now.settledPort, [] {});
  }
};

MonitorSwitching::MonitorSwitching(MonitorsOfPort monitorsOfPort, BackendLoader loader, SwitchingTimes times)
    : state(std::make_shared<State>()) {
  state->monitorsOfPort = std::move(monitorsOfPort);
  state->loader = std::move(loader);
  state->times = times;
  state->self = state;
}

MonitorSwitching::~MonitorSwitching() {
  carbon::SetSwitchGate({});
  state->detector.reset();  // no more workers are made
  state->workers.clear();
}

void MonitorSwitching::SwitchTo(unsigned port, std::function<void()> then) { state->SwitchTo(port, std::move(then)); }

void MonitorSwitching::Follow() {
  std::weak_ptr<State> weak = state;
  carbon::SetSwitchGate([weak](unsigned port, std::function<void()> deliver) {
    auto shared = weak.lock();
    if (!shared) return deliver();
    shared->requestedPort = port;
    shared->SwitchTo(port, std::move(deliver));
  });
  state->lastSettled = control::State().settledPort;
  control::OnStateChange([weak](const std::vector<control::Part>& parts) {
    auto shared = weak.lock();
    if (shared && std::count(parts.begin(), parts.end(), control::Part::kSettledPort) +
                          std::count(parts.begin(), parts.end(), control::Part::kSwitchPresent) >
                      0)
      shared->FollowSettledPort();
  });
  control::Start();
}

void MonitorSwitching::Redetect() {
  State* shared = state.get();
  if (state->detector) state->detector->Post([shared] { shared->stale = true; });  // none made: nothing detected yet
}

const std::vector<FoundMonitor>& FoundMonitors() { return TheFound().monitors; }

void OnMonitorsFound(std::function<void()> observer) { TheFound().observers.push_back(std::move(observer)); }

void OnMonitorLines(std::function<void(const std::string& line)> observer) {
  LineObservers().push_back(std::move(observer));
}

namespace {

struct AtStart {
  MonitorsOfPort monitorsOfPort;
  MonitorSwitching* switching = nullptr;  // once started: to the end of the process
  bool following = false;
};

AtStart& TheStart() {
  static auto* start = new AtStart;  // to the end of the process: the gate and control's observers reach it
  return *start;
}

// Once started and told where the monitors come from: nothing happens before both.
void FollowOnceBothAreThere() {
  AtStart& start = TheStart();
  if (!start.switching || !start.monitorsOfPort || start.following) return;
  start.following = true;
  start.switching->Follow();
  FollowI2cDevices([] { TheStart().switching->Redetect(); });
}

}  // namespace

void SetMonitorsOfPort(MonitorsOfPort monitorsOfPort) {
  TheStart().monitorsOfPort = std::move(monitorsOfPort);
  FollowOnceBothAreThere();
}

void StartMonitorSwitching(BackendLoader loader) {
  AtStart& start = TheStart();
  if (start.switching) return;
  start.switching = new MonitorSwitching(
      [](unsigned port) { return TheStart().monitorsOfPort ? TheStart().monitorsOfPort(port) : std::vector<MonitorInput>{}; },
      std::move(loader));
  FollowOnceBothAreThere();
}

}  // namespace platform::displays
