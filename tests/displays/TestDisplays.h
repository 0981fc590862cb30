// A display backend of the tests' own, on the virtual clock: monitors that switch, that ignore
// the first set, or that do not answer; every call recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "displays/DisplayBackend.h"
#include "system/Clock.h"

// What a monitor of the tests does with a set of its input.
enum class Behaviour { kSwitches, kIgnoresFirstSet, kSilent };

struct Call {
  int bus;
  std::string what;  // "set 0x11", "get"
  platform::clock::Time at;
};

// Monitors on the virtual clock; every call is recorded. While sets are held, a set waits
// (in real time) until they are let go, so a test sees what happens meanwhile.
class TestDisplays : public platform::displays::DisplayBackend {
 public:
  struct Monitor {
    platform::displays::FoundMonitor found;
    Behaviour behaviour = Behaviour::kSwitches;
    std::uint16_t input = 0x0F;
    int sets = 0;
  };

  platform::displays::Detection Detect() override {
    std::lock_guard<std::mutex> hold(mutex);
    ++detections;
    changed.notify_all();
    platform::displays::Detection detection;
    for (const auto& [bus, monitor] : monitors) detection.monitors.push_back(monitor.found);
    detection.refusedNodes = refused;
    return detection;
  }

  platform::displays::FeatureReading Get(int bus, std::uint8_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back({bus, "get", platform::clock::Now()});
    changed.notify_all();
    Monitor& monitor = monitors.at(bus);
    if (monitor.behaviour == Behaviour::kSilent) return {std::nullopt, "DDCRC_RETRIES"};
    return {monitor.input, ""};
  }

  std::string Set(int bus, std::uint8_t, std::uint16_t value, bool) override {
    std::unique_lock<std::mutex> hold(mutex);
    char text[16];
    std::snprintf(text, sizeof text, "set 0x%02X", value);
    calls.push_back({bus, text, platform::clock::Now()});
    ++setsUnderWay;
    changed.notify_all();
    changed.wait_for(hold, std::chrono::seconds(10), [this] { return !holdingSets; });
    mostSetsAtOnce = std::max(mostSetsAtOnce, setsUnderWay);
    --setsUnderWay;
    Monitor& monitor = monitors.at(bus);
    if (monitor.behaviour == Behaviour::kSilent) return "DDCRC_RETRIES";
    if (++monitor.sets > 1 || monitor.behaviour == Behaviour::kSwitches) monitor.input = value;
    return "";
  }

  void Add(int bus, const std::string& manufacturer, const std::string& model, Behaviour behaviour = Behaviour::kSwitches) {
    std::lock_guard<std::mutex> hold(mutex);
    monitors[bus] = {{bus, manufacturer, model, "S" + std::to_string(bus), 0x0F, {0x0F, 0x11}}, behaviour};
  }
  void LetSetsGo() {
    std::lock_guard<std::mutex> hold(mutex);
    holdingSets = false;
    changed.notify_all();
  }
  // Waits (in real time) until `count` calls were made, or `sets` sets are under way at once.
  bool WaitForCalls(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= count; });
  }
  bool WaitForDetections(int count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return detections >= count; });
  }
  bool WaitForSetsAtOnce(int sets) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return setsUnderWay >= sets; });
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, Monitor> monitors;
  std::vector<std::string> refused;
  std::vector<Call> calls;
  bool holdingSets = false;
  int setsUnderWay = 0;
  int mostSetsAtOnce = 0;
  int detections = 0;
};

