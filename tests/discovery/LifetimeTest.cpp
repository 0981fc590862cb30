// Long runs of plugging in and out, and the lock held by each entry point.
#include <atomic>
#include <chrono>
#include <thread>

#include "Discovery.h"
#include "kvm/KVMCommands.h"

using namespace discovery_testing;

namespace {

// Plugs simulated switches in and out and checks two things: that repeated cycles leave the count
// of live objects unchanged, and that passes, removals and device transfers run under the record's
// lock. The lock is watched from a second thread, because its holder can enter it again and would
// learn nothing. One helper takes the lock elsewhere before a notice is delivered, another tries
// it without waiting, and a probe device makes the same try from inside its own transfers.
class Lifetime : public Discovery {
 protected:
  // One cycle: both kinds in turn plugged in, sent a command, polled, unplugged.
  void Cycle(SimulatedHIDSwitch& hidSwitch, SimulatedUSBSwitch& usbSwitch) {
    hidSwitch.Attach();
    Deliver();
    ASSERT_EQ(Info().status, 2);
    KVMSetPortNumber(&Info(), 1);
    // Polling starts 5 s after the opening and repeats every 2 s, so 6 s takes in one tick and
    // stops short of the next at 7 s.
    RunCurrentEventLoop(6.0);
    hidSwitch.Terminate();
    Deliver();
    ASSERT_EQ(Info().status, 0);
    usbSwitch.Attach();
    Deliver();
    ASSERT_EQ(Info().status, 2);
    KVMSetPortNumber(&Info(), 1);
    KVMGetInformation(&Info());
    usbSwitch.Terminate();
    Deliver();
    ASSERT_EQ(Info().status, 0);
  }
};

}  // namespace

TEST_F(Lifetime, HundredsOfPlugCyclesOfBothKindsLeaveNothingBehind) {
  SimulatedHIDSwitch hidSwitch;
  SimulatedUSBSwitch usbSwitch;
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  Counts registered = LiveObjects();
  Cycle(hidSwitch, usbSwitch);
  // The removed USB switch's interfaces stay in the record until the next pass overwrites it.
  Counts afterOne = LiveObjects();
  for (int cycle = 0; cycle < 200; ++cycle) Cycle(hidSwitch, usbSwitch);
  capture.Stop();
  // A single object lost per cycle would show here as 200 more of its kind.
  EXPECT_EQ(LiveObjects(), afterOne);
  EXPECT_EQ(registered, (Counts{{"IOIterator", 258}, {"IONotificationPort", 1}}));
  Counts kept = afterOne;
  // Takes away what discovery held before a switch came, for example 258 iterators less 258. The
  // zeros are then erased, since a map with a zero entry is unequal to one without it.
  for (auto& [kind, count] : registered) kept[kind] -= count;
  std::erase_if(kept, [](const auto& entry) { return entry.second == 0; });
  EXPECT_EQ(kept, (Counts{{"IOUSBDeviceInterface", 1}, {"IOUSBInterfaceInterface", 1}}));
  EXPECT_EQ(live::Misuses(), 0u);
}

// The lock: another thread that holds it keeps each entry point waiting until it leaves.
class Lock : public Discovery {
 protected:
  // Holds the lock from another thread for a while, and notes when it leaves.
  void HoldElsewhere() {
    holder = std::thread([this] {
      MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Set before the lock is left, so whoever enters next finds it true; set afterwards, it
      // could still be false when the waiter looks.
      left = true;
      MPExitCriticalRegion(KVMSwitch.lock);
    });
    while (!held) std::this_thread::yield();
  }
  void TearDown() override {
    // A test that ends early on a failed assertion leaves the thread unjoined, and destroying a
    // joinable std::thread ends the whole program.
    if (holder.joinable()) holder.join();
    Discovery::TearDown();
  }
  // Whether another thread could take the lock now.
  static bool FreeElsewhere() {
    OSStatus status = noErr;
    // If the test's thread entered twice and left once, it would still get in itself; only a
    // different thread sees the lock as taken.
    std::thread([&status] {
      status = MPEnterCriticalRegion(KVMSwitch.lock, kDurationImmediate);
      if (status == noErr) MPExitCriticalRegion(KVMSwitch.lock);
    }).join();
    return status == noErr;
  }

  std::thread holder;
  std::atomic<bool> held = false;
  std::atomic<bool> left = false;
};

TEST_F(Lock, DiscoveryPassWaitsForTheLockAndLeavesItOnce) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.Attach();
  // The arrival waits in the notification port until Deliver, so the pass begins with the lock
  // already taken elsewhere.
  HoldElsewhere();
  StderrCapture capture;
  Deliver();
  capture.Stop();
  EXPECT_TRUE(left) << "the pass ran only once the other holder had left";
  EXPECT_EQ(Info().status, 2);
  holder.join();
  EXPECT_TRUE(FreeElsewhere()) << "the pass and the attachment inside it left what they entered";
}

