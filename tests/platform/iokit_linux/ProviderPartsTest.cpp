// The parts of the provider of real devices that need no device: pipes from configuration
// descriptors, statuses from the system's errors, bounded calls.
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <atomic>
#include <future>
#include <thread>

#include "Eventually.h"
#include "StderrCapture.h"
#include "TemporaryDirectory.h"
#include "carbon/UserSide.h"
#include "iokit/IOUSBLib.h"
#include "iokit/linux/BoundedCalls.h"
#include "iokit/linux/Errors.h"
#include "iokit/linux/SysfsDescription.h"

namespace {

namespace linux_devices = platform::linux_devices;
using platform::devices::Pipe;
using Bytes = std::vector<UInt8>;

// One configuration: interface 0 (IN 0x81, OUT 0x02), its alternate setting 1 (OUT 0x03), interface 1 (IN 0x84).
const Bytes kConfiguration = {9, 2, 55, 0, 2, 1, 0, 0x80, 50,                     //
                              9, 4, 0, 0, 2, 3, 0, 0, 0,                          //
                              9, 0x21, 0x11, 0x01, 0, 1, 0x22, 25, 0,             // HID class descriptor
                              7, 5, 0x81, 3, 8, 0, 10, 7, 5, 0x02, 3, 8, 0, 10,  //
                              9, 4, 0, 1, 1, 3, 0, 0, 0, 7, 5, 0x03, 2, 64, 0, 0,  //
                              9, 4, 1, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x84, 2, 0, 2, 0};

// Traces the sample bytes. The HID class descriptor between interface 0 and its endpoints has to
// be stepped over by its own length, and the alternate setting's OUT 0x03 must not join interface
// 0's pipes. Address 0x81 splits into direction IN (the top bit) and number 1. Packet sizes are
// little-endian, so the bytes 0, 2 of endpoint 0x84 give 512.
TEST(ConfigurationPipes, AreTheEndpointsOfTheInterfacesFirstSetting) {
  EXPECT_EQ(linux_devices::PipesOf(kConfiguration, 0),
            (std::vector<Pipe>{{kUSBIn, 1, kUSBInterrupt, 8, 10}, {kUSBOut, 2, kUSBInterrupt, 8, 10}}));
  EXPECT_EQ(linux_devices::PipesOf(kConfiguration, 1), (std::vector<Pipe>{{kUSBIn, 4, kUSBBulk, 512, 0}}));
  // An interface the configuration does not have gives an empty list.
  EXPECT_TRUE(linux_devices::PipesOf(kConfiguration, 2).empty());
}

TEST(ConfigurationPipes, AMalformedDescriptorIsReadOnlyAsFarAsItHolds) {
  // Tries each proper prefix, the empty one included, so cuts fall both between descriptors and
  // inside them. A cut may lose pipes but must not invent any: interface 0 has two at most.
  for (size_t length = 0; length < kConfiguration.size(); ++length) {
    Bytes cut(kConfiguration.begin(), kConfiguration.begin() + static_cast<long>(length));
    EXPECT_LE(linux_devices::PipesOf(cut, 0).size(), 2u) << "cut at " << length;
  }
  Bytes zeroLength = kConfiguration;
  // Index 9 is the length byte of interface 0's descriptor, just after the 9-byte configuration
  // header. The walk has to stop there, so the intact endpoints behind it are not reported.
  zeroLength[9] = 0;  // a descriptor of length 0 would never end
  EXPECT_TRUE(linux_devices::PipesOf(zeroLength, 0).empty());
  // The endpoint at offset 18 claims 200 bytes where 7 remain. Those 7 would otherwise read as a
  // valid IN pipe, so the empty result depends on the stated length being checked against what is
  // left.
  Bytes tooLong = {9, 2, 0, 0, 1, 1, 0, 0, 0, 9, 4, 0, 0, 1, 3, 0, 0, 0, 200, 5, 0x81, 3, 8, 0, 10};
  EXPECT_TRUE(linux_devices::PipesOf(tooLong, 0).empty()) << "an endpoint longer than what is left";
}

// What a sysfs file may turn out to be: a read must never throw, block or run past its limit.
TEST(SysfsFiles, AreReadWholeOnlyWhenRegularReadableAndWithinTheirLimit) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string small = directory.path / "small", full = directory.path / "full", over = directory.path / "over";
  const std::string fifo = directory.path / "fifo";
  TemporaryDirectory::Write(small, std::string("\x05\x01\x09\x06", 4));
  TemporaryDirectory::Write(full, std::string(linux_devices::kReportDescriptorLimit, 'x'));
  // One byte past the limit is refused outright, not cut down to the limit; the file of exactly
  // the limit is still read whole.
  TemporaryDirectory::Write(over, std::string(linux_devices::kReportDescriptorLimit + 1, 'x'));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, what;
    // No value means the read must be refused, which is distinct from a file read as empty.
    std::optional<size_t> size;
  };
  const Case cases[] = {
      {small, "a small file", 4},
      {full, "a file of the limit", linux_devices::kReportDescriptorLimit},
      {over, "a file over the limit", std::nullopt},
      {directory.path / "missing", "a missing file", std::nullopt},
      {directory.path, "a directory (EISDIR)", std::nullopt},
      {fifo, "a FIFO without a writer (would block)", std::nullopt},
      {"/dev/zero", "a character device (endless)", std::nullopt},
      {"/proc/self/mem", "a regular file whose read fails (EIO)", std::nullopt},
  };
  for (const Case& test : cases) {
    auto bytes = linux_devices::ReadSysfsFile(test.path, linux_devices::kReportDescriptorLimit);
    EXPECT_EQ(bytes ? std::optional<size_t>(bytes->size()) : std::nullopt, test.size) << test.what;
  }
  // The table compares sizes only, so the content is checked here, again with a limit equal to the
  // file's size.
  EXPECT_EQ(linux_devices::ReadSysfsFile(small, 4), (Bytes{5, 1, 9, 6}));
}

