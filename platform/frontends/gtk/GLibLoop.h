// GLib's main context (GTK's windows, the X connection, D-Bus) run inside the application's
// event loop on the main thread: the loop's wait watches the context's descriptors, a loop
// timer stands for its next timeout, and whenever either fires the context dispatches what
// is ready, without waiting.
#pragma once

#include <glib.h>

#include <set>
#include <vector>

#include "carbon/EventLoop.h"

namespace platform::gtk {

class GLibLoop {
 public:
  GLibLoop();   // takes the default main context for this thread
  ~GLibLoop();  // stops watching
  GLibLoop(const GLibLoop&) = delete;
  GLibLoop& operator=(const GLibLoop&) = delete;

  // Dispatches what is ready now, then watches what the context waits for next; true when
  // something was ready.
  bool Dispatch();

 private:
  void WatchNext();
  static void OnTimeout(EventLoopTimerRef, void* self);

  GMainContext* context;
  EventLoopTimerRef timer = nullptr;
  gint priority = 0;  // of the last preparation
  std::vector<GPollFD> fds;
  std::set<int> watched;
  bool dispatching = false;
  int step = 0;
};

}  // namespace platform::gtk
