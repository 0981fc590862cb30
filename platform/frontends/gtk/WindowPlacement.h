// Where the front end's windows go among the desktop's monitors: a window that opens is centred
// on the monitor the person is at, and a place kept from an earlier run is brought back onto a
// monitor that is there now. Positions and sizes are GDK's (the desktop's scale applied).
#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace platform::gtk {

// The top left corner that centres a window of the size in the area, wholly inside it; a
// window larger than the area along an axis starts at the area's edge, so that its top left
// corner (its title bar and the start of its content) stays in it.
GdkPoint CentredIn(const GdkRectangle& area, int width, int height);

// The window's place when it is wholly in one of the areas; else the place nearest to it wholly
// in the area that holds most of it (or, when none holds any, the area nearest to it), its top
// left corner in the area when it is larger than that. The place itself when there are no areas.
GdkPoint BroughtOnto(const std::vector<GdkRectangle>& areas, const GdkRectangle& window);

// What the panels leave of each of the display's monitors.
std::vector<GdkRectangle> WorkAreas(GdkDisplay* display);

// Moves the window, before it is shown, to the centre of the work area of the monitor the
// pointer is on (where the person clicked the tile, the tray or a menu); the window manager's
// frame counts when the window has been shown before. Nothing where the display has no monitor.
void CentreOnPointersMonitor(GtkWindow* window);

}  // namespace platform::gtk
