// The platform's basic scalar types, result codes and QuickDraw geometry.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
// A byte, not a bool: assigning 256 stores 0, where a bool would become true.
typedef unsigned char Boolean;
typedef int32_t OSStatus;
typedef int16_t OSErr;
// Four characters packed in one integer, the first in the highest byte: 'SPC1' is 0x53504331.
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef uint32_t OptionBits;
typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef long Size;
typedef char* Ptr;
typedef Ptr* Handle;
typedef double Float64;
typedef float Float32;
typedef uint16_t UniChar;
// Byte 0 holds the length, so at most 255 characters follow.
typedef unsigned char Str255[256];

enum : OSStatus {
  noErr = 0,
  paramErr = -50,
  memFullErr = -108,
  fnfErr = -43,
};

// Two signed 16-bit coordinates, vertical first.
struct Point {
  short v;
  short h;
};

struct Rect {
  short top;
  short left;
  short bottom;
  short right;
};
