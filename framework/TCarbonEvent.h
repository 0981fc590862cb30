// One Carbon event held for as long as the wrapper lives, with typed access to its parameters.
#pragma once

#include "carbon/Events.h"
#include "coregraphics/CGGeometry.h"

class TCarbonEvent {
 public:
  // A new event of the class and kind, owned by the wrapper; eventRef stays null when the
  // event cannot be made.
  TCarbonEvent(unsigned long eventClass, unsigned long eventKind);
  // Wraps an existing event and takes one reference to it.
  explicit TCarbonEvent(EventRef event);
  virtual ~TCarbonEvent();

  TCarbonEvent(const TCarbonEvent&) = delete;
  TCarbonEvent& operator=(const TCarbonEvent&) = delete;

  // The queue takes its own reference; the wrapper keeps its one.
  OSStatus PostToQueue(EventQueueRef queue, short priority);

  OSStatus SetParameter(unsigned long name, unsigned long type, unsigned long size, const void* data);
  OSStatus GetParameter(unsigned long name, unsigned long desiredType, unsigned long bufferSize, void* buffer);
  OSStatus GetParameterType(unsigned long name, unsigned long* type);
  OSStatus GetParameterSize(unsigned long name, unsigned long* size);

  // One setter and one getter per value type, each with the type code the platform uses for
  // it. unsigned char and bool both travel as typeBoolean, one byte.
  OSStatus SetParameter(unsigned long name, unsigned char value);
  OSStatus SetParameter(unsigned long name, bool value);
  OSStatus SetParameter(unsigned long name, Point value);
  OSStatus SetParameter(unsigned long name, const CGPoint& value);
  OSStatus SetParameter(unsigned long name, const Rect& value);
  OSStatus SetParameter(unsigned long name, const CGRect& value);
  OSStatus SetParameter(unsigned long name, const CGSize& value);
  OSStatus SetParameter(unsigned long name, RgnHandle value);
  OSStatus SetParameter(unsigned long name, WindowRef value);
  OSStatus SetParameter(unsigned long name, ControlRef value);
  OSStatus SetParameter(unsigned long name, MenuRef value);
  OSStatus SetParameter(unsigned long name, DragRef value);
  // typeUInt32 is four bytes: the value is sent as a UInt32.
  OSStatus SetParameter(unsigned long name, unsigned long value);
  OSStatus SetParameter(unsigned long name, const HICommand& value);
  OSStatus SetParameter(unsigned long name, const HICommandExtended& value);
  OSStatus SetParameter(unsigned long name, const short& value);

  OSStatus GetParameter(unsigned long name, unsigned char* value);
  OSStatus GetParameter(unsigned long name, bool* value);
  OSStatus GetParameter(unsigned long name, Point* value);
  OSStatus GetParameter(unsigned long name, CGPoint* value);
  OSStatus GetParameter(unsigned long name, Rect* value);
  OSStatus GetParameter(unsigned long name, CGRect* value);
  OSStatus GetParameter(unsigned long name, CGSize* value);
  OSStatus GetParameter(unsigned long name, RgnHandle* value);
  OSStatus GetParameter(unsigned long name, WindowRef* value);
  OSStatus GetParameter(unsigned long name, ControlRef* value);
  OSStatus GetParameter(unsigned long name, MenuRef* value);
  OSStatus GetParameter(unsigned long name, DragRef* value);
  OSStatus GetParameter(unsigned long name, unsigned long* value);
  OSStatus GetParameter(unsigned long name, HICommand* value);
  OSStatus GetParameter(unsigned long name, HICommandExtended* value);
  OSStatus GetParameter(unsigned long name, short* value);

  EventRef eventRef;
};
