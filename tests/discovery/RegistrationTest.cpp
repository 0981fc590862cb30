/*
 * Checks how matching notifications are set up for each product of a device table, and which
 * switch ends up held. A test plugs simulated switches in before or after Start(), lets the run
 * loop deliver where a later arrival is expected, then compares captured stderr, the Info() record
 * and the counts of live system objects. Status 0 stands for no switch held and 2 for a held one.
 * A fault has to be injected before the call it is to hit, and a switch attached before Start() is
 * handled inside Start() itself, without a delivery.
 */
#include <climits>

#include "Discovery.h"

using namespace discovery_testing;

namespace {

class Registration : public Discovery {};

// Sets the product ID alone and leaves the other options at the simulator's defaults. The default
// product is 0x5500, which tests using a plain SimulatedHIDSwitch count on.
SimulatedHIDSwitch::Options HIDProduct(UInt16 productID) {
  SimulatedHIDSwitch::Options options;
  options.productID = productID;
  return options;
}

}  // namespace

TEST_F(Registration, RegistersEveryProductOfTheTableAndKeepsOnlyThePortAndItsIterators) {
  StderrCapture capture;
  EXPECT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(faults::Calls("IOServiceAddMatchingNotification"), 258);
  // The comparison covers the whole set of live objects, so a leak of a kind not listed here fails
  // it as well. The iterators have to stay alive, since releasing one would end the notification
  // of its product.
  EXPECT_EQ(LiveObjects(), (Counts{{"IOIterator", 258}, {"IONotificationPort", 1}}))
      << "the master port, every dictionary and number, and every scratch record are given back";
  EXPECT_NE(gNotifyPort, nullptr);
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().transport, 0);
}

// A switch plugged in after start-up is found through the notification of its product: each
// iterator was drained once, which armed it.
class RegisteredProduct : public Registration, public testing::WithParamInterface<UInt16> {};

TEST_P(RegisteredProduct, ArrivalIsDeliveredThroughTheMainRunLoop) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  SimulatedHIDSwitch hidSwitch(HIDProduct(GetParam()));
  hidSwitch.Attach();
  EXPECT_EQ(Info().status, 0) << "nothing happens before the run loop delivers";
  EXPECT_EQ(DeliverCapturing(), OpenedLines(hidSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().device.productID, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TableRows, RegisteredProduct, testing::Values(0x000D, 0x5500, 0x557F, 0x55FF),
                         [](const auto& info) {
                           // Seven letters, four hex digits and the terminator take 12 of the 16
                           // bytes: 0x000D becomes Product000D. Test names may hold letters,
                           // digits and underscores, and each has to be unique within the suite.
                           char name[16];
                           snprintf(name, sizeof name, "Product%04X", info.param);
                           return std::string(name);
                         });

TEST_F(Registration, ProductsOutsideTheTableAreNeverLookedAt) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  // Both IDs lie one step outside a registered product: 0x000C is just below 0x000D and 0x5600
  // just above 0x55FF, so an off-by-one in the product loop would open a switch here.
  SimulatedHIDSwitch below(HIDProduct(0x000C)), between(HIDProduct(0x5600));
  below.Attach();
  between.Attach();
  EXPECT_EQ(DeliverCapturing(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_TRUE(below.Reads().empty());
}

TEST_F(Registration, SwitchAlreadyPresentIsOpenedDuringRegistration) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  StderrCapture capture;
  // No delivery follows this call. Draining a new iterator to arm it also yields the devices that
  // already match, so the switch is opened before Start() returns.
  EXPECT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), OpenedLines(hidSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().portCount, 4);
}

// Registration order decides between switches present at start: rows in order, products
// rising, whatever order they arrived in.
TEST_F(Registration, FirstSwitchInRegistrationOrderIsTakenAndTheOthersReleasedSilently) {
  SimulatedUSBSwitch usbSwitch;
  SimulatedHIDSwitch higher(HIDProduct(0x5501)), lower(HIDProduct(0x5500)), firstRow(HIDProduct(0x000D));
  // The switch expected to win is attached last, so arrival order cannot produce the result. Once
  // 0x000D is held, the iterators of later products still have to be drained to arm them, and the
  // switches they yield are released unread.
  usbSwitch.Attach();
  higher.Attach();
  lower.Attach();
  firstRow.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), OpenedLines(firstRow));
  EXPECT_EQ(Info().device.productID, 0x000D);
  EXPECT_TRUE(higher.Reads().empty());
  EXPECT_TRUE(lower.Reads().empty());
  EXPECT_EQ(live::Count("IORegistryEntry"), 1u) << "only the interest notification's reference is kept";
}

