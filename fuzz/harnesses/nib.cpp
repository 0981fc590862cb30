// The nib reader: the input is the whole file "fuzz.nib". Every object it names is built
// as a window, a menu and a menu bar (so both the right and the wrong kind are asked for),
// what was built is looked through and disposed, and nothing is left behind.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "carbon/Controls.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/UserSide.h"
#include "carbon/Windows.h"
#include "corefoundation/CFString.h"

namespace {

// The names of the nib's objects, as the nib reader finds them.
std::vector<std::string> NamesIn(const uint8_t* data, size_t size) {
  pugi::xml_document document;
  std::vector<std::string> names;
  if (!document.load_buffer(data, size)) return names;
  for (pugi::xml_node node : document.document_element().children())
    if (node.attribute("name")) names.emplace_back(node.attribute("name").value());
  return names;
}

void BuildEverything(IBNibRef nib, CFStringRef name) {
  WindowRef window = nullptr;
  if (CreateWindowFromNib(nib, name, &window) == noErr) {
    platform::user::Windows();
    const ControlID id{'OPTG', 11};
    ControlRef control = nullptr;
    GetControlByID(window, &id, &control);
    DisposeWindow(window);
  }
  MenuRef menu = nullptr;
  if (CreateMenuFromNib(nib, name, &menu) == noErr) ReleaseMenu(menu);
  Handle menuBar = nullptr;
  if (CreateMenuBarFromNib(nib, name, &menuBar) == noErr) DisposeMenuBar(menuBar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::UseVirtualClock();
  fuzzing::Bundle::Shared().WriteResource("fuzz.nib", data, size);
  fuzzing::Balanced balanced;
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("fuzz"), &nib) != noErr) return 0;
  for (const std::string& each : NamesIn(data, size)) {
    CFStringRef name = CFStringCreateWithCString(nullptr, each.c_str(), kCFStringEncodingUTF8);
    if (!name) continue;
    BuildEverything(nib, name);
    CFRelease(name);
  }
  DisposeNibReference(nib);
  return 0;
}
