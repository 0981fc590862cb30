/*
 * Replaces the Dock tile's image with one built from an icon file in the bundle. ChangeDockIcon
 * drops repeated requests, RegisterIcon turns the number into an IconRef, and ShowIcon takes that
 * reference over, extracts image and mask, combines them into a CGImage and hands it to the Dock.
 * CurrentIconNumber is the state that links one call to the next. Failures are reported on
 * standard error or end the attempt quietly, and the tile then keeps its image.
 */
#include "app/DockIcon.h"

#include <cstdint>
#include <cstdio>

#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"

int CurrentIconNumber = -1;
// A Rect lists top, left, bottom and right, so the last two values are the height and the width.
const Rect iconGWorldBounds = {0, 0, 128, 128};

namespace {

constexpr OSType kIconCreator = 'ORDL';
constexpr OSType kIconType = 'pcrd';
constexpr OSType kImageElement = 'it32';
constexpr OSType kMaskElement = 't8mk';
// 128 pixels of 4 bytes each (32-bit ARGB) make 512 bytes; the mask has one byte per pixel, so its
// rows take 128. Both must agree with iconGWorldBounds and the pixel formats used in ShowIcon.
constexpr SInt32 kImageRowBytes = 512;
constexpr SInt32 kMaskRowBytes = 128;

// Takes a 0-based port, so 2 gives "pc3.icns". Every other number falls to the default name; the
// result is never null and needs no test.
const char* IconFileName(int iconNumber) {
  switch (iconNumber) {
    case 0:
      return "pc1.icns";
    case 1:
      return "pc2.icns";
    case 2:
      return "pc3.icns";
    case 3:
      return "pc4.icns";
    default:
      return "tessaline.icns";
  }
}

// An error as the messages show it: the 16-bit status extended with its sign.
unsigned Shown(OSErr error) { return static_cast<uint32_t>(static_cast<int32_t>(error)); }

// Registers the icon file of the number with Icon Services; false when that failed.
bool RegisterIcon(int iconNumber, IconRef* iconRef) {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (bundle == nullptr) {
    fprintf(stderr, "RegisterIcon Error:  CFBundleGetMainBundle return null");
    return false;
  }
  CFStringRef fileName = CFStringCreateWithCString(nullptr, IconFileName(iconNumber), kCFStringEncodingASCII);
  if (fileName == nullptr) {
    fprintf(stderr, "RegisterIcon Error:  Invalid filename");
    return false;
  }
  // From here on two Core Foundation objects are owned, and each early return has to release both.
  CFURLRef iconFileURL = CFBundleCopyResourceURL(bundle, fileName, nullptr, nullptr);
  if (iconFileURL == nullptr) {
    fprintf(stderr, "RegisterIcon Error:  Invalid iconFileURL");
    CFRelease(fileName);
    return false;
  }
  FSRef fileRef;
  if (!CFURLGetFSRef(iconFileURL, &fileRef)) {
    fprintf(stderr, "RegisterIcon Error:  Invalid fileRef");
    CFRelease(fileName);
    CFRelease(iconFileURL);
    return false;
  }
  FSSpec fsSpec;
  // The registration call below takes the older FSSpec, so the FSRef is converted first; no other
  // catalog information is asked for.
  OSErr err = FSGetCatalogInfo(&fileRef, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr);
  if (err != noErr) {
    fprintf(stderr, "RegisterIcon Error:  FSGetCatalogInfo return error %x", Shown(err));
    CFRelease(fileName);
    CFRelease(iconFileURL);
    return false;
  }
  err = RegisterIconRefFromIconFile(kIconCreator, kIconType, &fsSpec, iconRef);
  CFRelease(iconFileURL);
  CFRelease(fileName);
  return err == noErr;
}

// The icon family, its image and mask and their offscreen worlds, disposed of together on
// every path.
struct IconImages {
  IconFamilyHandle family = nullptr;
  Handle data = nullptr;
  Handle mask = nullptr;
  GWorldPtr dataWorld = nullptr;
  GWorldPtr maskWorld = nullptr;