TEST(Statuses, OfTheSystemsErrors) {
  struct Case {
    int error, usbError;
    IOReturn status;
  };
  // Each row pairs an errno with the libusb error of the same meaning, and both translations must
  // agree on the status. Permission errors are left to the tests below because they also write to
  // stderr.
  const Case cases[] = {
      {0, LIBUSB_SUCCESS, kIOReturnSuccess},
      {ENODEV, LIBUSB_ERROR_NO_DEVICE, kIOReturnNoDevice},
      {ENOENT, LIBUSB_ERROR_NOT_FOUND, kIOReturnNoDevice},
      {ETIMEDOUT, LIBUSB_ERROR_TIMEOUT, kIOReturnTimeout},
      {EPIPE, LIBUSB_ERROR_PIPE, kIOUSBPipeStalled},
      {EBUSY, LIBUSB_ERROR_BUSY, kIOReturnExclusiveAccess},
      {EIO, LIBUSB_ERROR_IO, kIOReturnError},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(linux_devices::StatusOfErrno(test.error, "/dev/hidraw9"), test.status) << test.error;
    EXPECT_EQ(linux_devices::StatusOfLibusb(test.usbError, "/dev/bus/usb/001/009"), test.status) << test.usbError;
  }
}

TEST(Statuses, NoPermissionIsToldOncePerNode) {
  StderrCapture capture;
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfErrno(EPERM, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfLibusb(LIBUSB_ERROR_ACCESS, "/dev/bus/usb/002/005"), kIOReturnNotPrivileged);
  // The comparison is with everything captured, so a second line for hidraw3 would fail it: EACCES
  // and EPERM count as one reason for one node, while the libusb node gets its own line.
  EXPECT_EQ(capture.Stop(),
            "IOKit: no permission to open /dev/hidraw3: the udev rule 70-orrendel.rules is not installed (see README, "
            "\"Real switches on Linux\")\n"
            "IOKit: no permission to open /dev/bus/usb/002/005: the udev rule 70-orrendel.rules is not installed (see "
            "README, \"Real switches on Linux\")\n");
}