// With no 0x000D switch present the choice falls inside one row: 0x5500 is registered before
// 0x5501 and wins, although it is attached second.
TEST_F(Registration, RisingProductIDsDecideWithinARow) {
  SimulatedHIDSwitch higher(HIDProduct(0x5501)), lower(HIDProduct(0x5500));
  higher.Attach();
  lower.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), OpenedLines(lower));
}

TEST_F(Registration, SecondSwitchPluggedInWhileOneIsHeldIsIgnoredAndNotTakenUpLater) {
  SimulatedHIDSwitch first, second(HIDProduct(0x5501));
  first.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  capture.Stop();
  second.Attach();
  // This delivery uses up the second switch's arrival, because its iterator is emptied while the
  // first switch is held. The removal below therefore frees the place without anything moving into
  // it, and a fresh Attach() is needed to produce another notification.
  EXPECT_EQ(DeliverCapturing(), "");
  EXPECT_EQ(Info().device.productID, 0x5500);
  first.Terminate();
  EXPECT_EQ(DeliverCapturing(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_TRUE(second.Reads().empty()) << "it has to be plugged in again";
  second.Terminate();
  second.Attach();
  EXPECT_EQ(DeliverCapturing(), OpenedLines(second));
  EXPECT_EQ(Info().status, 2);
}

// Rows that register nothing, and rows at the edge of the ID range.
struct RowCase {
  const char* name;
  _DEVICE_LIST row;
  // Expected both as the number of notification calls and as the number of live iterators, since
  // each successful call leaves one iterator behind.
  int registrations;
};

class Rows : public Registration, public testing::WithParamInterface<RowCase> {};

TEST_P(Rows, RegisterEveryProductOfTheirRangeOnly) {
  // Passes a single row, so the counts below come from that row alone. Both ends of a range are
  // included: -1 to 1 covers -1, 0 and 1, which makes three registrations.
  EXPECT_EQ(HIDSetMatchingDevices(&KVMSwitch, &GetParam().row, 1), kIOReturnSuccess);
  EXPECT_EQ(faults::Calls("IOServiceAddMatchingNotification"), GetParam().registrations);
  EXPECT_EQ(live::Count("IOIterator"), static_cast<size_t>(GetParam().registrations));
}

// The row ending at INT_MAX guards the loop's end test: both of its products must be registered
// without stepping the ID past the largest int, which would overflow.
INSTANTIATE_TEST_SUITE_P(Ranges, Rows,
                         testing::Values(RowCase{"FirstAboveLast", {0x10D5, 0x5501, 0x5500}, 0},
                                         RowCase{"OneProduct", {0x10D5, 0x5500, 0x5500}, 1},
                                         RowCase{"EndingAtTheLargestID", {0x10D5, INT_MAX - 1, INT_MAX}, 2},
                                         RowCase{"NegativeToPositive", {0x10D5, -1, 1}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registration, NoRowsCreatesThePortAndReturnsTheReleaseOfTheMasterPort) {
  faults::Inject("mach_port_deallocate", KERN_INVALID_ARGUMENT);
  EXPECT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, 0), KERN_INVALID_ARGUMENT);
  EXPECT_NE(gNotifyPort, nullptr);
  EXPECT_EQ(faults::Calls("IOServiceAddMatchingNotification"), 0);
}

// Each failure of a registration call: the result, the line, what stays registered.
struct RegistrationFailure {
  const char* name;
  const char* call;
  // Where the call returns an object instead of a code, as CFNumberCreate does, the failure shows
  // as a null object. For IOMasterPort, 0 means success with a null port.
  int32_t status;
  IOReturn result;
  std::string diagnostics;
  int registrations;  // of the calls that succeeded
  bool port;          // whether the notification port exists afterwards
  int skip = 0;       // calls of the name that go through first
};

class RegistrationFailures : public Registration, public testing::WithParamInterface<RegistrationFailure> {};

TEST_P(RegistrationFailures, StopAtTheFirstErrorAndReturnIt) {
  const RegistrationFailure& failure = GetParam();
  // 0x55FF comes late in registration order, so it is still unregistered in the cases that fail at
  // the third call, where two products are already armed.
  SimulatedHIDSwitch hidSwitch(HIDProduct(0x55FF));
  faults::Inject(failure.call, failure.status, 1, nullptr, failure.skip);
  StderrCapture capture;
  EXPECT_EQ(Start(), failure.result);
  EXPECT_EQ(capture.Stop(), failure.diagnostics);
  EXPECT_EQ(live::Count("IOIterator"), static_cast<size_t>(failure.registrations));
  EXPECT_EQ(gNotifyPort != nullptr, failure.port);
  EXPECT_EQ(live::Count("CFDictionary"), 0u);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
  hidSwitch.Attach();
  Deliver();
  EXPECT_EQ(Info().status, 0) << "nothing was armed for the switch";
}

// A skip of 2 lets two products through and fails the third; their two iterators remain, so
// earlier registrations are not undone. CFNumberCreate with a skip of 1 fails on the second number
// of the first product, which leaves none. A null object is reported as kIOReturnError, while a
// failing IOMasterPort or notification call has its own code passed on.
INSTANTIATE_TEST_SUITE_P(
    Calls, RegistrationFailures,
    testing::Values(
        RegistrationFailure{"MasterPort", "IOMasterPort", kIOReturnNotFound, kIOReturnNotFound, "", 0, false},
        RegistrationFailure{"NullMasterPort", "IOMasterPort", 0, kIOReturnSuccess, "", 0, false},
        RegistrationFailure{"NotificationPort", "IONotificationPortCreate", kIOReturnNoMemory, kIOReturnError,
                            "HIDSetMatchingDevices: unable to create the notification port\n", 0, false},
        RegistrationFailure{"MatchingDictionary", "IOServiceMatching", 0, kIOReturnError, "", 0, true},
        RegistrationFailure{"Number", "CFNumberCreate", 0, kIOReturnError, "", 0, true},
        RegistrationFailure{"ProductNumber", "CFNumberCreate", 0, kIOReturnError, "", 0, true, 1},
        RegistrationFailure{"ThirdMatchingDictionary", "IOServiceMatching", 0, kIOReturnError, "", 2, true, 2},
        RegistrationFailure{"ThirdMatchingNotification", "IOServiceAddMatchingNotification", kIOReturnNoMemory,
                            kIOReturnNoMemory, "", 2, true, 2},
        RegistrationFailure{"MatchingNotification", "IOServiceAddMatchingNotification", kIOReturnNoMemory,
                            kIOReturnNoMemory, "", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registration, NotificationPortFailureGivesTheMasterPortBack) {
  faults::Inject("IONotificationPortCreate", kIOReturnNoMemory);
  StderrCapture capture;
  EXPECT_EQ(Start(), kIOReturnError);
  capture.Stop();
  EXPECT_EQ(LiveObjects(), Counts{});
}

// The release follows the loop over the products, so its error changes the result and nothing
// else: the notifications exist and the switch found on the way is held.
TEST_F(Registration, MasterPortReleaseFailureIsTheResultAfterEveryRegistration) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  faults::Inject("mach_port_deallocate", KERN_INVALID_NAME);
  StderrCapture capture;
  EXPECT_EQ(Start(), KERN_INVALID_NAME);
  EXPECT_EQ(capture.Stop(), OpenedLines(hidSwitch));
  EXPECT_EQ(faults::Calls("IOServiceAddMatchingNotification"), 258);
  EXPECT_EQ(Info().status, 2);
}

TEST_F(Registration, WithoutAScratchRecordEveryCandidateIsReleasedUnprobed) {
  ASSERT_EQ(Start(), kIOReturnSuccess);
  SimulatedHIDSwitch hidSwitch;
  // Injected after Start(), so registration runs normally and the shortage hits the pass over the
  // arriving switch. The candidate must still be taken from the iterator and released, which
  // leaves the same objects as a start without a switch.
  faults::Inject("NewPtr", memFullErr);
  hidSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().transport, 0);
  EXPECT_EQ(LiveObjects(), (Counts{{"IOIterator", 258}, {"IONotificationPort", 1}}));
}