  // The worlds go first because NewGWorldFromPtr draws on the handles' memory instead of
  // allocating its own. Members still null, after an early return in ShowIcon, are skipped.
  ~IconImages() {
    if (maskWorld) DisposeGWorld(maskWorld);
    if (dataWorld) DisposeGWorld(dataWorld);
    if (mask) DisposeHandle(mask);
    if (data) DisposeHandle(data);
    if (family) DisposeHandle(reinterpret_cast<Handle>(family));
  }
};

// Makes the registered icon's 128-pixel image, with its mask as transparency, the Dock
// tile image, and releases the IconRef.
void ShowIcon(IconRef iconRef) {
  // Its destructor cleans up at every return below, which leaves the IconRef as the one thing each
  // path must release by hand.
  IconImages images;
  IconRefToIconFamily(iconRef, kSelectorAllAvailableData, &images.family);
  if (images.family == nullptr) {
    fprintf(stderr, "ChangeDocIcon Error:  no iconFamily\n");
    ReleaseIconRef(iconRef);
    return;
  }
  // An empty handle is enough: GetIconFamilyData resizes it to fit the element.
  images.data = NewHandle(0);
  OSErr err = GetIconFamilyData(images.family, kImageElement, images.data);
  if (err != noErr) {
    fprintf(stderr, "ChangeDocIcon Error:  GetIconFamilyData for data return error %x\n", Shown(err));
    ReleaseIconRef(iconRef);
    return;
  }
  images.mask = NewHandle(0);
  err = GetIconFamilyData(images.family, kMaskElement, images.mask);
  if (err != noErr) {
    fprintf(stderr, "ChangeDocIcon Error:  GetIconFamilyData for mask  return error %x\n", Shown(err));
    ReleaseIconRef(iconRef);
    return;
  }
  // Handles are relocatable blocks. The worlds keep the plain pointers *images.data and
  // *images.mask, so the blocks must not move from here until the worlds are disposed of.
  HLock(images.data);
  HLock(images.mask);
  err = NewGWorldFromPtr(&images.dataWorld, k32ARGBPixelFormat, &iconGWorldBounds, nullptr, nullptr, 0, *images.data,
                         kImageRowBytes);
  if (err != noErr || images.dataWorld == nullptr) {
    fprintf(stderr, "ChangeDocIcon Error:  NewGWorldFromPtr for data return error %x\n", Shown(err));
    ReleaseIconRef(iconRef);
    return;
  }
  err = NewGWorldFromPtr(&images.maskWorld, k8IndexedPixelFormat, &iconGWorldBounds, nullptr, nullptr, 0, *images.mask,
                         kMaskRowBytes);
  if (err != noErr || images.maskWorld == nullptr) {
    fprintf(stderr, "ChangeDocIcon Error:  NewGWorldFromPtr for mask return error %x\n", Shown(err));
    ReleaseIconRef(iconRef);
    return;
  }
  CGImageRef image = nullptr;
  err = CreateCGImageFromPixMaps(GetGWorldPixMap(images.dataWorld), GetGWorldPixMap(images.maskWorld), &image);
  // The image no longer depends on the IconRef, so one release here serves both the failing and
  // the successful path.
  ReleaseIconRef(iconRef);
  if (err != noErr || image == nullptr) {
    fprintf(stderr, "ChangeDocIcon : Error in CreateCGImageFromPixMaps. Error: %x. ImageRef : %x\n", Shown(err),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(image)));
    // The image may be null here; CGImageRelease accepts that.
    CGImageRelease(image);
    return;
  }
  SetApplicationDockTileImage(image);
  CGImageRelease(image);
}

}  // namespace

void ChangeDockIcon(int iconNumber) {
  // The poll timer asks on each tick, so this test keeps an unchanged port from reloading the icon
  // file every two seconds.
  if (iconNumber == CurrentIconNumber) return;
  IconRef iconRef = nullptr;
  if (!RegisterIcon(iconNumber, &iconRef)) return;
  // Set only after the registration succeeded: when it fails, the old number stays and the next
  // call for this icon tries again.
  CurrentIconNumber = iconNumber;
  ShowIcon(iconRef);
}