TEST_F(Lock, RemovalWaitsForTheLockAndLeavesItOnce) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  capture.Stop();
  hidSwitch.Terminate();
  HoldElsewhere();
  Deliver();
  EXPECT_TRUE(left);
  EXPECT_EQ(Info().status, 0);
  holder.join();
  EXPECT_TRUE(FreeElsewhere());
}

TEST_F(Lock, OneShotMatchUnderTheSessionsHoldEntersAgain) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  _DEVICE_ID id = {0x10D5, 0x5500};
  StderrCapture capture;
  // Nothing is delivered in this test, so the opening checked below is the one-shot match's own
  // work, done while this thread already holds the lock.
  MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever);
  HIDGetMatchingDevice(&KVMSwitch, &id);
  EXPECT_FALSE(FreeElsewhere()) << "still held by this thread's own hold";
  MPExitCriticalRegion(KVMSwitch.lock);
  capture.Stop();
  EXPECT_EQ(Info().status, 2);
  EXPECT_TRUE(FreeElsewhere());
}

namespace {

namespace devices = platform::devices;

// A switch of its own that notes, at each transfer, whether another thread could take the
// lock: the HID entry with its properties, under an interface, under a USB device.
class LockProbe : public devices::HIDDevice, public devices::USBDevice {
 public:
  explicit LockProbe(devices::Properties hidProperties, bool usb) {
    // The entries point at one another before all are filled in. That works because they are
    // members with fixed addresses, and attaching comes last.
    usbDevice = {
        kIOUSBDeviceClassName, {{kUSBVendorID, int64_t{0x0CF6}}, {kUSBProductID, int64_t{0x6B01}}}, {&interface}, {}};
    if (usb) usbDevice.userClient = static_cast<devices::USBDevice*>(this);
    interface = {kIOUSBInterfaceClassName, {}, {&hidDevice}, {}};
    hidDevice = {kIOHIDDeviceKey, std::move(hidProperties), {}, static_cast<devices::HIDDevice*>(this)};
    devices::Attach(usbDevice);
  }
  // Leaving the scope unplugs the switch; the removal itself is handled at the next Deliver.
  ~LockProbe() override { devices::Terminate(usbDevice); }

  IOReturn GetReport(IOHIDReportType, UInt32 reportID, UInt32, UInt32, std::vector<UInt8>& report) override {
    Note();
    report.assign(reportID == 5 ? 4 : 8, 0);
    report[0] = static_cast<UInt8>(reportID);
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&, UInt32) override { return kIOReturnSuccess; }
  UInt16 VendorID() const override { return 0x0CF6; }
  UInt16 ProductID() const override { return 0x6B01; }
  UInt8 SerialNumberStringIndex() const override { return 3; }
  std::vector<std::vector<UInt8>> Configurations() const override { return {}; }
  IOReturn ControlRequest(const devices::SetupPacket&, std::vector<UInt8>& data) override {
    Note();
    data = {8, 3, 0x21, 1, 0x05, 1, 0x02, 1};
    return kIOReturnSuccess;
  }

  std::vector<bool> freeAtTransfers;

 private:
  void Note() {
    OSStatus status = noErr;
    // The try must not wait: the transfer's thread holds the lock and is itself waiting in join,
    // so a waiting try would never end.
    std::thread([&status] {
      status = MPEnterCriticalRegion(KVMSwitch.lock, kDurationImmediate);
      if (status == noErr) MPExitCriticalRegion(KVMSwitch.lock);
    }).join();
    freeAtTransfers.push_back(status == noErr);
  }

  devices::Entry usbDevice, interface, hidDevice;
};

}  // namespace

TEST_F(Lock, OpeningAndAttachmentRunInsideThePassesHold) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  StderrCapture capture;
  {
    LockProbe hidSwitch({{kIOHIDVendorIDKey, int64_t{0x10D5}},
                         {kIOHIDProductIDKey, int64_t{0x5500}},
                         {kIOHIDMaxFeatureReportSizeKey, int64_t{8}}},
                        false);
    Deliver();
    ASSERT_EQ(Info().status, 2);
    EXPECT_EQ(hidSwitch.freeAtTransfers, (std::vector<bool>{false, false})) << "the first status read";
  }
  Deliver();
  ASSERT_EQ(Info().status, 0);
  // A serial number of one unit leads to transport 1, where attachment makes a single control
  // request; the HID probe above was read twice, for reports 5 and 4.
  LockProbe usbSwitch({{kIOHIDVendorIDKey, int64_t{0x0CF6}},
                       {kIOHIDProductIDKey, int64_t{0x6B01}},
                       {kIOHIDSerialNumberKey, std::u16string(u"!")}},
                      true);
  Deliver();
  capture.Stop();
  ASSERT_EQ(Info().transport, 1);
  EXPECT_EQ(usbSwitch.freeAtTransfers, (std::vector<bool>{false})) << "the status read of the attachment";
}
