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

// Contents/PlugIns/Desktop.so in the main bundle; empty when the bundle has no path.
std::string ModulePath() {
  std::string bundle;
  if (CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle())) {
    if (CFStringRef text = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)) {
      bundle = cf::ToUTF8(text);
      CFRelease(text);
    }
    CFRelease(url);
  }
  return bundle.empty() ? std::string() : bundle + "/Contents/PlugIns/Desktop.so";
}

[[noreturn]] void CannotLoad(const std::string& reason) {
  std::fprintf(stderr, "Orrendel: --front-end gtk: cannot load the desktop front end: %s\n", reason.c_str());
  std::exit(1);
}

}  // namespace

bool StartDesktopModule(const gtk::FrontEndOptions& options) {
  const std::string path = ModulePath();
  if (path.empty()) CannotLoad("the application bundle has no path");
  // Every symbol bound now, so that a module the executable does not match fails here, whole.
  // Never unloaded: the front end lives as long as the process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) CannotLoad(dlerror());
  auto* start = reinterpret_cast<gtk::StartDesktopEntry*>(dlsym(module, gtk::kStartDesktopEntry));
  if (!start) CannotLoad(dlerror());
  return start(options);
}

}  // namespace platform::launch
