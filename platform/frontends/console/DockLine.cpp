#include "frontends/console/ConsoleCommands.h"
namespace platform::console {
std::string DockLine(bool) { return "Dock: default"; }
}
#include "launch/DockImageFile.h"
namespace platform::launch { ARGBImage ShownDockTile() { return {}; } }
