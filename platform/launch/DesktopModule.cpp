#include "launch/DesktopModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"

namespace platform::launch {
namespace {

// The file in Contents/PlugIns of the main bundle; empty when the bundle has no path.
std::string ModulePath(const char* file) {
  std::string bundle;
  if (CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle())) {
    if (CFStringRef text = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)) {
      bundle = cf::ToUTF8(text);
      CFRelease(text);
    }
    CFRelease(url);
  }
  return bundle.empty() ? std::string() : bundle + "/Contents/PlugIns/" + file;
}

}  // namespace

void* FrontEndModuleEntry(const char* file, const char* entry, const char* frontEnd) {
  const std::string path = ModulePath(file);
  const char* reason = "the application bundle has no path";
  if (!path.empty()) {
    // Every symbol bound now, so that a module the program does not match fails here, whole.
    // Never unloaded: the front end lives as long as the process.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* found = dlsym(module, entry)) return found;
    }
    reason = dlerror();
  }
  std::fprintf(stderr, "Orrendel: %s: %s\n", frontEnd, reason);
  std::exit(1);
}

bool StartDesktopModule(const gtk::FrontEndOptions& options) {
  return reinterpret_cast<gtk::StartDesktopEntry*>(FrontEndModuleEntry(
      "Desktop.so", gtk::kStartDesktopEntry, "--front-end gtk: cannot load the desktop front end"))(options);
}

}  // namespace platform::launch
