/*
 * Manages bitmaps by a plain reference count, with a registry of live objects consulted through
 * Live before an image is touched. CreateImage registers an image and the last release unregisters
 * and deletes it.
 */
#include "coregraphics/CGImage.h"

#include "system/LiveObjects.h"

struct CGImage {
  size_t width, height;
  std::vector<uint8_t> rgba;
  int references = 1;
};

namespace {

constexpr const char* kImage = "CGImage";

// Null is turned away before the registry is asked.
CGImage* Live(CGImageRef image) { return image && platform::live::Use(kImage, image) ? image : nullptr; }

}  // namespace

CGImageRef CGImageRetain(CGImageRef image) {
  if (CGImage* live = Live(image)) ++live->references;
  return image;
}

void CGImageRelease(CGImageRef image) {
  CGImage* live = Live(image);
  // With two references, the first release leaves one and returns here.
  if (!live || --live->references > 0) return;
  platform::live::Released(kImage, live);
  delete live;
}

size_t CGImageGetWidth(CGImageRef image) {
  CGImage* live = Live(image);
  return live ? live->width : 0;
}

size_t CGImageGetHeight(CGImageRef image) {
  CGImage* live = Live(image);
  return live ? live->height : 0;
}

size_t CGImageGetBytesPerRow(CGImageRef image) {
  CGImage* live = Live(image);
  return live ? live->width * 4 : 0;
}

namespace platform::cg {

CGImageRef CreateImage(size_t width, size_t height, std::vector<uint8_t> rgba) {
  // Four bytes a pixel: 2 by 3 needs exactly 24.
  if (rgba.size() != width * height * 4) return nullptr;
  auto* image = new CGImage{width, height, std::move(rgba)};
  platform::live::Created(kImage, image);
  return image;
}

// The pointer leads into the image, so it is valid only while a reference is held.
const std::vector<uint8_t>* PixelsOf(CGImageRef image) {
  CGImage* live = Live(image);
  return live ? &live->rgba : nullptr;
}

}  // namespace platform::cg
