#include "carbon/IconServices.h"

extern "C" {  // libicns declares its functions without C linkage
#include <icns.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/Faults.h"
#include "system/FileContents.h"
#include "system/LiveObjects.h"

typedef std::vector<uint8_t> FamilyBytes;

// One caller's reference to a registered icon: the family as the file held it then.
struct OpaqueIconRef {
  const FamilyBytes family;
};

namespace {

constexpr const char* kIconRef = "IconRef";

// The family parsed by libicns, freed with free().
struct FreeWithFree {
  void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<icns_family_t, FreeWithFree> ParsedFamily;
typedef std::unique_ptr<icns_element_t, FreeWithFree> ParsedElement;

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Whether the bytes are laid out as an icon family: the 'icns' header with the family's size,
// then elements, each with a header of type and size, filling the family exactly. libicns
// leaks what it allocated when it refuses data, so it only gets to see such families.
bool IsFamily(const FamilyBytes& bytes) {
  constexpr size_t kHeader = 8;
  if (bytes.size() < kHeader || bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  if (BigEndian(&bytes[0]) != ICNS_FAMILY_TYPE || BigEndian(&bytes[4]) != bytes.size()) return false;
  for (size_t at = kHeader; at < bytes.size();) {
    if (bytes.size() - at < kHeader) return false;
    const uint32_t size = BigEndian(&bytes[at + 4]);
    if (size < kHeader || size > bytes.size() - at) return false;
    at += size;
  }
  return true;
}

ParsedFamily Parse(const FamilyBytes& bytes) {
  static const bool quiet = (icns_set_print_errors(0), true);  // diagnostics are the program's own
  (void)quiet;
  if (!IsFamily(bytes)) return nullptr;
  FamilyBytes copy = bytes;  // libicns may work in place
  icns_family_t* family = nullptr;
  if (icns_import_family_data(static_cast<icns_size_t>(copy.size()), copy.data(), &family) != ICNS_STATUS_OK) {
    std::free(family);
    return nullptr;
  }
  return ParsedFamily(family);
}

// In one read of the file's size: the Dock icon reads a family at every change of icon.
std::optional<FamilyBytes> ReadFile(const std::string& path) {
  std::optional<std::string> contents = platform::files::ReadFileContents(path, platform::files::kLargestBundleFile);
  if (!contents) return std::nullopt;
  return FamilyBytes(contents->begin(), contents->end());
}

bool IsCompressedType(icns_type_t type) {
  return type == ICNS_16x16_32BIT_DATA || type == ICNS_32x32_32BIT_DATA || type == ICNS_48x48_32BIT_DATA ||
         type == ICNS_128X128_32BIT_DATA;
}

// Whether run-length compressed data fills each of the red, green and blue planes of a frame of
// the given pixels, walked as libicns decodes it: four zero bytes at the start are skipped; a
// byte below 0x80 copies that many plus one bytes (those beyond the plane are read as the next
// plane's codes), any other repeats the next byte that many less 125 times (repeats beyond the
// plane are dropped).
bool RunsFillTheFrame(const uint8_t* data, size_t size, size_t pixels) {
  size_t at = size >= 4 && BigEndian(data) == 0 ? 4 : 0;
  for (int plane = 0; plane < 3; ++plane) {
    size_t filled = 0;
    while (filled < pixels) {
      if (at == size) return false;
      const uint8_t code = data[at++];
      if (code < 0x80) {
        const size_t copied = std::min({size_t{code} + 1, pixels - filled, size - at});
        at += copied;
        filled += copied;
      } else {
        if (at == size) return false;  // the repeated byte is missing
        ++at;
        filled += std::min(size_t{code} - 125, pixels - filled);
      }
    }
  }
  return true;
}

// The bytes after the element's header (IsFamily saw to it that every element holds its header).
size_t DataSize(const icns_element_t& element) {
  return static_cast<size_t>(element.elementSize) - (sizeof(icns_type_t) + sizeof(icns_size_t));
}

// Whether the element holds all that its type needs, before libicns sees it: libicns copies a
// mask's whole frame whatever the element's length, and pads compressed image data that runs
// out before the frame is full (or reads past it for a last repeated byte) without a word.
bool HoldsTheWholeFrame(const icns_element_t& element, icns_type_t type) {
  const icns_icon_info_t info = icns_get_image_info_for_type(type);
  const size_t size = DataSize(element);
  if (info.isMask && !info.isImage) return size >= info.iconRawDataSize;
  if (IsCompressedType(type) && size < info.iconRawDataSize)
    return RunsFillTheFrame(element.elementData, size, size_t{info.iconWidth} * info.iconHeight);
  return true;
}

// The element's data as the callers take it; nullopt when it cannot be decoded.
std::optional<FamilyBytes> Decode(icns_element_t* element, icns_type_t type) {
  const icns_icon_info_t info = icns_get_image_info_for_type(type);
  const bool mask = info.isMask && !info.isImage;
  const bool image32 = info.isImage && info.iconBitDepth == 32;
  if (!mask && !image32) return FamilyBytes(element->elementData, element->elementData + DataSize(*element));
  icns_image_t image{};
  const int status = mask ? icns_get_mask_from_element(element, &image) : icns_get_image_from_element(element, &image);
  if (status != ICNS_STATUS_OK) {
    icns_free_image(&image);
    return std::nullopt;
  }
  FamilyBytes bytes(image.imageData, image.imageData + image.imageDataSize);
  icns_free_image(&image);
  if (bytes.size() != info.iconRawDataSize) return std::nullopt;  // callers rely on the whole frame
  if (image32) {
    for (uint8_t *pixel = bytes.data(), *end = pixel + bytes.size() / 4 * 4; pixel != end; pixel += 4) {
      const uint8_t alpha = pixel[3];  // RGBA to ARGB
      pixel[3] = pixel[2];
      pixel[2] = pixel[1];
      pixel[1] = pixel[0];
      pixel[0] = alpha;
    }
  }
  return bytes;
}

}  // namespace

OSErr RegisterIconRefFromIconFile(OSType, OSType, const FSSpec* iconFile, IconRef* theIconRef) {
  if (!iconFile || !theIconRef) return paramErr;
  if (auto fault = platform::faults::Check("RegisterIconRefFromIconFile")) return static_cast<OSErr>(*fault);
  const std::string path = platform::files::PathOf(iconFile);
  std::optional<FamilyBytes> bytes = path.empty() ? std::nullopt : ReadFile(path);
  if (!bytes) return fnfErr;
  if (!Parse(*bytes)) return noIconDataAvailableErr;
  auto* iconRef = new OpaqueIconRef{std::move(*bytes)};
  platform::live::Created(kIconRef, iconRef);
  *theIconRef = iconRef;
  return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
  if (!theIconRef || !platform::live::Use(kIconRef, theIconRef)) return invalidIconRefErr;
  if (auto fault = platform::faults::Check("ReleaseIconRef", theIconRef)) return static_cast<OSErr>(*fault);
  platform::live::Released(kIconRef, theIconRef);
  delete theIconRef;
  return noErr;
}

OSErr IconRefToIconFamily(IconRef theIconRef, IconSelectorValue whichIcons, IconFamilyHandle* iconFamily) {
  if (!iconFamily) return paramErr;
  if (!theIconRef || !platform::live::Use(kIconRef, theIconRef)) return invalidIconRefErr;
  if (whichIcons != kSelectorAllAvailableData) return paramErr;
  if (auto fault = platform::faults::Check("IconRefToIconFamily", theIconRef)) return static_cast<OSErr>(*fault);
  const FamilyBytes& family = theIconRef->family;
  *iconFamily = reinterpret_cast<IconFamilyHandle>(platform::memory::HandleWithBytes(family.data(), family.size()));
  return noErr;
}

OSErr GetIconFamilyData(IconFamilyHandle iconFamily, OSType iconType, Handle h) {
  const auto familyHandle = reinterpret_cast<Handle>(iconFamily);
  if (!platform::memory::IsHandle(familyHandle) || !platform::memory::IsHandle(h)) return paramErr;
  if (auto fault = platform::faults::Check("GetIconFamilyData")) return static_cast<OSErr>(*fault);
  const auto* start = reinterpret_cast<const uint8_t*>(*familyHandle);
  ParsedFamily family = Parse(FamilyBytes(start, start + GetHandleSize(familyHandle)));
  if (!family) return paramErr;
  icns_element_t* element = nullptr;
  if (icns_get_element_from_family(family.get(), iconType, &element) != ICNS_STATUS_OK) {
    std::free(element);
    return resNotFound;
  }
  ParsedElement owned(element);
  if (!HoldsTheWholeFrame(*element, iconType)) return resNotFound;  // as good as missing
  std::optional<FamilyBytes> data = Decode(element, iconType);
  if (!data) return paramErr;
  if (!platform::memory::SetContents(h, data->data(), data->size())) return memLockedErr;
  return noErr;
}
