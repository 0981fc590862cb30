// The localized-strings reader: the input is the whole file en.lproj/Localizable.strings.
// The program's two keys and a missing one are looked up; each answer is a string that
// converts to UTF-8, and nothing is left behind.
#include "FuzzSupport.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::UseVirtualClock();
  fuzzing::Bundle::Shared().WriteResource("en.lproj/Localizable.strings", data, size);
  fuzzing::Balanced balanced;
  CFBundleRef bundle = CFBundleGetMainBundle();
  for (CFStringRef key : {CFSTR("Start Auto-Scan"), CFSTR("Stop Auto-Scan"), CFSTR("missing")}) {
    CFStringRef value = CFBundleCopyLocalizedString(bundle, key, nullptr, nullptr);
    if (!value) __builtin_trap();
    platform::cf::ToUTF8(value);
    CFRelease(value);
  }
  return 0;
}
