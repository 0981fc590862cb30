/*
 * Describes pixel memory supplied by the caller as a world and turns a 32-bit world, with an
 * optional 8-bit mask, into an RGBA image. NewGWorldFromPtr registers the world as live,
 * GetGWorldPixMap gives out a handle that points into it, and CreateCGImageFromPixMaps works back
 * from that handle to the world. Pixels are read only in that last step, so the buffer must still
 * be there then.
 */
#include "carbon/QDOffscreen.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/Faults.h"
#include "system/LiveObjects.h"

struct OpaqueGrafPtr {
  PixMap pixMap;
  // Holds the address of pixMap in this same record. The handle given out is the address of this
  // field, so the record must stay where it was allocated.
  PixMapPtr pixMapMaster;
};

namespace {

constexpr const char* kGWorld = "GWorld";

// The world whose pixel map the handle is; null for any other handle.
OpaqueGrafPtr* WorldOf(PixMapHandle pixMap) {
  if (!pixMap) return nullptr;
  // Steps back from the field to the start of its record. For a foreign handle the result is a
  // meaningless address, so it is only looked up by IsLive and not read.
  auto* world = reinterpret_cast<OpaqueGrafPtr*>(reinterpret_cast<uintptr_t>(pixMap) - offsetof(OpaqueGrafPtr, pixMapMaster));
  return platform::live::IsLive(kGWorld, world) ? world : nullptr;
}

// The difference is narrowed to short: a span of 40000 becomes -25536, which NewGWorldFromPtr
// refuses as not positive.
short Width(const Rect& r) { return static_cast<short>(r.right - r.left); }
short Height(const Rect& r) { return static_cast<short>(r.bottom - r.top); }

// Steps by rowBytes rather than by the width, so padding at the end of a row is skipped. Row 0 is
// at baseAddr whatever the top of bounds is.
const UInt8* Row(const PixMap& map, int row) {
  return reinterpret_cast<const UInt8*>(map.baseAddr) + static_cast<ptrdiff_t>(row) * map.rowBytes;
}

}  // namespace

QDErr NewGWorldFromPtr(GWorldPtr* offscreenGWorld, UInt32 pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                       GDHandle aGDevice, GWorldFlags flags, Ptr newBuffer, SInt32 rowBytes) {
  if (!offscreenGWorld || !boundsRect || !newBuffer || cTable || aGDevice || flags) return paramErr;
  if (pixelFormat != k32ARGBPixelFormat && pixelFormat != k8IndexedPixelFormat) return paramErr;
  const short width = Width(*boundsRect), height = Height(*boundsRect);
  const short pixelSize = static_cast<short>(pixelFormat);
  // A frame 10 pixels wide needs at least 40 bytes per row at 32 bits and 10 at 8 bits; longer
  // rows are accepted.
  if (width <= 0 || height <= 0 || rowBytes < width * (pixelSize / 8)) return paramErr;
  if (auto fault = platform::faults::Check("NewGWorldFromPtr")) return static_cast<QDErr>(*fault);
  auto* world = new OpaqueGrafPtr{{newBuffer, rowBytes, *boundsRect, pixelFormat, pixelSize}, nullptr};
  world->pixMapMaster = &world->pixMap;
  platform::live::Created(kGWorld, world);
  *offscreenGWorld = world;
  return noErr;
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
  if (!offscreenGWorld || !platform::live::Use(kGWorld, offscreenGWorld)) return nullptr;
  return &offscreenGWorld->pixMapMaster;
}

void DisposeGWorld(GWorldPtr offscreenWorld) {
  if (!offscreenWorld || !platform::live::Released(kGWorld, offscreenWorld)) return;
  delete offscreenWorld;
}

OSStatus CreateCGImageFromPixMaps(PixMapHandle inImage, PixMapHandle inMask, CGImageRef* outImage) {
  if (!outImage) return paramErr;
  OpaqueGrafPtr* imageWorld = WorldOf(inImage);
  OpaqueGrafPtr* maskWorld = inMask ? WorldOf(inMask) : nullptr;
  // A null mask means no mask, but a mask handle that matches no live world is an error.
  if (!imageWorld || (inMask && !maskWorld)) return paramErr;
  const PixMap& image = imageWorld->pixMap;
  if (image.pixelFormat != k32ARGBPixelFormat) return paramErr;
  const int width = Width(image.bounds), height = Height(image.bounds);
  if (maskWorld) {
    const PixMap& mask = maskWorld->pixMap;
    if (mask.pixelFormat != k8IndexedPixelFormat || Width(mask.bounds) != width || Height(mask.bounds) != height)
      return paramErr;
  }
  if (auto fault = platform::faults::Check("CreateCGImageFromPixMaps")) return *fault;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint8_t* out = rgba.data();
  for (int row = 0; row < height; ++row) {
    const UInt8* argb = Row(image, row);
    const UInt8* coverage = maskWorld ? Row(maskWorld->pixMap, row) : nullptr;
    for (int column = 0; column < width; ++column, argb += 4, out += 4) {
      // Moves alpha from first to last: bytes 128, 10, 20, 30 become 10, 20, 30, 128, or 10, 20,
      // 30, 255 where the mask holds 255. Colours are not scaled by alpha.
      out[0] = argb[1];
      out[1] = argb[2];
      out[2] = argb[3];
      out[3] = coverage ? coverage[column] : argb[0];
    }
  }
  *outImage = platform::cg::CreateImage(static_cast<size_t>(width), static_cast<size_t>(height), std::move(rgba));
  return noErr;
}