TEST(Statuses, NoPermissionWhileTheSessionIsInactiveIsWithheldByDesign) {
  StderrCapture capture;
  platform::user::SwitchSessionOut();  // no program here to take the event
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  // The session state outlives this test, so it has to be switched back in. The same node is then
  // told about again, because the reason is now a different one.
  platform::user::SwitchSessionIn();
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(capture.Stop(),
            "IOKit: no permission to open /dev/hidraw3: this login session is not the active one, and the system "
            "withholds the devices from an inactive session by design\n"
            "IOKit: no permission to open /dev/hidraw3: the udev rule 70-orrendel.rules is not installed (see README, "
            "\"Real switches on Linux\")\n");
}

// A call into a device that does not answer until it is let go.
struct HungCall {
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  // Declared after the promise because members are initialised in order. The callable holds a copy
  // of this shared future, not the promise: std::function needs something copyable. If a test
  // returns early, destroying the promise also makes the future ready, and wait() does not throw,
  // so the worker is not left stuck.
  std::shared_future<void> released = release->get_future().share();
  std::function<IOReturn()> Call(std::shared_ptr<int> ran) const {
    return [released = released, ran] {
      released.wait();
      ++*ran;
      return kIOReturnSuccess;
    };
  }
};

// Runs quick calls until the device takes one again (its call given up on has ended).
bool AnswersAgain(linux_devices::BoundedCalls& calls) {
  // While the device is busy Run fails at once, so the pauses set the pace: 500 tries of 2 ms
  // allow at least a second.
  for (int tries = 0; tries < 500; ++tries) {
    if (calls.Run([] { return kIOReturnSuccess; }) == kIOReturnSuccess) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(BoundedCalls, ACallThatOutlivesItsLimitGoesOnAloneAndTheNextFailsAtOnceWithoutBeingMade) {
  using namespace std::chrono_literals;
  linux_devices::BoundedCalls calls;
  HungCall hung;
  // Shared, because the call still increments it after Run has given up on it.
  auto ran = std::make_shared<int>(0);
  EXPECT_EQ(calls.Run(hung.Call(ran), 10ms), kIOReturnTimeout);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(calls.Run([ran] { return *ran += 10, kIOReturnSuccess; }, 5s), kIOReturnTimeout)
      << "the device is still busy with the first call: the second is not made";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "it did not wait for the device (limit 5 s)";
  hung.release->set_value();
  ASSERT_TRUE(AnswersAgain(calls));
  // The call's own status must come back, not just success or a timeout. Its completion also means
  // the worker is past the hung call, so the counter can be read below.
  EXPECT_EQ(calls.Run([ran] { return *ran += 100, kIOReturnNoDevice; }), kIOReturnNoDevice);
  // 1 from the hung call plus 100 from the last one; 111 would mean the refused call had been made
  // after all.
  EXPECT_EQ(*ran, 101);
}

TEST(BoundedCalls, ACallAfterOneGivenUpOnThatHangsTooGivesUpWithinItsOwnLimitFromItsOwnStart) {
  using namespace std::chrono_literals;
  linux_devices::BoundedCalls calls;
  auto ran = std::make_shared<int>(0);
  HungCall first, second;
  EXPECT_EQ(calls.Run(first.Call(ran), 10ms), kIOReturnTimeout);
  // Separates the two starts. A limit counted from the first call would expire at least 50 ms
  // early and fail the lower bound below.
  std::this_thread::sleep_for(50ms);
  first.release->set_value();
  ASSERT_TRUE(AnswersAgain(calls));
  constexpr auto kLimit = 300ms;
  // Let go once the call has returned, or late, so that a call that never gives up fails the
  // test instead of hanging it.
  std::promise<void> returned;
  // Holds a reference to the second call and must be joined before the test leaves. Until the join
  // only EXPECT is used, since an ASSERT returning early would destroy a joinable thread and
  // terminate the program.
  std::thread letGo([&second, returned = returned.get_future()] {
    returned.wait_for(3s);
    second.release->set_value();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(calls.Run(second.Call(ran), kLimit), kIOReturnTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  returned.set_value();
  EXPECT_GE(took, kLimit) << "its limit is counted from its own start, not the first call's";
  EXPECT_LT(took, kLimit + 500ms) << "it gave up at its own limit";
  letGo.join();
  // Waits for the second call to finish before the counter is read; each hung call adds 1.
  ASSERT_TRUE(AnswersAgain(calls));
  EXPECT_EQ(*ran, 2);
}


// The kernel's id of the calling thread, and whether that thread is still there.
pid_t ThreadID() { return gettid(); }
// Linux lists each live thread of the process as a directory under /proc/self/task.
bool ThreadExists(pid_t thread) {
  struct stat status;
  return stat(("/proc/self/task/" + std::to_string(thread)).c_str(), &status) == 0;
}

TEST(BoundedCalls, TheCallsOfADeviceRunInTheirOrderOnOneWorkerThreadThatEndsWithTheDevice) {
  auto calls = std::make_unique<linux_devices::BoundedCalls>();
  std::vector<pid_t> threads;
  std::vector<int> order;
  for (int call = 0; call < 5; ++call) {
    // Even calls fail and odd ones succeed, so a failing status must neither replace the worker
    // nor stop later calls.
    IOReturn answer = call % 2 ? kIOReturnSuccess : kIOReturnNoDevice;
    EXPECT_EQ(calls->Run([&threads, &order, call, answer] {
      threads.push_back(ThreadID());
      order.push_back(call);
      return answer;
    }),
              answer);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // Must stop the test on failure, as threads[0] is read next.
  ASSERT_EQ(threads.size(), 5u);
  EXPECT_NE(threads[0], ThreadID()) << "not on the caller's thread";
  EXPECT_EQ(threads, std::vector<pid_t>(5, threads[0])) << "every call on the same worker";
  calls.reset();
  EXPECT_TRUE(Eventually([&] { return !ThreadExists(threads[0]); })) << "an idle worker ends with its device";
}

TEST(BoundedCalls, ADeviceClosedWhileACallIsStuckClosesAtOnceAndItsWorkerEndsOnceTheCallReturns) {
  using namespace std::chrono_literals;
  auto calls = std::make_unique<linux_devices::BoundedCalls>();
  HungCall hung;
  auto ran = std::make_shared<int>(0);
  // Watches the counter without owning it, to show when the stuck call's captures are destroyed.
  std::weak_ptr<int> owned = ran;
  pid_t first = 0;
  EXPECT_EQ(calls->Run([&first] { return first = ThreadID(), kIOReturnSuccess; }), kIOReturnSuccess);
  // Shared and atomic: the worker may write it after Run has returned, while the test reads it.
  // The id is stored before the call blocks.
  auto worker = std::make_shared<std::atomic<pid_t>>(0);
  auto stuck = hung.Call(ran);
  EXPECT_EQ(calls->Run([stuck, worker] { return *worker = ThreadID(), stuck(); }, 10ms), kIOReturnTimeout);
  EXPECT_EQ(calls->Run([] { return kIOReturnSuccess; }), kIOReturnTimeout) << "the next call fails at once";
  auto start = std::chrono::steady_clock::now();
  calls.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "closing does not wait for the stuck call";
  // The 10 ms limit may pass before the worker has stored its id.
  ASSERT_TRUE(Eventually([&] { return *worker != 0; }));
  EXPECT_EQ(*worker, first) << "the stuck call runs on the device's worker too";
  EXPECT_TRUE(ThreadExists(*worker)) << "the worker is still in the call";
  // The test's own two owners, this pointer and the copy inside stuck, go before the release. Only
  // the worker's copy then keeps the counter alive, so its expiry proves that the worker dropped
  // the call.
  ran.reset();
  stuck = nullptr;
  hung.release->set_value();
  EXPECT_TRUE(Eventually([&] { return owned.expired() && !ThreadExists(*worker); }))
      << "what the call owned is freed and the worker ends";
}

}  // namespace
