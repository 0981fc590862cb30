// A desktop module built for another executable: it calls a function this one does not have.
#include "frontends/gtk/DesktopModule.h"

extern "C" bool OrrendelFunctionOfAnotherBuild();

extern "C" bool OrrendelStartDesktop(const platform::gtk::FrontEndOptions&) { return OrrendelFunctionOfAnotherBuild(); }
