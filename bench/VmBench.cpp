// Orrendel on real kernel devices, in the qemu guest of the VM tests (make bench-vm): the
// program runs with the provider of real devices against a HID switch served over USB/IP, and
// each figure is held against std::this_thread::sleep_for of the mandated wait, measured in the
// same guest, so that what the guest's clock and scheduler add counts on both sides.
// - hot key to the report at the switch: the hot key's wait, 10 ticks;
// - the poll's status read (one tick of the poll timer): two waits of 5 ticks, one before each
//   feature report.
// The run fails when a ratio exceeds 1.02.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VmTest.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "app/Main.h"
#include "app/Polling.h"
#include "carbon/Carbon.h"
#include "carbon/LoopCalls.h"
#include "corefoundation/CFBundle.h"
#include "system/Clock.h"

namespace {

using namespace std::chrono_literals;
namespace clock = platform::clock;
using platform::user::LoopCalls;
using vmtest::PluggedSwitch;
using vmtest::SwitchGadget;

constexpr double kMostRatio = 1.02;
constexpr int kSamples = 20;
constexpr auto kTick = std::chrono::duration<double>(1.0 / 60);
constexpr UInt32 kF5 = 96, kF6 = 97;  // the hot keys of ports 1 and 2 below

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The baseline: the waits alone, as sleep_for, back to back.
double SleepFor(int waits, int ticksEach) {
  std::vector<double> samples;
  for (int sample = 0; sample < kSamples; ++sample) {
    auto start = std::chrono::steady_clock::now();
    for (int wait = 0; wait < waits; ++wait)
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(ticksEach * kTick));
    samples.push_back(Seconds(std::chrono::steady_clock::now() - start));
  }
  return Median(samples);
}

struct Figures {
  std::vector<double> hotKeys, statusReads;
};

// The program with its hot keys on F5 and F6 (Control+Option), found the switch at start; the
// driver thread acts on its loop as the person and the poll timer do.
Figures MeasureTheProgram(PluggedSwitch& hid) {
  const _HOT_KEY keys[4] = {{kF5, "F5"}, {kF6, "F6"}, {91, "8 (Numeric Pad)"}, {115, "Home"}};
  std::ofstream("HOTKEY.CFG", std::ios::binary).write(reinterpret_cast<const char*>(keys), sizeof keys);
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  Figures figures;
  LoopCalls calls;
  std::thread driver([&] {
    bool open = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !open && std::chrono::steady_clock::now() < deadline;) {
      calls.Run([&] { open = KVMSwitch.info.status == 2; });
      if (!open) std::this_thread::sleep_for(50ms);
    }
    for (int press = 0; open && press < kSamples; ++press) {
      calls.Run([&] {
        const size_t before = hid.Received().size();
        const clock::Time start = clock::Now();
        platform::user::PressKey(press % 2 ? kF5 : kF6, controlKey | optionKey);
        auto received = hid.Received();
        if (received.size() > before) figures.hotKeys.push_back(clock::ToSeconds(received.back().time - start));
      });
    }
    for (int tick = 0; open && tick < kSamples; ++tick) {
      calls.Run([&] {
        auto start = std::chrono::steady_clock::now();
        TimerFunction(theTimer, &KVMSwitch);
        figures.statusReads.push_back(Seconds(std::chrono::steady_clock::now() - start));
      });
    }
    calls.Run([] { platform::user::Quit(); });
  });
  char name[] = "Orrendel", option[] = "--switch=auto", frontEnd[] = "--front-end=none";
  char* argv[] = {name, option, frontEnd, nullptr};
  if (!std::freopen("/dev/null", "w", stderr)) return figures;  // the program's diagnostics
  OrrendelMain(3, argv);
  driver.join();
  return figures;
}

bool Line(const char* figure, const std::vector<double>& values, double baseline, const char* against) {
  if (values.empty()) {
    std::printf("%-44s %12s   FAILED: no figures\n", figure, "-");
    return false;
  }
  const double median = Median(values), ratio = median / baseline;
  const bool within = ratio <= kMostRatio;
  std::printf("%-44s %9.2f ms  %-30s %9.2f ms  %7.4f%s\n", figure, median * 1000, against, baseline * 1000, ratio,
              within ? "" : "  FAILED");
  return within;
}

}  // namespace

int main() {
  if (!vmtest::InGuest()) {
    std::fprintf(stderr, "orrendel_bench_vm runs in the qemu guest: make bench-vm\n");
    return 2;
  }
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  if (!hid.Plug(error) || !vmtest::WaitForPath("/dev/hidraw0", true)) {
    std::fprintf(stderr, "cannot plug the switch in: %s\n", error.c_str());
    return 1;
  }
  const double hotKeyWait = SleepFor(1, 10), statusWaits = SleepFor(2, 5);
  const Figures figures = MeasureTheProgram(hid);
  std::printf("%-44s %12s  %-30s %12s  %7s\n", "figure (median of 20)", "measured", "baseline", "", "ratio");
  bool within = Line("hot key to the hidraw report at the switch", figures.hotKeys, hotKeyWait, "sleep_for(10 ticks)");
  within = Line("poll tick's status read (two reports)", figures.statusReads, statusWaits, "2 x sleep_for(5 ticks)") &&
           within;
  if (!within) std::printf("\nA ratio above %.2f or no figures: see FAILED above.\n", kMostRatio);
  return within ? 0 : 1;
}
