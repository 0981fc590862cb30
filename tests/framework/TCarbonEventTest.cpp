/*
 * Checks the event wrapper's reference counting, its queueing, and the way typed values are stored
 * in and read from an event. Ownership tests let the wrapper go out of scope and then look at the
 * retain count, the number of live events and the count of misused references. Parameter tests
 * write through the wrapper and read back through it or through the platform's own calls, so that
 * both sides must agree on type code and size. Failing reads are checked for their status and for
 * leaving the destination alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "carbon/Carbon.h"
#include "framework/TCarbonEvent.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace live = platform::live;

namespace {

constexpr unsigned long kTestClass = 'tEst';
constexpr unsigned long kName = 'parm';

TEST(TCarbonEvent, MakesANewEventThatItOwns) {
  {
    // The inner scope destroys the wrapper before the live events are counted. Its single
    // reference must be the only one, or the event would outlive it.
    TCarbonEvent event(kTestClass, 7);
    ASSERT_NE(event.eventRef, nullptr);
    EXPECT_EQ(GetEventClass(event.eventRef), kTestClass);
    EXPECT_EQ(GetEventKind(event.eventRef), 7u);
    EXPECT_EQ(GetEventAttributes(event.eventRef), kEventAttributeNone);
    EXPECT_EQ(GetEventRetainCount(event.eventRef), 1u);
  }
  EXPECT_EQ(live::Count("EventRef"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(TCarbonEvent, AnEventThatCannotBeMadeLeavesNothingToGiveBack) {
  // The reference stays null when creation fails, and the destructor must cope with that;
  // releasing something it never owned would count as a misuse.
  platform::faults::Inject("CreateEvent", memFullErr);
  { TCarbonEvent event(kTestClass, 1); EXPECT_EQ(event.eventRef, nullptr); }
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(TCarbonEvent, WrappingAnEventHoldsOneReferenceForItsLifetime) {
  EventRef event = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kTestClass, 2, 0, kEventAttributeNone, &event), noErr);
  {
    // The count goes from 1 to 2 and back to 1: the wrapper adds a reference and drops only that
    // one. The test still owns the first and releases it itself.
    TCarbonEvent wrapped(event);
    EXPECT_EQ(wrapped.eventRef, event);
    EXPECT_EQ(GetEventRetainCount(event), 2u);
  }
  EXPECT_EQ(GetEventRetainCount(event), 1u);
  ReleaseEvent(event);
  EXPECT_EQ(live::Count("EventRef"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(TCarbonEvent, PostingKeepsTheWrappersOwnReference) {
  EventRef event;
  {
    TCarbonEvent posted(kTestClass, 3);
    // The plain reference stays usable after the scope because the queue holds the event. It must
    // not be used once the event has been dispatched.
    event = posted.eventRef;
    EXPECT_EQ(posted.PostToQueue(GetMainEventQueue(), kEventPriorityStandard), noErr);
    EXPECT_EQ(GetEventRetainCount(event), 2u);
    // An event can wait in a queue only once; the refused second post must not add a reference, as
    // the count after the scope shows.
    EXPECT_EQ(posted.PostToQueue(GetMainEventQueue(), kEventPriorityStandard), eventAlreadyPostedErr);
  }
  EXPECT_EQ(GetEventRetainCount(event), 1u);  // the queue's
  // Dispatching gives up the queue's reference, which is the last, so no live event remains.
  EXPECT_TRUE(platform::carbon::DispatchQueuedEvent());
  EXPECT_EQ(live::Count("EventRef"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(TCarbonEvent, APostedEventKeepsItsPriority) {
  std::vector<UInt32> kinds;
  const EventTypeSpec types[] = {{kTestClass, 1}, {kTestClass, 2}};
  EventHandlerRef handler = nullptr;
  // The handler is a plain function pointer and cannot capture, so the vector it fills travels as
  // the user data.
  auto record = [](EventHandlerCallRef, EventRef event, void* userData) -> OSStatus {
    static_cast<std::vector<UInt32>*>(userData)->push_back(GetEventKind(event));
    return noErr;
  };
  ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), record, 2, types, &kinds, &handler), noErr);
  {
    TCarbonEvent low(kTestClass, 1), high(kTestClass, 2);
    // The low event is posted first on purpose: order of arrival alone would give 1, 2.
    EXPECT_EQ(low.PostToQueue(GetMainEventQueue(), kEventPriorityLow), noErr);
    EXPECT_EQ(high.PostToQueue(GetMainEventQueue(), kEventPriorityHigh), noErr);
  }
  // Runs until nothing is left in the queue. Both wrappers are gone by now, so the queue alone
  // keeps the events alive.
  while (platform::carbon::DispatchQueuedEvent()) {
  }
  EXPECT_EQ(kinds, (std::vector<UInt32>{2, 1})) << "the later event of higher priority first";
  RemoveEventHandler(handler);
}

// Sets the value with the typed setter, checks the type and size the platform holds, and
// reads it back with the typed getter.
template <class Value>
void ExpectRoundTrip(const Value& value, EventParamType type, unsigned long size) {
  TCarbonEvent event(kTestClass, 1);
  ASSERT_EQ(event.SetParameter(kName, value), noErr);
  // Both start at 0, which no expected size equals, so a getter that reports success without
  // writing is noticed.
  unsigned long actualType = 0, actualSize = 0;
  EXPECT_EQ(event.GetParameterType(kName, &actualType), noErr);
  EXPECT_EQ(event.GetParameterSize(kName, &actualSize), noErr);
  EXPECT_EQ(actualType, type);
  EXPECT_EQ(actualSize, size);
  Value read{};
  EXPECT_EQ(event.GetParameter(kName, &read), noErr);
  // Comparing bytes means that Value needs no equality operator of its own.
  EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0);
}

TEST(TCarbonEvent, EachTypedParameterTravelsWithItsTypeCodeAndSize) {
  // The small addresses here and below are made up. Only the reference itself is stored and
  // compared, so nothing has to exist behind it.
  HICommand command{kHICommandFromMenu, 'SPC1', {reinterpret_cast<MenuRef>(0x10), 3}};
  HICommandExtended extended{};
  extended.attributes = kHICommandFromControl;
  extended.commandID = 'ok  ';
  extended.source.control = reinterpret_cast<ControlRef>(0x20);
  {
    // The checks sit in one shared helper, so the trace is what names the type when one of them
    // fails.
    SCOPED_TRACE("unsigned char");
    // The type is spelled out because a plain 1 would be deduced as an int.
    ExpectRoundTrip<unsigned char>(1, typeBoolean, 1);
  }
  {
    SCOPED_TRACE("bool");
    ExpectRoundTrip(true, typeBoolean, 1);
  }
  {
    SCOPED_TRACE("Point");
    ExpectRoundTrip(Point{120, -40}, typeQDPoint, sizeof(Point));
  }
  {
    SCOPED_TRACE("CGPoint");
    ExpectRoundTrip(CGPoint{1.5, -2.25}, typeHIPoint, sizeof(CGPoint));
  }
  {
    SCOPED_TRACE("CGRect");
    ExpectRoundTrip(CGRect{{3, 4}, {640.5, 480}}, typeHIRect, sizeof(CGRect));
  }
  {
    SCOPED_TRACE("CGSize");
    ExpectRoundTrip(CGSize{128, 64}, typeHISize, sizeof(CGSize));
  }
  {
    SCOPED_TRACE("Rect");
    ExpectRoundTrip(Rect{10, 20, 300, 400}, typeQDRectangle, sizeof(Rect));
  }
  {
    SCOPED_TRACE("RgnHandle");
    ExpectRoundTrip(reinterpret_cast<RgnHandle>(0x30), typeQDRgnHandle, sizeof(RgnHandle));
  }
  {
    SCOPED_TRACE("WindowRef");
    ExpectRoundTrip(reinterpret_cast<WindowRef>(0x40), typeWindowRef, sizeof(WindowRef));
  }
  {
    SCOPED_TRACE("ControlRef");
    ExpectRoundTrip(reinterpret_cast<ControlRef>(0x50), typeControlRef, sizeof(ControlRef));
  }
  {
    SCOPED_TRACE("MenuRef");
    ExpectRoundTrip(reinterpret_cast<MenuRef>(0x60), typeMenuRef, sizeof(MenuRef));
  }
  {
    SCOPED_TRACE("DragRef");
    ExpectRoundTrip(reinterpret_cast<DragRef>(0x70), typeDragRef, sizeof(DragRef));
  }
  {
    SCOPED_TRACE("HICommand");
    ExpectRoundTrip(command, typeHICommand, sizeof(HICommand));
  }
  {
    SCOPED_TRACE("HICommandExtended");
    // Shares its type code with the shorter form above, so the size is what shows that the whole
    // extended structure was stored.
    ExpectRoundTrip(extended, typeHICommand, sizeof(HICommandExtended));
  }
  {
    SCOPED_TRACE("short");
    ExpectRoundTrip(short{kControlButtonPart}, typeControlPartCode, sizeof(short));
  }
}

// typeUInt32 is four bytes wherever unsigned long is wider: the platform's own readers use a UInt32.
TEST(TCarbonEvent, AnUnsignedLongTravelsAsAFourByteUInt32) {
  TCarbonEvent event(kTestClass, 1);
  // The value fills all 32 bits, top bit included, so it must pass through the four-byte form
  // without loss.
  ASSERT_EQ(event.SetParameter(kName, 0x8000000Cul), noErr);
  unsigned long type = 0, size = 0;
  EXPECT_EQ(event.GetParameterType(kName, &type), noErr);
  EXPECT_EQ(event.GetParameterSize(kName, &size), noErr);
  EXPECT_EQ(type, typeUInt32);
  EXPECT_EQ(size, 4u);
  UInt32 word = 0;
  EXPECT_EQ(GetEventParameter(event.eventRef, kName, typeUInt32, nullptr, sizeof word, nullptr, &word), noErr);
  EXPECT_EQ(word, 0x8000000Cu);

  // Now the other direction: the platform's call stores four bytes and the wrapper reads them into
  // an unsigned long. Starting from all ones shows up a partial write: where that type has eight
  // bytes, copying just four would leave 0xFFFFFFFF in the others.
  UInt32 attributes = kWindowBoundsChangeOriginChanged;
  ASSERT_EQ(SetEventParameter(event.eventRef, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes),
            noErr);
  unsigned long read = ~0ul;  // every byte of a wider destination is written
  EXPECT_EQ(event.GetParameter(kEventParamAttributes, &read), noErr);
  EXPECT_EQ(read, kWindowBoundsChangeOriginChanged);
}

TEST(TCarbonEvent, BooleansReadBackThroughEitherGetter) {
  TCarbonEvent event(kTestClass, 1);
  // Starts at a value that is neither 0 nor 1, so both results below must really have been
  // written.
  unsigned char byte = 0xFF;
  bool flag = false;

  ASSERT_EQ(event.SetParameter(kName, true), noErr);
  EXPECT_EQ(event.GetParameter(kName, &byte), noErr);
  EXPECT_EQ(byte, 1);
  ASSERT_EQ(event.SetParameter(kName, false), noErr);
  EXPECT_EQ(event.GetParameter(kName, &byte), noErr);
  EXPECT_EQ(byte, 0);

  ASSERT_EQ(event.SetParameter(kName, static_cast<unsigned char>(1)), noErr);
  EXPECT_EQ(event.GetParameter(kName, &flag), noErr);
  EXPECT_TRUE(flag);
  ASSERT_EQ(event.SetParameter(kName, static_cast<unsigned char>(0)), noErr);
  EXPECT_EQ(event.GetParameter(kName, &flag), noErr);
  EXPECT_FALSE(flag);
}

// The platform's Boolean is a byte that may hold any value; a bool is read as true for all
// but zero.
TEST(TCarbonEvent, AnyNonZeroBooleanByteReadsAsTrue) {
  TCarbonEvent event(kTestClass, 1);
  // The lowest bit of 0x80 is clear, so a reader that looked at that bit alone would answer false.
  ASSERT_EQ(event.SetParameter(kName, static_cast<unsigned char>(0x80)), noErr);
  bool flag = false;
  EXPECT_EQ(event.GetParameter(kName, &flag), noErr);
  EXPECT_TRUE(flag);
}

TEST(TCarbonEvent, UntypedAccessPassesThePlatformsStatusesOn) {
  TCarbonEvent event(kTestClass, 1);
  const char text[] = "Orrendel";
  // The size counts the terminating null, so nine bytes are stored, and the string comparison
  // below can rely on it.
  ASSERT_EQ(event.SetParameter(kName, typeChar, sizeof text, text), noErr);

  char buffer[sizeof text] = {};
  EXPECT_EQ(event.GetParameter(kName, typeChar, sizeof buffer, buffer), noErr);
  EXPECT_STREQ(buffer, text);
  // The wildcard accepts whatever type is stored, here characters.
  EXPECT_EQ(event.GetParameter(kName, typeWildCard, sizeof buffer, buffer), noErr);

  char small[4] = {'x', 'x', 'x', 'x'};
  // Four bytes cannot hold nine. The call must refuse and write nothing, not even the part that
  // would fit.
  EXPECT_EQ(event.GetParameter(kName, typeChar, sizeof small, small), errAEBufferTooSmall);
  EXPECT_EQ(std::memcmp(small, "xxxx", 4), 0);
  EXPECT_EQ(event.GetParameter(kName, typeBoolean, sizeof buffer, buffer), errAECoercionFail);

  Point point;
  // The typed getter asks for its own type code, so a parameter of another type gives a coercion
  // error, while an absent name below gives a different status.
  EXPECT_EQ(event.GetParameter(kName, &point), errAECoercionFail);
  unsigned long type = 0, size = 0;
  EXPECT_EQ(event.GetParameter('none', &point), eventParameterNotFoundErr);
  EXPECT_EQ(event.GetParameterType('none', &type), eventParameterNotFoundErr);
  EXPECT_EQ(event.GetParameterSize('none', &size), eventParameterNotFoundErr);
  EXPECT_EQ(type, 0u);
}

}  // namespace
