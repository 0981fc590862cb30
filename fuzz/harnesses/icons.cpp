// Icon families: the input is the whole file "pc1.icns". The Dock icon is made from it as the
// program makes it (registration, the family, its 32-bit image and mask, the offscreen worlds,
// the Dock tile image), and every element the family may hold is asked of Icon Services; then
// the Dock tile is restored and nothing is left behind.
#include "FuzzSupport.h"
#include "app/DockIcon.h"
#include "carbon/Dock.h"
#include "carbon/IconServices.h"
#include "coreservices/Files.h"

namespace {

void AskEveryElement() {
  constexpr OSType kElements[] = {'it32', 't8mk', 'ic08', 'ic07', 'is32', 's8mk', 'il32', 'l8mk', 'ICN#', 'icp4'};
  FSRef ref;
  FSSpec fsSpec;
  if (!platform::files::MakeRef(fuzzing::Bundle::Shared().Path("pc1.icns"), &ref) ||
      FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr) != noErr)
    __builtin_trap();
  IconRef icon = nullptr;
  if (RegisterIconRefFromIconFile('Orrd', 'fuzz', &fsSpec, &icon) != noErr) return;
  IconFamilyHandle family = nullptr;
  if (IconRefToIconFamily(icon, kSelectorAllAvailableData, &family) == noErr) {
    for (OSType element : kElements) {
      Handle data = NewHandle(0);
      GetIconFamilyData(family, element, data);
      DisposeHandle(data);
    }
    DisposeHandle(reinterpret_cast<Handle>(family));
  }
  ReleaseIconRef(icon);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::UseVirtualClock();
  fuzzing::Bundle::Shared().WriteResource("pc1.icns", data, size);
  fuzzing::Balanced balanced;
  CurrentIconNumber = -1;
  ChangeDockIcon(0);
  AskEveryElement();
  RestoreApplicationDockTileImage();
  return 0;
}
