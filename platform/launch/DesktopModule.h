// The front ends that are modules of the bundle (Contents/PlugIns), loaded when they start: the
// desktop (Desktop.so) and the console (Console.so).
#pragma once

#include "frontends/gtk/DesktopModule.h"

namespace platform::launch {

// The entry of the front end's module in Contents/PlugIns; a module that cannot be loaded ends
// the process with "Orrendel: `what`: " and the loader's reason on standard error, status 1.
void* FrontEndModuleEntry(const char* file, const char* entry, const char* what);

// The module loaded and its front end started: false when the display cannot be opened. A
// module that cannot be loaded ends the process with the loader's reason on standard error.
bool StartDesktopModule(const gtk::FrontEndOptions& options);

}  // namespace platform::launch
