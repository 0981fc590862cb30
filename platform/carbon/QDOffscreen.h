// QuickDraw offscreen worlds over the caller's memory, and images made from their pixel maps.
#pragma once

#include "coregraphics/CGImage.h"
#include "system/MacTypes.h"

typedef short QDErr;
typedef struct OpaqueGrafPtr* GWorldPtr;
typedef struct ColorTable** CTabHandle;
typedef struct GDevice** GDHandle;
typedef UInt32 GWorldFlags;

enum : UInt32 {
  k8IndexedPixelFormat = 8,   // one byte per pixel; a mask's coverage
  k32ARGBPixelFormat = 32,    // alpha, red, green, blue bytes in memory order
};

// Where a world's pixels are and how they are laid out.
struct PixMap {
  Ptr baseAddr;
  SInt32 rowBytes;
  Rect bounds;
  UInt32 pixelFormat;
  short pixelSize;  // bits per pixel
};
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

// A world drawing into newBuffer, which the caller owns and keeps until DisposeGWorld. Pixel
// formats 32 and 8 (k32ARGBPixelFormat, k8IndexedPixelFormat); no colour table, device or
// flags. paramErr for another format, an empty frame, no buffer, or rows shorter than the
// frame's width.
QDErr NewGWorldFromPtr(GWorldPtr* offscreenGWorld, UInt32 pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                       GDHandle aGDevice, GWorldFlags flags, Ptr newBuffer, SInt32 rowBytes);
// Null for a null or dead world.
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
void DisposeGWorld(GWorldPtr offscreenWorld);

// A new image with a copy of a 32-bit image's pixels, the 8-bit mask's bytes as their alpha
// (without a mask, the image's own alpha). paramErr for pixel maps of other worlds, other
// formats, or a mask of another size.
OSStatus CreateCGImageFromPixMaps(PixMapHandle inImage, PixMapHandle inMask, CGImageRef* outImage);
