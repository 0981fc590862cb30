// CoreGraphics images: immutable bitmaps, reference counted. Every image of the stand-in has
// 8 bits per component in the order red, green, blue, alpha, not premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct CGImage* CGImageRef;

// Null is allowed and ignored by both.
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);

namespace platform::cg {

// A new image owning the pixels (width * height RGBA quadruples), with one reference; null
// when the pixel count does not match.
CGImageRef CreateImage(size_t width, size_t height, std::vector<uint8_t> rgba);
// The image's pixels; null for a null or dead image.
const std::vector<uint8_t>* PixelsOf(CGImageRef image);

}  // namespace platform::cg
