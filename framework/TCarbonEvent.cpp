/*
 * Wraps the platform's event calls so that a C++ type selects the parameter type code and the byte
 * count. The typed overloads go through the Set and Get templates below, while the raw ones leave
 * type, size and buffer to the caller. Both constructors leave the wrapper with one reference to
 * its event, which the destructor gives back. Apart from construction, failures come back as the
 * platform's own status.
 */
#include "TCarbonEvent.h"

namespace {

// The size comes from the deduced Value, so the argument must already have the exact width that
// the type code names. The platform copies the bytes, so value need only live through the call.
template <class Value>
OSStatus Set(EventRef event, unsigned long name, EventParamType type, const Value& value) {
  return SetEventParameter(event, name, type, sizeof value, &value);
}

// Passes null for the actual type and size: the caller learns only whether the value could be
// delivered as the requested type.
template <class Value>
OSStatus Get(EventRef event, unsigned long name, EventParamType type, Value* value) {
  return GetEventParameter(event, name, type, nullptr, sizeof *value, nullptr, value);
}

}  // namespace

TCarbonEvent::TCarbonEvent(unsigned long eventClass, unsigned long eventKind) : eventRef(nullptr) {
  // A time of 0 stamps the event with the current time. The status is not kept, so a null eventRef
  // is the only sign of failure.
  CreateEvent(nullptr, eventClass, eventKind, 0, kEventAttributeNone, &eventRef);
}

// The caller's own reference is untouched: a count of 1 becomes 2 here and 1 again in the
// destructor.
TCarbonEvent::TCarbonEvent(EventRef event) : eventRef(event) { RetainEvent(eventRef); }

TCarbonEvent::~TCarbonEvent() {
  // Null after a failed creation, when there is no reference to give back.
  if (eventRef != nullptr) ReleaseEvent(eventRef);
}

OSStatus TCarbonEvent::PostToQueue(EventQueueRef queue, short priority) {
  return PostEventToQueue(queue, eventRef, priority);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, unsigned long type, unsigned long size, const void* data) {
  return SetEventParameter(eventRef, name, type, size, data);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, unsigned long desiredType, unsigned long bufferSize,
                                    void* buffer) {
  return GetEventParameter(eventRef, name, desiredType, nullptr, bufferSize, nullptr, buffer);
}

OSStatus TCarbonEvent::GetParameterType(unsigned long name, unsigned long* type) {
  // EventParamType is four bytes and unsigned long may be eight, so the code is read into a local
  // and widened. On failure *type keeps its old value.
  EventParamType actual = 0;
  // The wildcard accepts whatever type is stored, without conversion, and the zero size with a
  // null buffer asks for no data.
  OSStatus status = GetEventParameter(eventRef, name, typeWildCard, &actual, 0, nullptr, nullptr);
  if (status == noErr) *type = actual;
  return status;
}

OSStatus TCarbonEvent::GetParameterSize(unsigned long name, unsigned long* size) {
  return GetEventParameter(eventRef, name, typeWildCard, nullptr, 0, size, nullptr);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, unsigned char value) {
  return Set(eventRef, name, typeBoolean, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, bool value) {
  // The cast makes Set deduce the one-byte Boolean; C++ leaves the size of bool to the
  // implementation.
  return Set(eventRef, name, typeBoolean, static_cast<Boolean>(value));
}

// Point is QuickDraw's pair of 16-bit integers, CGPoint a pair of floating-point coordinates, so
// the two overloads need different type codes.
OSStatus TCarbonEvent::SetParameter(unsigned long name, Point value) { return Set(eventRef, name, typeQDPoint, value); }

OSStatus TCarbonEvent::SetParameter(unsigned long name, const CGPoint& value) {
  return Set(eventRef, name, typeHIPoint, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const CGRect& value) {
  return Set(eventRef, name, typeHIRect, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const CGSize& value) {
  return Set(eventRef, name, typeHISize, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const Rect& value) {
  return Set(eventRef, name, typeQDRectangle, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, RgnHandle value) {
  // Only the handle is stored, not the region behind it. The window, control, menu and drag
  // overloads likewise pass the reference itself.
  return Set(eventRef, name, typeQDRgnHandle, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, WindowRef value) {
  return Set(eventRef, name, typeWindowRef, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, ControlRef value) {
  return Set(eventRef, name, typeControlRef, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, MenuRef value) { return Set(eventRef, name, typeMenuRef, value); }

OSStatus TCarbonEvent::SetParameter(unsigned long name, DragRef value) { return Set(eventRef, name, typeDragRef, value); }

OSStatus TCarbonEvent::SetParameter(unsigned long name, unsigned long value) {
  // Without the cast, Set would send eight bytes where unsigned long is that wide. Higher bits are
  // dropped: 0x100000005 is sent as 5.
  return Set(eventRef, name, typeUInt32, static_cast<UInt32>(value));
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const HICommand& value) {
  return Set(eventRef, name, typeHICommand, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const HICommandExtended& value) {
  // Both command structures share one type code because they have the same size and layout; the
  // extended one only adds names for other command sources in a union.
  return Set(eventRef, name, typeHICommand, value);
}

OSStatus TCarbonEvent::SetParameter(unsigned long name, const short& value) {
  // A short always travels as a control part code; a plain 16-bit number under another type code
  // needs the raw overload.
  return Set(eventRef, name, typeControlPartCode, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, unsigned char* value) {
  return Get(eventRef, name, typeBoolean, value);
}

// Read as the byte it is: a bool may hold nothing but 0 and 1.
OSStatus TCarbonEvent::GetParameter(unsigned long name, bool* value) {
  Boolean byte = 0;
  OSStatus status = Get(eventRef, name, typeBoolean, &byte);
  // Any nonzero byte becomes true, so 2 reads as true. On failure the caller's value stays as it
  // was.
  if (status == noErr) *value = byte != 0;
  return status;
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, Point* value) { return Get(eventRef, name, typeQDPoint, value); }

OSStatus TCarbonEvent::GetParameter(unsigned long name, CGPoint* value) {
  return Get(eventRef, name, typeHIPoint, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, CGRect* value) { return Get(eventRef, name, typeHIRect, value); }

OSStatus TCarbonEvent::GetParameter(unsigned long name, CGSize* value) { return Get(eventRef, name, typeHISize, value); }

OSStatus TCarbonEvent::GetParameter(unsigned long name, Rect* value) {
  return Get(eventRef, name, typeQDRectangle, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, RgnHandle* value) {
  return Get(eventRef, name, typeQDRgnHandle, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, WindowRef* value) {
  return Get(eventRef, name, typeWindowRef, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, ControlRef* value) {
  return Get(eventRef, name, typeControlRef, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, MenuRef* value) { return Get(eventRef, name, typeMenuRef, value); }

OSStatus TCarbonEvent::GetParameter(unsigned long name, DragRef* value) { return Get(eventRef, name, typeDragRef, value); }

OSStatus TCarbonEvent::GetParameter(unsigned long name, unsigned long* value) {
  // Reading four bytes straight into an eight-byte unsigned long would fill only half of it, so
  // the value goes through a UInt32.
  UInt32 word = 0;
  OSStatus status = Get(eventRef, name, typeUInt32, &word);
  if (status == noErr) *value = word;
  return status;
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, HICommand* value) {
  return Get(eventRef, name, typeHICommand, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, HICommandExtended* value) {
  return Get(eventRef, name, typeHICommand, value);
}

OSStatus TCarbonEvent::GetParameter(unsigned long name, short* value) {
  return Get(eventRef, name, typeControlPartCode, value);
}
