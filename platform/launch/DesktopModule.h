// The desktop front end, loaded from the bundle's module when it starts.
#pragma once

#include "frontends/gtk/DesktopModule.h"

namespace platform::launch {

// The module loaded and its front end started: false when the display cannot be opened. A
// module that cannot be loaded ends the process with the loader's reason on standard error.
bool StartDesktopModule(const gtk::FrontEndOptions& options);

}  // namespace platform::launch
