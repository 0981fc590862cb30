/*
 * Works out window positions as plain rectangle arithmetic, one axis at a time, and keeps the GDK
 * calls in the last two functions. Both ways of placing a window end in the same clamp, so a
 * window too long for its area keeps its top left corner inside. The list of work areas is meant
 * as input for bringing a kept place back, while centring asks GDK for a single monitor's area
 * itself.
 */
#include "frontends/gtk/WindowPlacement.h"

#include <algorithm>
#include <climits>

namespace platform::gtk {
namespace {

// Where a window of the length starts along one axis of the area, from where it would: moved
// in, or at the area's start when it is longer than the area.
int Within(int start, int length, int areaStart, int areaLength) {
  // The outer max is applied last, so the area's start wins when both limits can't hold. In an
  // area from 0 to 1920, a window 400 long at 1800 moves to 1520; one 2000 long would get -80 and
  // starts at 0 instead.
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

bool Holds(const GdkRectangle& area, const GdkRectangle& window) {
  return window.x >= area.x && window.y >= area.y && window.x + window.width <= area.x + area.width &&
         window.y + window.height <= area.y + area.height;
}

long long Overlap(const GdkRectangle& a, const GdkRectangle& b) {
  const long long across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long down = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Both extents are tested before multiplying, since two negative ones would give a positive
  // product for rectangles that lie apart diagonally.
  return across > 0 && down > 0 ? across * down : 0;
}

// How far apart two rectangles are, squared; 0 when they touch or overlap.
long long Distance(const GdkRectangle& a, const GdkRectangle& b) {
  const long long across = std::max({0, a.x - (b.x + b.width), b.x - (a.x + a.width)});
  const long long down = std::max({0, a.y - (b.y + b.height), b.y - (a.y + a.height)});
  return across * across + down * down;
}

}  // namespace

GdkPoint CentredIn(const GdkRectangle& area, int width, int height) {
  return {Within(area.x + (area.width - width) / 2, width, area.x, area.width),
          Within(area.y + (area.height - height) / 2, height, area.y, area.height)};
}

GdkPoint BroughtOnto(const std::vector<GdkRectangle>& areas, const GdkRectangle& window) {
  const GdkRectangle* nearest = nullptr;
  long long mostOverlap = 0, leastDistance = LLONG_MAX;
  for (const GdkRectangle& area : areas) {
    if (Holds(area, window)) return {window.x, window.y};
    const long long overlap = Overlap(area, window), distance = Distance(area, window);
    // Distance counts only while no area has overlapped the window; the first overlap replaces any
    // nearest area found so far. On a tie the earlier area stays.
    if (overlap > mostOverlap || (mostOverlap == 0 && overlap == 0 && distance < leastDistance)) {
      nearest = &area;
      mostOverlap = overlap;
      leastDistance = distance;
    }
  }
  if (!nearest) return {window.x, window.y};
  return {Within(window.x, window.width, nearest->x, nearest->width),
          Within(window.y, window.height, nearest->y, nearest->height)};
}

std::vector<GdkRectangle> WorkAreas(GdkDisplay* display) {
  std::vector<GdkRectangle> areas;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back(area);
  }
  return areas;
}

void CentreOnPointersMonitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a pointer device the point stays at 0, 0, and the monitor there or nearest to it is
  // used.
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);  // the nearest one
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  GtkRequisition size{};
  gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &size);
  // A window shown before knows its frame: the title bar and borders the window manager adds.
  if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(shown, &frame);
    // A frame 410 by 637 around a window 400 by 600 adds 10 and 37, so the whole frame is centred,
    // not just its content.
    size.width += std::max(0, frame.width - gdk_window_get_width(shown));
    size.height += std::max(0, frame.height - gdk_window_get_height(shown));
  }
  const GdkPoint place = CentredIn(area, size.width, size.height);
  gtk_window_move(window, place.x, place.y);
}

}  // namespace platform::gtk
